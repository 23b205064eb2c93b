#include "app/AppIconStyle.h"

#include "model/Settings.h"

#include <QApplication>

using namespace Qt::StringLiterals;

static void initAppIconResources() { Q_INIT_RESOURCE(icons); }

namespace Vorel {

QString appIconStyleRawValue(AppIconStyle style)
{
    switch (style) {
    case AppIconStyle::Automatic:
        return u"automatic"_s;
    case AppIconStyle::Glass:
        return u"glass"_s;
    case AppIconStyle::Green:
        return u"green"_s;
    }
    return u"automatic"_s;
}

std::optional<AppIconStyle> appIconStyleFromRawValue(const QString &raw)
{
    for (AppIconStyle style : allAppIconStyles) {
        if (appIconStyleRawValue(style) == raw)
            return style;
    }
    return std::nullopt;
}

AppIconStyle readAppIconStyle(const Settings &settings)
{
    const QVariant value = settings.value(SettingsKey::appIconStyle);
    if (value.typeId() != QMetaType::QString)
        return AppIconStyle::Automatic;
    return appIconStyleFromRawValue(value.toString()).value_or(AppIconStyle::Automatic);
}

QIcon appIcon(AppIconStyle style)
{
    // A static library's resources are registered only when asked for by name.
    static const bool registered = [] {
        initAppIconResources();
        return true;
    }();
    Q_UNUSED(registered);
    switch (style) {
    case AppIconStyle::Glass:
        return QIcon(u":/icons/AppIconGlass.svg"_s);
    case AppIconStyle::Green:
        return QIcon(u":/icons/AppIconGreen.svg"_s);
    case AppIconStyle::Automatic:
        break;
    }
    // The installed icon first, so a packager's own icon wins; the bundled one when the
    // program runs from its build folder.
    return QIcon::fromTheme(u"app.vorel.Vorel"_s, QIcon(u":/icons/app.vorel.Vorel.svg"_s));
}

void applyAppIconStyle(AppIconStyle style) { QApplication::setWindowIcon(appIcon(style)); }

} // namespace Vorel
