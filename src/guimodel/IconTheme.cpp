/*
 * Finds an icon's file in the installed themes and decodes it, without going through QIcon's own
 * loader. findIcon() walks the chain of themes, theme() parses each index once, and findInTheme()
 * ranks that theme's folders for the size and looks for the file. Themes, chain, folder listings
 * and answers are kept in the lookup object, misses included, so a changed setup needs a new
 * object, which applicationIconThemeLookup() provides. readIconImage() is separate from the
 * lookup: it takes a path and gives a square image, or a null one on failure.
 */
#include "guimodel/IconTheme.h"

#include "imagefiles/ShrunkPng.h"
#include "platform/FileBytes.h"
#include "platform/SvgConfinement.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>

namespace Vorel {

namespace {

// stat() follows symbolic links, so a theme folder that is a link to another counts as a folder.
bool isFolder(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Links are followed here too: themes often give one image several names that way. A dangling link
// fails and counts as absent.
bool isRegularFile(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// What the lookup takes from an index file: the head's lists, and the fields of each
// group that may describe a folder, values as written, without QSettings' escapes. Only
// those are kept: hicolor's index has some five hundred groups, and a hash of every key
// of every group took megabytes for a moment at each start.
struct IndexFields
{
    // Threshold is what a group without a Type, or with an unknown one, gets.
    enum class Type
    {
        Fixed,
        Scalable,
        Threshold
    };
    // Of a group; a value missing or not a number is std::nullopt, and the last of a
    // key written twice wins.
    struct Group
    {
        std::optional<int> size;
        std::optional<int> scale;
        std::optional<int> minSize;
        std::optional<int> maxSize;
        std::optional<int> threshold;
        Type type = Type::Threshold;
    };
    QString inherits;
    QString directories;
    QString scaledDirectories;
    QHash<QString, Group> groups;
};

// The whole value has to be a number: "48" gives 48, "48px" gives none, and the caller then uses
// its default.
std::optional<int> intValue(QByteArrayView value)
{
    bool ok = false;
    const int number = QString::fromUtf8(value).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// One pass over the bytes, line by line, with `group` as the only state besides the head flag.
// Malformed lines are passed over, so a damaged index still yields the groups that can be read.
IndexFields parseIndex(const QByteArray &bytes)
{
    static const QString head = QStringLiteral("Icon Theme");
    IndexFields fields;
    IndexFields::Group *group = nullptr;
    bool isHead = false;
    const QByteArrayView text(bytes);
    qsizetype start = 0;
    while (start < text.size()) {
        // The last line may lack its line feed. Trimming also takes off the carriage return of a
        // CRLF file.
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            const QString name = QString::fromUtf8(line.sliced(1, line.size() - 2));
            // The pointer is into the hash and holds only until the next insertion, which happens
            // nowhere but here, where it is set anew. A group written twice goes on filling the
            // same entry.
            group = &fields.groups[name];
            isHead = name == head;
            continue;
        }
        // Fields before the first group belong to nothing, and a line with no key before its "="
        // says nothing; both are dropped.
        const qsizetype equals = line.indexOf('=');
        if (group == nullptr || equals <= 0)
            continue;
        const QByteArrayView key = line.first(equals).trimmed();
        const QByteArrayView value = line.sliced(equals + 1).trimmed();
        // Keys are compared whole and with case, so a translated key such as "Name[de]" matches
        // none of these.
        if (key == "Size")
            group->size = intValue(value);
        else if (key == "Scale")
            group->scale = intValue(value);
        else if (key == "MinSize")
            group->minSize = intValue(value);
        else if (key == "MaxSize")
            group->maxSize = intValue(value);
        else if (key == "Threshold")
            group->threshold = intValue(value);
        else if (key == "Type")
            group->type = value == "Fixed"      ? IndexFields::Type::Fixed
                          : value == "Scalable" ? IndexFields::Type::Scalable
                                                : IndexFields::Type::Threshold;
        else if (isHead && key == "Inherits")
            fields.inherits = QString::fromUtf8(value);
        else if (isHead && key == "Directories")
            fields.directories = QString::fromUtf8(value);
        else if (isHead && key == "ScaledDirectories")
            fields.scaledDirectories = QString::fromUtf8(value);
    }
    return fields;
}

// Empty parts are dropped before and after trimming: "a,, b, " gives "a" and "b".
QStringList listValue(const QString &value)
{
    QStringList list;
    for (const QString &part : value.split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            list.append(trimmed);
    }
    return list;
}

// Added to the chain after the chosen theme's parents, whether or not an index names it.
const QString Hicolor = QStringLiteral("hicolor");
// The order is the preference within one folder: a PNG image there wins over an SVG one of the
// same name.
const QStringList Extensions{QStringLiteral(".png"), QStringLiteral(".svg"),
                             QStringLiteral(".xpm")};
// For the pass in which a scalable folder is asked for its vector images alone.
const QStringList VectorExtensions{QStringLiteral(".svg")};

} // namespace

// One image folder of a theme, with the defaults for absent fields already filled in by theme().
struct IconThemeLookup::Directory
{
    enum Type
    {
        Fixed,
        Scalable,
        Threshold
    };
    // Relative to each of the theme's folders, for example "48x48/apps".
    QString path;
    int size = 0;
    int scale = 1;
    int minSize = 0;
    int maxSize = 0;
    int threshold = 2;
    Type type = Threshold;

    // Whether the folder is made for this size. The scale must be equal, whatever the pixels come
    // to. A Threshold folder of size 48 and threshold 2 takes sizes 46 to 50.
    bool matches(int iconSize, int iconScale) const
    {
        if (scale != iconScale)
            return false;
        switch (type) {
        case Fixed:
            return size == iconSize;
        case Scalable:
            return minSize <= iconSize && iconSize <= maxSize;
        case Threshold:
            return size - threshold <= iconSize && iconSize <= size + threshold;
        }
        return false;
    }

    // How far the folder is from the size, in real pixels, so that folders of different scales
    // compare. A Fixed folder of 24 at scale 2 is 48 pixels, 16 away from size 32 at scale 1. The
    // result can be 0 where matches() is false: 16 at scale 2 against 32 at scale 1.
    int distance(int iconSize, int iconScale) const
    {
        const int wanted = iconSize * iconScale;
        switch (type) {
        case Fixed:
            return std::abs(size * scale - wanted);
        case Scalable:
            if (wanted < minSize * scale)
                return minSize * scale - wanted;
            if (wanted > maxSize * scale)
                return wanted - maxSize * scale;
            return 0;
        case Threshold:
            if (wanted < (size - threshold) * scale)
                return minSize * scale - wanted;
            if (wanted > (size + threshold) * scale)
                return wanted - maxSize * scale;
            return 0;
        }
        return 0;
    }
};

struct IconThemeLookup::Theme
{
    // In search path order; findInTheme() tries them in that order for each directory.
    QStringList folders; // the theme's folder under each search path that has one
    QList<Directory> directories;
    QStringList inherits;
};

IconThemeLookup::IconThemeLookup(IconThemeSetup setup)
    : m_setup(std::move(setup))
{
}

IconThemeLookup::~IconThemeLookup() = default;

// Reads a theme on first use. The pointer belongs to m_themes; null means that no theme of that
// name can be used.
const IconThemeLookup::Theme *IconThemeLookup::theme(const QString &name)
{
    const auto known = m_themes.constFind(name);
    if (known != m_themes.cend())
        return known->get();
    std::shared_ptr<Theme> theme;
    // A name is one folder's, never a path.
    if (!name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..") {
        QStringList folders;
        std::optional<QByteArray> index;
        // The image folders of all search paths are merged, but only the first index that can be
        // read counts. A user's folder with a few extra icons and no index thus adds to the
        // installed theme.
        for (const QString &path : std::as_const(m_setup.searchPaths)) {
            const QString folder = path + u'/' + name;
            if (!isFolder(folder))
                continue;
            folders.append(folder);
            if (!index)
                index = readFileBytes(QUrl::fromLocalFile(folder + QStringLiteral("/index.theme")),
                                      maximumIndexBytes);
        }
        if (index) {
            const IndexFields fields = parseIndex(*index);
            theme = std::make_shared<Theme>();
            theme->folders = folders;
            theme->inherits = listValue(fields.inherits);
            QStringList names = listValue(fields.directories);
            names += listValue(fields.scaledDirectories);
            for (const QString &folder : std::as_const(names)) {
                // Bounds the work of findInTheme(), which goes through the whole list for each new
                // icon.
                if (theme->directories.size() >= maximumDirectories)
                    break;
                // A listed folder without a group of its own has no size to go by. Absolute paths
                // and any with ".." are refused, so a lookup stays below the theme's folder as
                // written.
                const auto group = fields.groups.constFind(folder);
                if (group == fields.groups.cend() || folder.startsWith(u'/')
                    || folder.contains(u".."))
                    continue;
                Directory directory;
                directory.path = folder;
                directory.size = group->size.value_or(0);
                // Size is the one field without a usable default; the ones below fall back on it
                // or on a constant.
                if (directory.size <= 0)
                    continue;
                directory.scale = std::max(1, group->scale.value_or(1));
                directory.minSize = group->minSize.value_or(directory.size);
                directory.maxSize = group->maxSize.value_or(directory.size);
                directory.threshold = group->threshold.value_or(2);
                directory.type = group->type == IndexFields::Type::Fixed ? Directory::Fixed
                                 : group->type == IndexFields::Type::Scalable
                                     ? Directory::Scalable
                                     : Directory::Threshold;
                theme->directories.append(directory);
            }
        }
    }
    // A failure is stored as well, so a theme that isn't installed costs the search paths only
    // once.
    m_themes.insert(name, theme);
    return theme.get();
}

// The themes to search, in order, worked out once. Names whose theme can't be read are left out.
QStringList IconThemeLookup::themeChain()
{
    if (m_chain)
        return *m_chain;
    QStringList chain;
    // Depth first, as each theme's index lists its parents: a theme's own parents come
    // before its siblings'. Worked through with a list, not by recursion, each theme
    // once however the indexes name each other.
    const auto addWithParents = [&](const QString &first) {
        QList<std::pair<QString, int>> pending{{first, 0}};
        while (!pending.isEmpty()) {
            const auto [name, depth] = pending.takeFirst();
            // Indexes may name each other in a circle: the first test ends that, and the depth
            // limit ends a long run of different names.
            if (chain.contains(name) || depth > maximumInheritDepth)
                continue;
            const Theme *found = theme(name);
            if (found == nullptr)
                continue;
            chain.append(name);
            QList<std::pair<QString, int>> parents;
            for (const QString &parent : found->inherits)
                parents.append({parent, depth + 1});
            // Parents go in front of what waits, which makes the walk depth first. With A
            // inheriting B and C, and B inheriting D, the list goes A, then B C, then D C, then C,
            // and the chain is A, B, D, C.
            pending = parents + pending;
        }
    };
    addWithParents(m_setup.theme);
    // Does nothing when a parent list has already brought it in; it then keeps that earlier place.
    addWithParents(Hicolor);
    if (!m_setup.fallbackTheme.isEmpty())
        addWithParents(m_setup.fallbackTheme);
    m_chain = chain;
    return chain;
}

// False means the name was not in the folder when it was listed; true means only that it may be
// there, so the caller still has to check the file. Names are kept as 32-bit hashes to save
// memory, and two names may share one.
bool IconThemeLookup::mayHoldFile(const QString &folder, const QString &name)
{
    // The seed is fixed because hashes stored by one call are compared with those of later calls.
    const auto hashOf = [](const QString &text) { return quint32(qHash(text, 0)); };
    auto known = m_folderNames.find(folder);
    if (known == m_folderNames.end()) {
        std::optional<std::vector<quint32>> hashes;
        // Once the budget for all folders is used up, a new folder gets no list, and the answer
        // for it is always "may".
        if (m_namesKept < maximumFolderNames) {
            hashes.emplace();
            // No folder there (most that hicolor's index names): no names.
            if (DIR *listing = ::opendir(QFile::encodeName(folder).constData())) {
                while (const dirent *entry = ::readdir(listing)) {
                    if (m_namesKept + qsizetype(hashes->size()) >= maximumFolderNames) {
                        // Half a listing can't prove that a name is absent, so it is thrown away
                        // instead of kept short.
                        hashes.reset();
                        break;
                    }
                    hashes->push_back(hashOf(QFile::decodeName(entry->d_name)));
                }
                ::closedir(listing);
            }
            if (hashes) {
                // The binary search below needs the hashes sorted. Shrinking gives back the room
                // push_back reserved ahead.
                std::sort(hashes->begin(), hashes->end());
                hashes->shrink_to_fit();
                m_namesKept += qsizetype(hashes->size());
            }
        }
        known = m_folderNames.insert(folder, std::move(hashes));
    }
    return !known->has_value() || std::binary_search((*known)->begin(), (*known)->end(), hashOf(name));
}

QString IconThemeLookup::findInTheme(const Theme &theme, const QString &name, int size, int scale)
{
    // The folders made for the size first, in the index's order. Then, where none has the
    // icon, the images drawn sharp at the size: a scalable folder's vector image, which
    // draws at any size, then the larger images, the nearest first, which lose nothing
    // when drawn smaller; the smaller images last, the nearest first, since they blur when
    // drawn larger (a 48-pixel image in a 96-pixel cell). The first that is there is the
    // answer, found without looking in every folder.
    const int wanted = size * scale;
    // One try at a directory. A lower rank goes first, and within a rank the smaller distance.
    struct Candidate
    {
        int rank;
        int distance;
        // Index into theme.directories.
        qsizetype directory;
        const QStringList *extensions;
    };
    QList<Candidate> order;
    // Twice the count, as a scalable folder that doesn't match is entered twice: for its vector
    // images, then for whatever it holds.
    order.reserve(theme.directories.size() * 2);
    for (qsizetype at = 0; at < theme.directories.size(); ++at) {
        const Directory &directory = theme.directories[at];
        if (directory.matches(size, scale)) {
            order.append({0, 0, at, &Extensions});
            continue;
        }
        const int distance = directory.distance(size, scale);
        if (directory.type == Directory::Scalable)
            order.append({1, distance, at, &VectorExtensions});
        // The largest real pixels the folder is meant for. For 96 wanted, Fixed folders of 48, 128
        // and 256 get ranks 3, 2 and 2 and distances 48, 32 and 160, so they are tried as 128,
        // 256, 48.
        const int largest = (directory.type == Directory::Scalable ? directory.maxSize
                                                                   : directory.size)
                            * directory.scale;
        order.append({largest >= wanted ? 2 : 3, distance, at, &Extensions});
    }
    // Stable, so that folders equal in rank and distance keep the order of the index.
    std::stable_sort(order.begin(), order.end(), [](const Candidate &a, const Candidate &b) {
        return std::pair(a.rank, a.distance) < std::pair(b.rank, b.distance);
    });
    for (const Candidate &candidate : std::as_const(order)) {
        const Directory &directory = theme.directories[candidate.directory];
        // Of the hundreds of folders hicolor's index names, most are not installed: the
        // theme's own list of names says so without opening each.
        const qsizetype slash = directory.path.indexOf(u'/');
        // The search paths are the inner loop: a better size in a later path wins over a worse one
        // in an earlier path.
        for (const QString &folder : theme.folders) {
            // For "48x48/apps" this asks the theme's folder for "48x48". A path without a slash
            // goes straight to the check of the file.
            if (slash > 0 && !mayHoldFile(folder, directory.path.first(slash)))
                continue;
            const QString directoryPath = folder + u'/' + directory.path;
            for (const QString &extension : *candidate.extensions) {
                const QString file = name + extension;
                if (!mayHoldFile(directoryPath, file))
                    continue;
                const QString path = directoryPath + u'/' + file;
                // Settles what the hashes leave open, and turns down a folder or a dangling link
                // with the icon's name.
                if (isRegularFile(path))
                    return path;
            }
        }
    }
    return {};
}

// The names are alternatives in order of preference: the first is looked for in the whole chain
// before the second is tried at all. Empty when none is found.
QString IconThemeLookup::findIcon(const QStringList &names, int size, int scale)
{
    size = std::max(1, size);
    scale = std::max(1, scale);
    // Made after the clamping, so size 0 and size 1 share an answer. Two names at size 48 and
    // scale 2 end in "@48x2".
    const QString key =
        names.join(u'\n') + u'@' + QString::number(size) + u'x' + QString::number(scale);
    const auto known = m_found.constFind(key);
    if (known != m_found.cend())
        return *known;
    QString found;
    const QStringList chain = themeChain();
    for (const QString &name : names) {
        // A slash would lead out of the folder being searched.
        if (name.isEmpty() || name.contains(u'/'))
            continue;
        for (const QString &themeName : chain) {
            if (const Theme *each = theme(themeName)) {
                found = findInTheme(*each, name, size, scale);
                if (!found.isEmpty())
                    break;
            }
        }
        if (!found.isEmpty())
            break;
    }
    // Misses are kept too; they are the dearest, having gone through every theme in the chain.
    m_found.insert(key, found);
    return found;
}

// The lookup for Qt's present theme settings. A change of settings makes a new one, while holders
// of the old pointer keep theirs alive. The static is exchanged without a lock, so calls belong on
// one thread.
std::shared_ptr<SharedIconThemeLookup> applicationIconThemeLookup()
{
    static std::shared_ptr<SharedIconThemeLookup> shared;
    IconThemeSetup setup{QIcon::themeSearchPaths(), QIcon::themeName(),
                         QIcon::fallbackThemeName()};
    if (!shared || shared->setup != setup)
        shared = std::make_shared<SharedIconThemeLookup>(setup);
    return shared;
}

// Gives an image of exactly `pixels` by `pixels`, its content centred and in proportion, or a null
// image when the file can't be read, is too large or doesn't decode.
QImage readIconImage(const QString &path, int pixels)
{
    if (pixels <= 0 || pixels > maximumIconImageSide)
        return {};
    const bool isSvg = path.endsWith(u".svg");
    const std::optional<QByteArray> bytes =
        readFileBytes(QUrl::fromLocalFile(path), isSvg ? maximumSvgBytes : maximumIconFileBytes);
    if (!bytes)
        return {};
    QImage image;
    if (isSvg) {
        // Without a slash this is -1, and left() would then return the whole path; the max() makes
        // it an empty folder name.
        const qsizetype slash = path.lastIndexOf(u'/');
        const std::optional<QByteArray> confined =
            confinedSvg(*bytes, QFile::encodeName(path.left(std::max<qsizetype>(slash, 0))));
        if (!confined)
            return {};
        QSvgRenderer renderer(*confined);
        if (!renderer.isValid())
            return {};
        image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // An SVG that states no size is drawn over the whole square. One of 64 by 32 asked for at
        // 48 becomes 48 by 24, with 12 rows clear above and below.
        QSizeF drawn = renderer.defaultSize().isEmpty() ? QSizeF(pixels, pixels)
                                                        : QSizeF(renderer.defaultSize());
        drawn.scale(pixels, pixels, Qt::KeepAspectRatio);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF((pixels - drawn.width()) / 2.0,
                                                 (pixels - drawn.height()) / 2.0),
                                         drawn));
        painter.end();
        return image;
    }
    const bool isXpm = path.endsWith(u".xpm");
    if (!isXpm) {
        if (const std::optional<PngHeader> header = readPngHeader(*bytes)) {
            // Judged from the header, before memory for the pixels is taken.
            if (header->size.width() > maximumIconImageSide
                || header->size.height() > maximumIconImageSide)
                return {};
            // A PNG image larger than asked is made smaller row by row as it is decoded:
            // a theme's folder icon may come at 512 pixels alone, a mebibyte decoded,
            // where a preview shows it at 255. An interlaced file's rows come in passes
            // over the whole image, which is then decoded whole; so is one no larger than
            // asked, the image drawn.
            if (!header->isInterlaced
                && (header->size.width() > pixels || header->size.height() > pixels)) {
                // The size QImage::scaled() gives.
                const QSize size =
                    header->size.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo({1, 1});
                image = decodeShrunkPng(*bytes, size, maximumIconImageSide);
                // A failure here is final; the file isn't tried again with QImageReader.
                return image.isNull() ? image : centredOnSquare(image, pixels);
            }
        }
    }
    // QBuffer wants a byte array it may write to, and `bytes` is const. The copy shares its data,
    // as nothing writes to it.
    QByteArray data = *bytes;
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, isXpm ? QByteArrayLiteral("xpm") : QByteArrayLiteral("png"));
    // The format follows the file's extension alone; otherwise Qt could pick another of its image
    // plugins by the contents.
    reader.setAutoDetectImageFormat(false);
    // Asked before read(), so an oversized image is turned down without being decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maximumIconImageSide
        || size.height() > maximumIconImageSide)
        return {};
    if (!reader.read(&image) || image.isNull())
        return {};
    // In place: a converted copy beside the decoded image doubled what it holds.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Smaller images are enlarged as well. One that isn't square fills one side only, and the last
    // step pads the other.
    if (image.width() != pixels || image.height() != pixels)
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return centredOnSquare(image, pixels);
}

// Expects an image no larger than the square; a larger one would be cut off at the edges.
QImage centredOnSquare(const QImage &image, int pixels)
{
    if (image.width() == pixels && image.height() == pixels)
        return image;
    QImage square(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    // Whole-number division puts the odd row below: 25 rows in 48 start at row 11, leaving 12
    // under them.
    painter.drawImage((pixels - image.width()) / 2, (pixels - image.height()) / 2, image);
    painter.end();
    return square;
}

} // namespace Vorel
