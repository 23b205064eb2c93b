#include "desktop/AppearancePreference.h"

#include "platform/IoExecutor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QProcess>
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

bool isLight(const QPalette &palette) { return palette.color(QPalette::Window).lightnessF() >= 0.5; }

} // namespace

AppearancePreference::AppearancePreference(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

AppearancePreference::~AppearancePreference() = default;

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

void AppearancePreference::start()
{
    if (!m_bus.isConnected()) {
        readGnomeSetting();
        return;
    }
    m_bus.connect(portalService, portalPath, settingsInterface, u"SettingChanged"_s, this,
                  SLOT(portalSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath,
                                                       settingsInterface, u"Read"_s);
    read << appearanceGroup << colorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 10'000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) {
            // No portal, or one without the setting: the desktop's own, where it is GNOME.
            readGnomeSetting();
            return;
        }
        setScheme(schemeFromPortalValue(unwrapped(reply.argumentAt(0)).toUInt()));
    });
}

void AppearancePreference::applyToApplication()
{
    connect(this, &AppearancePreference::schemeChanged, this,
            [platform = QGuiApplication::palette()](Scheme scheme) {
                // Every window, the code themes and the rendered documents follow the
                // application's palette.
                QGuiApplication::setPalette(palette(scheme, platform));
            });
}

void AppearancePreference::portalSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == appearanceGroup
        && arguments[1].toString() == colorSchemeKey)
        setScheme(schemeFromPortalValue(unwrapped(arguments[2]).toUInt()));
}

void AppearancePreference::holdFallback() { m_isFallbackHeld = true; }

void AppearancePreference::releaseFallback()
{
    m_isFallbackHeld = false;
    if (std::exchange(m_isFallbackWaiting, false))
        readGnomeSetting();
}

void AppearancePreference::readGnomeSetting()
{
    if (m_isFallbackHeld) {
        m_isFallbackWaiting = true;
        return;
    }
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [](const IoExecutor::Token &) {
            QProcess tool;
            tool.start(u"/usr/bin/gsettings"_s,
                       {u"get"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s});
            if (!tool.waitForFinished(5000) || tool.exitCode() != 0) {
                tool.kill();
                tool.waitForFinished(1000);
                return Scheme::none;
            }
            return schemeFromGnomeValue(tool.readAllStandardOutput());
        },
        [this](Scheme scheme) { setScheme(scheme); });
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
    palette.setColor(QPalette::AlternateBase, dark ? QColor(0x26, 0x26, 0x28) : QColor(0xf5, 0xf5, 0xf5));
    palette.setColor(QPalette::ToolTipBase, base_);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dark ? QColor(0x9a, 0x9a, 0x9e) : QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, dark ? QColor(0x6c, 0xa8, 0xff) : QColor(0x1a, 0x5f, 0xb4));
    palette.setColor(QPalette::Light, dark ? QColor(0x4a, 0x4a, 0x4c) : Qt::white);
    palette.setColor(QPalette::Midlight, dark ? QColor(0x40, 0x40, 0x42) : QColor(0xe3, 0xe3, 0xe3));
    palette.setColor(QPalette::Mid, dark ? QColor(0x30, 0x30, 0x32) : QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Dark, dark ? QColor(0x18, 0x18, 0x1a) : QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Shadow, Qt::black);
    const QColor disabled = dark ? QColor(0x7a, 0x7a, 0x7e) : QColor(0xa0, 0xa0, 0xa0);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

} // namespace Vorel
