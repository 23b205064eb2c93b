/*
 * Keeps a most-recent-first list of local folder paths under one settings key; adding rewrites the
 * whole list, while both readers turn the same stored paths into file URLs.
 */
#include "model/RecentFolders.h"

#include "model/Settings.h"

#include <QFileInfo>

namespace Vorel {

namespace {

QStringList storedPaths(const Settings &settings)
{
    // Anything but a list of texts counts as an empty list.
    const QVariant value = settings.value(SettingsKey::recentFolders);
    if (value.typeId() == QMetaType::QString)
        return {value.toString()}; // INI gives a one-entry list back as a bare text
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList paths;
    for (const QVariant &entry : value.toList()) {
        // A single entry of another type discards the whole list, and the next folder added then
        // overwrites it.
        if (entry.typeId() != QMetaType::QString)
            return {};
        paths.append(entry.toString());
    }
    return paths;
}

} // namespace

void addRecentFolder(Settings &settings, const QUrl &folder)
{
    const QString path = folder.toLocalFile();
    // A URL that is not a local file gives an empty path and leaves the list untouched.
    if (path.isEmpty())
        return;
    QStringList paths = storedPaths(settings);
    // Must come before the prepend, or the new entry would go too. With ten stored, revisiting one
    // gives nine, then ten, so nothing falls off.
    paths.removeAll(path);
    paths.prepend(path);
    if (paths.size() > recentFoldersLimit)
        paths.resize(recentFoldersLimit);
    settings.setValue(SettingsKey::recentFolders, paths);
}

QList<QUrl> loadRecentFolders(const Settings &settings)
{
    QList<QUrl> folders;
    for (const QString &path : storedPaths(settings)) {
        // A symbolic link whose target is gone counts as missing.
        if (QFileInfo::exists(path))
            folders.append(QUrl::fromLocalFile(path));
    }
    return folders;
}

QList<QUrl> storedRecentFolders(const Settings &settings)
{
    QList<QUrl> folders;
    for (const QString &path : storedPaths(settings))
        folders.append(QUrl::fromLocalFile(path));
    return folders;
}

void clearRecentFolders(Settings &settings) { settings.remove(SettingsKey::recentFolders); }

} // namespace Vorel
