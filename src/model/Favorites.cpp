#include "model/Favorites.h"

#include "model/Settings.h"

#include <QDir>
#include <QStandardPaths>

namespace Vorel {

namespace {

// "." and ".." components must not make two spellings of one folder differ.
QUrl standardized(const QUrl &url)
{
    return QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
}

} // namespace

QList<QUrl> defaultFavorites()
{
    QList<QUrl> folders{QUrl::fromLocalFile(QDir::homePath())};
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                                QStandardPaths::DownloadLocation, QStandardPaths::PicturesLocation,
                                QStandardPaths::MoviesLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty())
            folders.append(QUrl::fromLocalFile(path));
    }
    return folders;
}

QList<QUrl> loadFavorites(const Settings &settings)
{
    if (!settings.isStored(SettingsKey::favorites))
        return defaultFavorites();
    // The INI file keeps an empty list as an invalid value and a one-path list as
    // text; both are lists the user made, not a reason to show the defaults.
    const QVariant stored = settings.value(SettingsKey::favorites);
    if (stored.isValid() && stored.typeId() != QMetaType::QStringList
        && stored.typeId() != QMetaType::QString && stored.typeId() != QMetaType::QVariantList)
        return defaultFavorites();
    QList<QUrl> folders;
    for (const QString &path : stored.toStringList())
        folders.append(QUrl::fromLocalFile(path));
    return folders;
}

void saveFavorites(Settings &settings, const QList<QUrl> &folders)
{
    QStringList paths;
    for (const QUrl &folder : folders)
        paths.append(folder.toLocalFile());
    settings.setValue(SettingsKey::favorites, paths);
}

void addFavorites(Settings &settings, const QList<QUrl> &folders, std::optional<qsizetype> position)
{
    QList<QUrl> list = loadFavorites(settings);
    QList<QUrl> present;
    for (const QUrl &folder : std::as_const(list))
        present.append(standardized(folder));
    QList<QUrl> added;
    for (const QUrl &folder : folders) {
        const QUrl key = standardized(folder);
        if (present.contains(key))
            continue;
        // Also compared with the folders kept before it in this call: "Add to Sidebar"
        // on two spellings of one folder must not leave a duplicate row.
        present.append(key);
        added.append(folder);
    }
    const qsizetype at = std::min(position.value_or(list.size()), list.size());
    for (qsizetype i = 0; i < added.size(); ++i)
        list.insert(at + i, added.at(i));
    saveFavorites(settings, list);
}

} // namespace Vorel
