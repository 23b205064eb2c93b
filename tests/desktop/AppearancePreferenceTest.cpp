#include "desktop/AppearancePreference.h"

#include "support/PrivateBus.h"
#include "support/Waiting.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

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
    void heldFallbackReadsOnRelease();
    void portalAnswersWhileFallbackHeld();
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

// Without a bus the settings tool is the only source; held, it runs only on release, and
// a release with nothing waiting starts nothing.
void AppearancePreferenceTest::heldFallbackReadsOnRelease()
{
    AppearancePreference preference(QDBusConnection(u"no such bus"_s));
    QSignalSpy changed(&preference, &AppearancePreference::schemeChanged);
    QVERIFY(changed.isValid());
    preference.holdFallback();
    preference.start();
    QCoreApplication::processEvents();
    QCOMPARE(changed.size(), 0);
    preference.releaseFallback();
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10'000);
    preference.releaseFallback();
    QCoreApplication::processEvents();
    QCOMPARE(changed.size(), 1);
}

// Holding the fallback never delays the portal's answer.
void AppearancePreferenceTest::portalAnswersWhileFallbackHeld()
{
    Test::PrivateBus bus;
    QVERIFY2(!bus.address().isEmpty(), qPrintable(bus.failure()));
    QDBusConnection desktop = QDBusConnection::connectToBus(bus.address(), u"desktop2"_s);
    SettingsPortal portal;
    portal.colorScheme = 2;
    QVERIFY(desktop.registerObject(u"/org/freedesktop/portal/desktop"_s, &portal,
                                   QDBusConnection::ExportAllSlots
                                       | QDBusConnection::ExportAllSignals));
    QVERIFY(desktop.registerService(u"org.freedesktop.portal.Desktop"_s));
    {
        AppearancePreference preference(QDBusConnection::connectToBus(bus.address(), u"app2"_s));
        QSignalSpy changed(&preference, &AppearancePreference::schemeChanged);
        QVERIFY(changed.isValid());
        preference.holdFallback();
        preference.start();
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10'000);
        QCOMPARE(preference.scheme(), AppearancePreference::Scheme::light);
    }
    QDBusConnection::disconnectFromBus(u"desktop2"_s);
    QDBusConnection::disconnectFromBus(u"app2"_s);
}

QTEST_MAIN(AppearancePreferenceTest)

#include "AppearancePreferenceTest.moc"
