#include "app/AppIconStyle.h"

#include "guimodel/IconTheme.h"
#include "model/Settings.h"
#include "platform/IoExecutor.h"

#include <QApplication>
#include <QMutexLocker>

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

namespace {

// A static library's resources are registered only when asked for by name.
void registerAppIconResources()
{
    static const bool registered = [] {
        initAppIconResources();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

QIcon appIcon(AppIconStyle style)
{
    registerAppIconResources();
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

void applyAppIconStyle(AppIconStyle style)
{
    // Only the latest choice is applied, however the lookups' answers cross.
    static quint64 latest = 0;
    const quint64 choice = ++latest;
    if (style != AppIconStyle::Automatic) {
        QApplication::setWindowIcon(appIcon(style));
        return;
    }
    // The installed icon is looked up in the icon themes, which means reading them: on a
    // worker, at the sizes window lists and task bars draw.
    IoExecutor::shared().run(
        IoExecutor::Lane::Decoding, qApp,
        [lookup = applicationIconThemeLookup()](const IoExecutor::Token &token) {
            QList<QImage> images;
            for (const int size : {16, 24, 32, 48, 64, 128}) {
                if (token.isCancelled())
                    break;
                QString path;
                {
                    const QMutexLocker locker(&lookup->mutex);
                    path = lookup->lookup.findIcon({u"app.vorel.Vorel"_s}, size);
                }
                if (path.isEmpty())
                    break; // none at any size
                QImage image = readIconImage(path, size);
                if (!image.isNull())
                    images.append(std::move(image));
            }
            return images;
        },
        [choice](const QList<QImage> &images) {
            if (choice != latest)
                return;
            if (images.isEmpty()) {
                // The bundled one when the program runs from its build folder.
                registerAppIconResources();
                QApplication::setWindowIcon(QIcon(u":/icons/app.vorel.Vorel.svg"_s));
                return;
            }
            QIcon icon;
            for (const QImage &image : images)
                icon.addPixmap(QPixmap::fromImage(image));
            QApplication::setWindowIcon(icon);
        });
}

} // namespace Vorel
