#include "desktop/AppearancePreference.h"

#include "platform/IoExecutor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString appearanceGroup = u"org.freedesktop.appearance"_s;
const QString colorSchemeKey = u"color-scheme"_s;

// Read answers with the value wrapped in a variant once more than ReadOne does.
QVariant unwrapped(QVariant value)
{
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

bool isLight(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() >= 0.5;
}

const QString settingsTool = u"/usr/bin/gsettings"_s;
const QString gnomeSchema = u"org.gnome.desktop.interface"_s;
const QByteArray themeKey = "gtk-theme";

struct GnomeValues
{
    QByteArray colorScheme;
    QByteArray theme;
};

// GNOME's two settings as the settings tool prints them; none where it has no such
// schema, or no tool. Blocks on the process.
GnomeValues readGnomeValues()
{
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(settingsTool, {u"list-recursively"_s, gnomeSchema});
    if (!tool.waitForFinished(5000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished(1000);
        return {};
    }
    GnomeValues values;
    // "org.gnome.desktop.interface color-scheme 'prefer-dark'" per key.
    const QByteArray output = tool.readAllStandardOutput();
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() < 3)
            continue;
        const QByteArray value = line.trimmed().mid(parts[0].size() + parts[1].size() + 2);
        if (parts[1] == colorSchemeKey.toUtf8())
            values.colorScheme = value;
        else if (parts[1] == themeKey)
            values.theme = value;
    }
    return values;
}

// Runs `onShow` at the first show of a window (of a QWindow: a widget's window has one
// made and shown for it), then leaves.
class FirstWindowFilter final : public QObject
{
public:
    FirstWindowFilter(std::function<void()> onShow, QObject *parent)
        : QObject(parent)
        , m_onShow(std::move(onShow))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window's show event comes before the window system is asked to map it.
        if (event->type() == QEvent::Show && watched->isWindowType()) {
            QCoreApplication::instance()->removeEventFilter(this);
            m_onShow();
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_onShow;
};

} // namespace

AppearancePreference::AppearancePreference(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

AppearancePreference::~AppearancePreference()
{
    // The monitor and its process end with the thread.
    m_monitorThread.quit();
    m_monitorThread.wait();
}

AppearancePreference::Scheme AppearancePreference::schemeFromPortalValue(uint value)
{
    switch (value) {
    case 1:
        return Scheme::dark;
    case 2:
        return Scheme::light;
    default:
        return Scheme::none;
    }
}

AppearancePreference::Scheme AppearancePreference::schemeFromGnomeValue(const QByteArray &printed)
{
    const QByteArray value = printed.trimmed();
    if (value == "'prefer-dark'")
        return Scheme::dark;
    if (value == "'prefer-light'")
        return Scheme::light;
    return Scheme::none;
}

AppearancePreference::Scheme
AppearancePreference::schemeFromGnomeValues(const QByteArray &colorScheme, const QByteArray &theme)
{
    if (const Scheme scheme = schemeFromGnomeValue(colorScheme); scheme != Scheme::none)
        return scheme;
    QByteArray name = theme.trimmed();
    if (name.size() >= 2 && name.startsWith('\'') && name.endsWith('\''))
        name = name.mid(1, name.size() - 2);
    return name.toLower().endsWith("-dark") ? Scheme::dark : Scheme::none;
}

AppearancePreference::Reading AppearancePreference::read(const QDBusConnection &bus)
{
    Reading reading;
    if (bus.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, u"Read"_s);
        call << appearanceGroup << colorSchemeKey;
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5'000);
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
            reading.hasPortal = true;
            reading.portalValue = unwrapped(reply.arguments().constFirst()).toUInt();
            return reading;
        }
    }
    // No portal, or one without the setting: the desktop's own, where it is GNOME.
    const GnomeValues values = readGnomeValues();
    reading.gnomeColorScheme = values.colorScheme;
    reading.gnomeTheme = values.theme;
    return reading;
}

AppearancePreference::Scheme AppearancePreference::scheme(const Reading &reading)
{
    return reading.hasPortal ? schemeFromPortalValue(reading.portalValue)
                             : schemeFromGnomeValues(reading.gnomeColorScheme, reading.gnomeTheme);
}

void AppearancePreference::start()
{
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [bus = m_bus](const IoExecutor::Token &) { return read(bus); },
        [this](const Reading &reading) { follow(reading); });
}

void AppearancePreference::follow(const Reading &reading)
{
    if (std::exchange(m_isFollowing, true))
        return;
    if (reading.hasPortal) {
        m_bus.connect(portalService, portalPath, settingsInterface, u"SettingChanged"_s, this,
                      SLOT(portalSettingChanged(QDBusMessage)));
        setScheme(schemeFromPortalValue(reading.portalValue));
        return;
    }
    m_gnomeColorScheme = reading.gnomeColorScheme;
    m_gnomeTheme = reading.gnomeTheme;
    setScheme(schemeFromGnomeValues(m_gnomeColorScheme, m_gnomeTheme));
    followGnome();
}

void AppearancePreference::followGnome()
{
    m_monitorThread.setObjectName(u"Appearance monitor"_s);
    m_monitorThread.start();
    auto *tool = new QProcess;
    tool->moveToThread(&m_monitorThread);
    // The monitor runs until Vorel quits: it is ended, and waited for, on its own thread
    // as that thread finishes (the signal comes on it), so no warning of a process
    // destroyed while running is printed at every quit.
    connect(
        &m_monitorThread, &QThread::finished, tool,
        [tool] {
            if (tool->state() != QProcess::NotRunning) {
                tool->kill();
                tool->waitForFinished(1000);
            }
            delete tool;
        },
        Qt::DirectConnection);
    // Called on the monitor's thread.
    const auto hand = [self = QPointer(this)](const QByteArray &key, const QByteArray &printed) {
        IoExecutor::toMainThread(self, [key, printed](AppearancePreference &preference) {
            preference.gnomeSettingChanged(key, printed);
        });
    };
    // "color-scheme: 'prefer-dark'" per change, of every key of the schema.
    connect(tool, &QProcess::readyReadStandardOutput, tool, [tool, hand] {
        while (tool->canReadLine()) {
            const QByteArray line = tool->readLine(4096).trimmed();
            const qsizetype colon = line.indexOf(": ");
            if (colon > 0)
                hand(line.left(colon), line.mid(colon + 2));
        }
        // A line longer than any value of the two keys is nothing to follow.
        if (tool->bytesAvailable() > 4096)
            tool->readAll();
    });
    // The monitor reports changes from its start on: what changed since the first reading
    // is read again once it runs.
    connect(tool, &QProcess::started, tool, [hand] {
        const GnomeValues values = readGnomeValues();
        hand(colorSchemeKey.toUtf8(), values.colorScheme);
        hand(themeKey, values.theme);
    });
    // The monitor would outlive a Vorel that is killed, running until the session ends:
    // it is ended with the thread that starts it, which lives as long as Vorel does.
    tool->setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) // gone before the request was made: none will come
            ::_exit(127);
    });
    QMetaObject::invokeMethod(tool, [tool] {
        tool->setStandardInputFile(QProcess::nullDevice());
        tool->setStandardErrorFile(QProcess::nullDevice());
        tool->start(settingsTool, {u"monitor"_s, gnomeSchema});
    });
}

void AppearancePreference::gnomeSettingChanged(const QByteArray &key, const QByteArray &printed)
{
    if (key == colorSchemeKey.toUtf8())
        m_gnomeColorScheme = printed;
    else if (key == themeKey)
        m_gnomeTheme = printed;
    else
        return;
    setScheme(schemeFromGnomeValues(m_gnomeColorScheme, m_gnomeTheme));
}

void AppearancePreference::applyToApplication() { applyToApplication(QGuiApplication::palette()); }

void AppearancePreference::applyToApplication(const QPalette &platform)
{
    connect(this, &AppearancePreference::schemeChanged, this, [platform](Scheme scheme) {
        // Every window, the code themes and the rendered documents follow the
        // application's palette.
        QGuiApplication::setPalette(palette(scheme, platform));
    });
}

void AppearancePreference::applyBeforeFirstWindow(std::shared_future<Reading> reading,
                                                  const QPalette &platform)
{
    // Removes itself at the first window's show, which comes before the window is mapped.
    auto *filter = new FirstWindowFilter(
        [reading = std::move(reading), platform] {
            if (!reading.valid()
                || reading.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
                return;
            try {
                QGuiApplication::setPalette(palette(scheme(reading.get()), platform));
            } catch (const std::future_error &) {
                // The reading was dropped: the platform's colours stay.
            }
        },
        QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

void AppearancePreference::portalSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == appearanceGroup
        && arguments[1].toString() == colorSchemeKey)
        setScheme(schemeFromPortalValue(unwrapped(arguments[2]).toUInt()));
}

void AppearancePreference::setScheme(Scheme scheme)
{
    if (m_isKnown && scheme == m_scheme)
        return;
    m_isKnown = true;
    m_scheme = scheme;
    Q_EMIT schemeChanged(scheme);
}

QPalette AppearancePreference::palette(Scheme scheme, const QPalette &base)
{
    if (scheme == Scheme::none || (scheme == Scheme::light && isLight(base)))
        return base;
    if (scheme == Scheme::dark && !isLight(base))
        return base;
    QPalette palette;
    const bool dark = scheme == Scheme::dark;
    const QColor window = dark ? QColor(0x2b, 0x2b, 0x2d) : QColor(0xef, 0xef, 0xef);
    const QColor base_ = dark ? QColor(0x1e, 0x1e, 0x20) : QColor(Qt::white);
    const QColor text = dark ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1a, 0x1a, 0x1a);
    const QColor button = dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xf6, 0xf6, 0xf6);
    const QColor highlight = dark ? QColor(0x2f, 0x6f, 0xd6) : QColor(0x30, 0x8c, 0xc6);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base_);
    palette.setColor(QPalette::AlternateBase,
                     dark ? QColor(0x26, 0x26, 0x28) : QColor(0xf5, 0xf5, 0xf5));
    palette.setColor(QPalette::ToolTipBase, base_);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText,
                     dark ? QColor(0x9a, 0x9a, 0x9e) : QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, dark ? QColor(0x6c, 0xa8, 0xff) : QColor(0x1a, 0x5f, 0xb4));
    palette.setColor(QPalette::Light, dark ? QColor(0x4a, 0x4a, 0x4c) : Qt::white);
    palette.setColor(QPalette::Midlight,
                     dark ? QColor(0x40, 0x40, 0x42) : QColor(0xe3, 0xe3, 0xe3));
    palette.setColor(QPalette::Mid, dark ? QColor(0x30, 0x30, 0x32) : QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Dark, dark ? QColor(0x18, 0x18, 0x1a) : QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Shadow, Qt::black);
    const QColor disabled = dark ? QColor(0x7a, 0x7a, 0x7e) : QColor(0xa0, 0xa0, 0xa0);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

} // namespace Vorel
