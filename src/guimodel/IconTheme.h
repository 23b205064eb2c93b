#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace Vorel {

// Where icon themes are looked up: the folders searched, the theme in use and the one
// that stands in for what it lacks. Taken from Qt's settings on the main thread.
struct IconThemeSetup
{
    QStringList searchPaths;
    QString theme;
    QString fallbackTheme;

    bool operator==(const IconThemeSetup &) const = default;
};

// Finds an icon's file in the installed icon themes by the desktop's icon theme rules:
// each theme's index names its folders with the size (and scale) of their icons; a theme
// lacking an icon hands on to the themes it inherits, then to hicolor. Of a theme's
// folders, one made for the size asked wins; else a vector image, else the nearest of the
// larger images, which stay sharp drawn smaller, and only then the nearest smaller one.
//
// Reads files: a worker's, never the main thread's. Not thread-safe: one user at a time.
// Theme files come from anywhere: every one is opened without blocking, as a regular
// file only, and read up to a limit; a theme whose index is too large or unreadable is
// taken as not installed.
class IconThemeLookup
{
public:
    explicit IconThemeLookup(IconThemeSetup setup);
    ~IconThemeLookup();

    // The file of the first of `names` the themes have, the best for `size` pixels at
    // `scale`; empty when none has any.
    QString findIcon(const QStringList &names, int size, int scale = 1);

    // The themes searched, in order: the theme in use and those it inherits, hicolor,
    // then the fallback and what it inherits. Each at most once.
    QStringList themeChain();

    static constexpr qint64 maximumIndexBytes = 1024 * 1024;
    static constexpr int maximumInheritDepth = 16;
    static constexpr int maximumDirectories = 4096;
    // Of the folders' names kept, in all.
    static constexpr qsizetype maximumFolderNames = 100000;

private:
    struct Directory;
    struct Theme;

    const Theme *theme(const QString &name);
    QString findInTheme(const Theme &theme, const QString &name, int size, int scale);
    // Whether the folder may hold a file of the name. Its names are read once: a theme's
    // icon is looked for in up to hundreds of folders, each a file test per extension,
    // where most hold no such icon. Only the names' hashes are kept, so a name that is
    // there is always answered yes and one that is not almost always no; the file is then
    // tested. A folder of more names than are kept answers yes to all.
    bool mayHoldFile(const QString &folder, const QString &name);

    IconThemeSetup m_setup;
    QHash<QString, std::shared_ptr<Theme>> m_themes; // by name; null when not installed
    std::optional<QStringList> m_chain;
    QHash<QString, QString> m_found; // by names, size and scale
    // By folder path, sorted; none where the folder held too many names.
    QHash<QString, std::optional<std::vector<quint32>>> m_folderNames;
    qsizetype m_namesKept = 0;
};

// One lookup shared by the workers that read icons, one at a time: the themes' indexes
// are read once for the file icons and the command images alike.
struct SharedIconThemeLookup
{
    explicit SharedIconThemeLookup(const IconThemeSetup &setup)
        : setup(setup)
        , lookup(setup)
    {
    }
    const IconThemeSetup setup;
    QMutex mutex;
    IconThemeLookup lookup;
};

// The shared lookup for Qt's icon theme settings as they are now: the same one for as
// long as they stay the same. Main thread, where Qt keeps the settings.
std::shared_ptr<SharedIconThemeLookup> applicationIconThemeLookup();

// The icon file at `path` drawn `pixels` square, or a null image where it cannot be
// read: no regular file, larger than the limits, or no PNG, XPM or SVG image. PNG files
// are read as PNG alone, never by guessing the format; one larger than `pixels` is made
// smaller row by row as it is decoded, never held whole. Blocking: a worker's.
QImage readIconImage(const QString &path, int pixels);

// `image`, an icon no larger than `pixels` either way, centred on a transparent square of
// `pixels`; the image itself where it is that square already.
QImage centredOnSquare(const QImage &image, int pixels);

inline constexpr qint64 maximumIconFileBytes = 8LL * 1024 * 1024;
// Larger images are not decoded: an icon is drawn at most a few hundred pixels.
inline constexpr int maximumIconImageSide = 2048;

} // namespace Vorel
