#include "desktop/AppearancePreference.h"

#include "support/PrivateBus.h"
#include "support/Waiting.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <future>

using namespace Vorel;
using namespace Qt::StringLiterals;

namespace {

// The desktop's settings portal on the test's own bus, with the one setting asked for.
class SettingsPortal final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 1;

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group == u"org.freedesktop.appearance"_s && key == u"color-scheme"_s)
            return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
        return QDBusVariant(QString());
    }

Q_SIGNALS:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

} // namespace

class AppearancePreferenceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void values_data();
    void values();
    void followsThePortal();
    void followsGnomeWithoutPortal();
    void firstWindowTakesThePalette();
};

void AppearancePreferenceTest::values_data()
{
    QTest::addColumn<QByteArray>("gnome");
    QTest::addColumn<int>("scheme");
    QTest::newRow("dark") << QByteArray("'prefer-dark'\n")
                          << int(AppearancePreference::Scheme::dark);
    QTest::newRow("light") << QByteArray("'prefer-light'")
                           << int(AppearancePreference::Scheme::light);
    QTest::newRow("default") << QByteArray("'default'") << int(AppearancePreference::Scheme::none);
    QTest::newRow("garbage") << QByteArray("no such key")
                             << int(AppearancePreference::Scheme::none);
}

void AppearancePreferenceTest::values()
{
    QFETCH(QByteArray, gnome);
    QFETCH(int, scheme);
    QCOMPARE(int(AppearancePreference::schemeFromGnomeValue(gnome)), scheme);
}

// The preference is read at start and followed live: the application's palette turns
// dark, then light again, as the desktop's setting changes.
void AppearancePreferenceTest::followsThePortal()
{
    Test::PrivateBus bus;
    QVERIFY2(!bus.address().isEmpty(), qPrintable(bus.failure()));
    QDBusConnection desktop = QDBusConnection::connectToBus(bus.address(), u"desktop"_s);
    SettingsPortal portal;
    QVERIFY(desktop.registerObject(u"/org/freedesktop/portal/desktop"_s, &portal,
                                   QDBusConnection::ExportAllSlots
                                       | QDBusConnection::ExportAllSignals));
    QVERIFY(desktop.registerService(u"org.freedesktop.portal.Desktop"_s));

    QGuiApplication::setPalette(AppearancePreference::palette(AppearancePreference::Scheme::light,
                                                              QGuiApplication::palette()));
    const auto isDark = [] {
        return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    };
    QVERIFY(!isDark());
    AppearancePreference preference(QDBusConnection::connectToBus(bus.address(), u"app"_s));
    preference.applyToApplication();
    QSignalSpy changed(&preference, &AppearancePreference::schemeChanged);
    QVERIFY(changed.isValid());
    preference.start();
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10'000);
    QCOMPARE(preference.scheme(), AppearancePreference::Scheme::dark);
    QVERIFY(isDark());

    // The desktop switches to light.
    Q_EMIT portal.SettingChanged(u"org.freedesktop.appearance"_s, u"color-scheme"_s,
                                 QDBusVariant(uint(2)));
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 10'000);
    QCOMPARE(preference.scheme(), AppearancePreference::Scheme::light);
    QVERIFY(!isDark());
    // Another setting changing is nothing to follow.
    Q_EMIT portal.SettingChanged(u"org.freedesktop.appearance"_s, u"accent-color"_s,
                                 QDBusVariant(uint(1)));
    Test::watchNothingHappens(300);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(preference.scheme(), AppearancePreference::Scheme::light);
    QDBusConnection::disconnectFromBus(u"desktop"_s);
    QDBusConnection::disconnectFromBus(u"app"_s);
}

// Without a portal, GNOME's settings are read and followed as they change: its colour
// scheme, and where that says nothing, a dark theme. The settings live in a key file of the
// test's own, which the settings tool of the program and of the test both use.
void AppearancePreferenceTest::followsGnomeWithoutPortal()
{
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldBackend = qgetenv("GSETTINGS_BACKEND");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("GSETTINGS_BACKEND", "keyfile");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("GSETTINGS_BACKEND", oldBackend);
    });
    const auto set = [](const QString &key, const QString &value) {
        QProcess tool;
        tool.start(u"/usr/bin/gsettings"_s,
                   {u"set"_s, u"org.gnome.desktop.interface"_s, key, value});
        return tool.waitForFinished(30'000) && tool.exitCode() == 0;
    };
    QVERIFY(set(u"color-scheme"_s, u"prefer-dark"_s));

    const QDBusConnection noBus(u"no such bus"_s);
    const AppearancePreference::Reading reading = AppearancePreference::read(noBus);
    QVERIFY(!reading.hasPortal);
    QCOMPARE(AppearancePreference::scheme(reading), AppearancePreference::Scheme::dark);
    AppearancePreference preference(noBus);
    QSignalSpy changed(&preference, &AppearancePreference::schemeChanged);
    QVERIFY(changed.isValid());
    preference.follow(reading);
    QCOMPARE(preference.scheme(), AppearancePreference::Scheme::dark);

    // The monitor watches from the moment it has read the settings, which comes a little
    // after its start, and a change made before then is never reported (the value it read
    // is already the new one). So the first change is made from dark to light again until
    // it is seen: once the monitor watches, one of them is a change to it.
    const auto lightSeen = [&] {
        if (preference.scheme() == AppearancePreference::Scheme::light)
            return true;
        set(u"color-scheme"_s, u"prefer-dark"_s);
        set(u"color-scheme"_s, u"prefer-light"_s);
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(lightSeen(), 30'000);
    QVERIFY(set(u"color-scheme"_s, u"default"_s));
    QTRY_COMPARE_WITH_TIMEOUT(preference.scheme(), AppearancePreference::Scheme::none, 10'000);
    QVERIFY(set(u"gtk-theme"_s, u"Adwaita-dark"_s));
    QTRY_COMPARE_WITH_TIMEOUT(preference.scheme(), AppearancePreference::Scheme::dark, 10'000);
    // The colour scheme, where it says something, wins over the theme.
    QVERIFY(set(u"color-scheme"_s, u"prefer-light"_s));
    QTRY_COMPARE_WITH_TIMEOUT(preference.scheme(), AppearancePreference::Scheme::light, 10'000);
}

// The first window shown takes the preference's palette before it is drawn: by the time
// show() returns, with no event handled since. Later windows change nothing.
void AppearancePreferenceTest::firstWindowTakesThePalette()
{
    const QPalette platform = AppearancePreference::palette(AppearancePreference::Scheme::light,
                                                            QGuiApplication::palette());
    QGuiApplication::setPalette(platform);
    const auto isDark = [] {
        return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    };
    std::promise<AppearancePreference::Reading> promise;
    AppearancePreference::applyBeforeFirstWindow(promise.get_future().share(), platform);
    AppearancePreference::Reading reading;
    reading.gnomeColorScheme = "'prefer-dark'";
    promise.set_value(reading);
    QVERIFY(!isDark());

    QWindow first;
    first.resize(200, 100);
    first.show();
    QVERIFY(isDark());

    QGuiApplication::setPalette(platform);
    QWindow second;
    second.resize(200, 100);
    second.show();
    QVERIFY(!isDark());
}

QTEST_MAIN(AppearancePreferenceTest)

#include "AppearancePreferenceTest.moc"
