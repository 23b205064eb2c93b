#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>

namespace Vorel {

// The desktop's light or dark preference: the freedesktop appearance setting, read from
// the settings portal and followed as it changes; where no portal answers, GNOME's own
// interface setting, read once. Every call is asynchronous: the main thread never waits
// on the bus or on a process.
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

    explicit AppearancePreference(QDBusConnection bus, QObject *parent = nullptr);
    ~AppearancePreference() override;

    // Asks for the preference now and follows its changes from then on.
    void start();
    // GNOME's setting is read by running its settings tool, which competes with a start
    // for the processor: while held, a start that needs it reads it only on release.
    void holdFallback();
    void releaseFallback();
    // Sets the application's palette from each scheme known from now on, against the
    // palette the application has now.
    void applyToApplication();
    Scheme scheme() const { return m_scheme; }

    // The portal's value of "color-scheme" (1 dark, 2 light) as a scheme.
    static Scheme schemeFromPortalValue(uint value);
    // GNOME's "color-scheme" as the settings tool prints it ('prefer-dark', …).
    static Scheme schemeFromGnomeValue(const QByteArray &printed);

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
    void readGnomeSetting();

    QDBusConnection m_bus;
    Scheme m_scheme = Scheme::none;
    bool m_isKnown = false;
    bool m_isFallbackHeld = false;
    bool m_isFallbackWaiting = false;
};

} // namespace Vorel
