#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QThread>
#include <future>

namespace Vorel {

// The desktop's light or dark preference: the freedesktop appearance setting, read from
// the settings portal and followed as it changes; where no portal answers, GNOME's own
// interface settings (its colour scheme, else a theme named "…-dark"), followed through
// the settings tool's monitor on a thread of its own. The main thread never calls the
// bus or a process: a start reads the preference on a worker (read()), and hands the
// answer to follow().
class AppearancePreference final : public QObject
{
    Q_OBJECT
public:
    enum class Scheme
    {
        none, // no preference: the platform theme's own colours
        dark,
        light,
    };
    Q_ENUM(Scheme)

    // What one reading found, and where: the portal's answer, else GNOME's two settings
    // as the settings tool prints them.
    struct Reading
    {
        bool hasPortal = false;
        uint portalValue = 0;
        QByteArray gnomeColorScheme;
        QByteArray gnomeTheme;
    };

    explicit AppearancePreference(QDBusConnection bus, QObject *parent = nullptr);
    ~AppearancePreference() override;

    // Reads the preference: the portal on `bus`, else GNOME's settings. Blocks on the bus
    // and on the settings tool: workers only.
    static Reading read(const QDBusConnection &bus);
    // The scheme `reading` gives.
    static Scheme scheme(const Reading &reading);
    // Takes the preference `reading` found, and follows its changes from then on: the
    // portal's signal where the portal answered, GNOME's monitor otherwise.
    void follow(const Reading &reading);
    // Reads the preference on a worker, then follows it.
    void start();
    // Gives the application the palette of `reading` as its first window is shown, before
    // the window is drawn: waits for the reading there (a second at most, for a portal
    // that is still starting; its answer then comes to follow() as a change).
    static void applyBeforeFirstWindow(std::shared_future<Reading> reading,
                                       const QPalette &platform);
    // Sets the application's palette from each scheme known from now on, against
    // `platform`, the platform theme's own palette.
    void applyToApplication(const QPalette &platform);
    void applyToApplication();
    Scheme scheme() const { return m_scheme; }

    // The portal's value of "color-scheme" (1 dark, 2 light) as a scheme.
    static Scheme schemeFromPortalValue(uint value);
    // GNOME's "color-scheme" as the settings tool prints it ('prefer-dark', …).
    static Scheme schemeFromGnomeValue(const QByteArray &printed);
    // The same with its theme's name ('Adwaita-dark'), which desktops without the
    // colour scheme setting, and older GNOME, set for a dark look.
    static Scheme schemeFromGnomeValues(const QByteArray &colorScheme, const QByteArray &theme);

    // The application's colours for `scheme`: `base` (the platform theme's palette) for
    // none, and for light where that is light already.
    static QPalette palette(Scheme scheme, const QPalette &base);

Q_SIGNALS:
    // The preference is known, or changed.
    void schemeChanged(Vorel::AppearancePreference::Scheme scheme);

private Q_SLOTS:
    // The portal's SettingChanged(group, key, value).
    void portalSettingChanged(const QDBusMessage &message);

private:
    void setScheme(Scheme scheme);
    void followGnome();
    void gnomeSettingChanged(const QByteArray &key, const QByteArray &printed);

    QDBusConnection m_bus;
    Scheme m_scheme = Scheme::none;
    bool m_isKnown = false;
    bool m_isFollowing = false;
    QByteArray m_gnomeColorScheme;
    QByteArray m_gnomeTheme;
    // Runs the settings tool's monitor, whose output is read there, for as long as the
    // preference is followed: its own event loop, which no lane's work should hold up.
    QThread m_monitorThread; // layers: own thread — the settings monitor's event loop
};

} // namespace Vorel
