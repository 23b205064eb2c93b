#include "model/Favorites.h"

#include "model/Settings.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace Vorel {

std::optional<QUrl> xdgUserFolder(const QString &key)
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
        configHome = QDir::homePath() + u"/.config"_s;
    QFile file(configHome + u"/user-dirs.dirs"_s);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString name = u"XDG_"_s + key + u"_DIR"_s;
    std::optional<QUrl> found;
    // Lines read XDG_NAME_DIR="$HOME/Folder" or an absolute path; the last one wins.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'#') || !line.startsWith(name + u'='))
            continue;
        QString value = line.mid(name.size() + 1);
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        // "$HOME" starts the value or nothing; backslashes escape the next character.
        const bool fromHome = value.startsWith(u"$HOME");
        QString unescaped = fromHome ? home : QString();
        for (qsizetype i = fromHome ? 5 : 0; i < value.size(); ++i) {
            if (value[i] == u'\\' && i + 1 < value.size())
                ++i;
            unescaped.append(value[i]);
        }
        value = unescaped;
        if (!QDir::isAbsolutePath(value)) {
            found.reset();
            continue;
        }
        value = QDir::cleanPath(value);
        if (value == home)
            found.reset();
        else
            found = QUrl::fromLocalFile(value);
    }
    return found;
}

bool sameFolder(const QUrl &a, const QUrl &b)
{
    return standardizedLocalUrl(a) == standardizedLocalUrl(b);
}

QList<QUrl> defaultFavorites()
{
    QList<QUrl> folders{QUrl::fromLocalFile(QDir::homePath())};
    for (const auto *key : {"DESKTOP", "DOCUMENTS", "DOWNLOAD", "PICTURES", "VIDEOS"}) {
        if (const std::optional<QUrl> folder = xdgUserFolder(QString::fromLatin1(key)))
            folders.append(*folder);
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
    settings.setValue(SettingsKey::favorites, paths, Settings::Unchanged::Announced);
}

void addFavorites(Settings &settings, const QList<QUrl> &folders, std::optional<qsizetype> position)
{
    QList<QUrl> list = loadFavorites(settings);
    QList<QUrl> present;
    for (const QUrl &folder : std::as_const(list))
        present.append(standardizedLocalUrl(folder));
    QList<QUrl> added;
    for (const QUrl &folder : folders) {
        const QUrl key = standardizedLocalUrl(folder);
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

void removeFavorite(Settings &settings, const QUrl &folder)
{
    QList<QUrl> list = loadFavorites(settings);
    const QUrl key = standardizedLocalUrl(folder);
    list.removeIf([&key](const QUrl &entry) { return standardizedLocalUrl(entry) == key; });
    saveFavorites(settings, list);
}

void moveFavorite(Settings &settings, qsizetype source, qsizetype destination)
{
    QList<QUrl> list = loadFavorites(settings);
    if (source < 0 || source >= list.size())
        return;
    const QUrl moved = list.takeAt(source);
    // The gap was counted in the list before the removal.
    const qsizetype gap =
        std::max<qsizetype>(0, source < destination ? destination - 1 : destination);
    list.insert(std::min(gap, list.size()), moved);
    saveFavorites(settings, list);
}

} // namespace Vorel
