#include "views/FileIcons.h"

#include "guimodel/IconTheme.h"
#include "model/FolderModel.h"
#include "platform/IoExecutor.h"
#include "platform/LaneThreads.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <memory>

namespace Vorel {

namespace {

const QString FallbackTheme = QStringLiteral("Adwaita");

// The theme's index file, searched as Qt searches themes.
QString themeIndex(const QString &theme)
{
    for (const QString &folder : QIcon::themeSearchPaths()) {
        const QString index = folder + u'/' + theme + QStringLiteral("/index.theme");
        if (QFile::exists(index))
            return index;
    }
    return {};
}

// Whether the theme, or one it inherits, has a folder of file-type icons.
bool hasFileTypeIcons(const QString &theme, int depth = 0)
{
    const QString index = themeIndex(theme);
    if (index.isEmpty() || depth > 8)
        return false;
    const QSettings settings(index, QSettings::IniFormat);
    const QStringList folders =
        settings.value(QStringLiteral("Icon Theme/Directories")).toStringList();
    for (const QString &folder : folders) {
        if (folder.contains(QStringLiteral("mimetypes")))
            return true;
    }
    const QStringList parents =
        settings.value(QStringLiteral("Icon Theme/Inherits")).toStringList();
    for (const QString &parent : parents) {
        if (parent != theme && hasFileTypeIcons(parent.trimmed(), depth + 1))
            return true;
    }
    return false;
}

// The icon with the link badge in its lower left corner, at the sizes views ask for.
QIcon withLinkBadge(const QIcon &icon)
{
    const QIcon badge = QIcon::fromTheme(QStringLiteral("emblem-symbolic-link"));
    if (badge.isNull())
        return icon;
    QIcon badged;
    for (int size : {16, 24, 32, 48, 64, 96, 128, 256}) {
        QPixmap pixmap = icon.pixmap(size, size);
        if (pixmap.isNull())
            continue;
        pixmap.setDevicePixelRatio(1.0);
        QPainter painter(&pixmap);
        const int side = std::max(8, size * 2 / 5);
        painter.drawPixmap(0, pixmap.height() - side, badge.pixmap(side, side));
        painter.end();
        badged.addPixmap(pixmap);
    }
    return badged.isNull() ? icon : badged;
}

} // namespace

void installFileIconFallback()
{
    // Platforms without a desktop theme (offscreen) search no system folder at all.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList dataFolders =
        QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS")).split(u':', Qt::SkipEmptyParts);
    if (dataFolders.isEmpty())
        dataFolders = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString &folder : std::as_const(dataFolders)) {
        const QString icons = folder + QStringLiteral("/icons");
        if (!paths.contains(icons))
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    const QString theme = QIcon::themeName();
    if (!theme.isEmpty() && theme != u"hicolor" && hasFileTypeIcons(theme))
        return;
    if (themeIndex(FallbackTheme).isEmpty())
        return;
    // No theme at all finds nothing, the fallback included: start from the base theme
    // every icon theme inherits, as a bare X session does.
    if (theme.isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
    QIcon::setFallbackThemeName(FallbackTheme);
}

namespace {

// The MIME type an item's icon is looked up by.
QString iconType(const FileItem &item)
{
    return item.isFolder ? QStringLiteral("inode/directory")
                         : item.contentType().value_or(QString());
}

// What the icons are cached by: the type, and whether the item is a link.
QString iconKey(const FileItem &item, const QString &type)
{
    return item.isSymlink ? type + QStringLiteral("|link") : type;
}

QIcon iconFor(const FileItem &item, const QString &type, const QString &key);

// The file icons read for widgets, by icon key and pixel size. Main thread only.
struct TypeIcons
{
    // A null image: the themes have no icon for the type, the style's is drawn.
    QHash<QString, QImage> images;
    // The pixel sizes read of each icon key, for drawing one while another is read.
    QHash<QString, QList<int>> sizes;
    // The icons being read, with the widgets to paint again when each arrives.
    QHash<QString, QList<QPointer<QWidget>>> waiting;
    std::shared_ptr<SharedIconThemeLookup> lookup;
    // What the workers' results are delivered to: the application's, gone with it.
    QPointer<QObject> context;
};

// Past this many icons read, those of other sizes than the one drawn go: dragging the
// zoom slider reads every type at every size on its way.
constexpr qsizetype maximumTypeIcons = 2048;

TypeIcons &typeIcons()
{
    static TypeIcons icons;
    if (icons.context.isNull()) {
        icons.context = new QObject(qApp);
        icons.waiting.clear();
        icons.lookup = applicationIconThemeLookup();
    }
    return icons;
}

// The names the themes know the type's icon by, most exact first.
QStringList iconNames(const QString &type)
{
    if (type.isEmpty())
        return {};
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    if (!mime.isValid())
        return {};
    return {mime.iconName(), mime.genericIconName()};
}

// Reads the type's icon at `pixels` (`size` at `scale`), with the link badge for a link;
// a null image when the themes have none. On a worker.
QImage readTypeIcon(
    SharedIconThemeLookup &shared, const QString &type, bool isLink, int size, int scale, int pixels)
{
    const QStringList names = iconNames(type);
    if (names.isEmpty())
        return {};
    QString path;
    QString badgePath;
    const int side = std::max(8, pixels * 2 / 5);
    {
        const QMutexLocker locker(&shared.mutex);
        path = shared.lookup.findIcon(names, size, scale);
        if (isLink && !path.isEmpty())
            badgePath = shared.lookup.findIcon({QStringLiteral("emblem-symbolic-link")}, side);
    }
    if (path.isEmpty())
        return {};
    QImage image = readIconImage(path, pixels);
    if (image.isNull() || badgePath.isEmpty())
        return image;
    const QImage badge = readIconImage(badgePath, side);
    if (!badge.isNull()) {
        QPainter painter(&image);
        painter.drawImage(0, pixels - side, badge);
    }
    return image;
}

// Ends the cache key of an icon read from the theme's largest of its type.
const QString largeSuffix = QStringLiteral("+large");

void requestTypeIcon(TypeIcons &icons,
                     const QString &sizedKey,
                     const QString &key,
                     const QString &type,
                     bool isLink,
                     int size,
                     int scale,
                     int pixels,
                     qreal ratio,
                     bool isLarge)
{
    IoExecutor::shared().run(
        IoExecutor::Lane::Decoding, icons.context,
        [lookup = icons.lookup, type, isLink, size, scale, pixels](const IoExecutor::Token &) {
            return readTypeIcon(*lookup, type, isLink, size, scale, pixels);
        },
        [sizedKey, key, pixels, ratio, isLarge](QImage image) {
            TypeIcons &arrived = typeIcons();
            if (arrived.images.size() >= maximumTypeIcons) {
                for (auto at = arrived.images.begin(); at != arrived.images.end();) {
                    if (!at.key().endsWith(u'@' + QString::number(pixels))
                        && !at.key().endsWith(u'@' + QString::number(pixels) + largeSuffix))
                        at = arrived.images.erase(at);
                    else
                        ++at;
                }
                arrived.sizes.clear();
                for (auto at = arrived.images.cbegin(); at != arrived.images.cend(); ++at) {
                    if (!at.key().endsWith(largeSuffix))
                        arrived.sizes[at.key().left(at.key().lastIndexOf(u'@'))].append(pixels);
                }
            }
            image.setDevicePixelRatio(ratio);
            arrived.images.insert(sizedKey, image);
            if (!isLarge)
                arrived.sizes[key].append(pixels);
            const QList<QPointer<QWidget>> widgets = arrived.waiting.take(sizedKey);
            for (const QPointer<QWidget> &widget : widgets) {
                if (widget)
                    widget->update();
            }
        });
}

// The largest size the themes' folders are looked up at: previews ask the lookup for
// the icon made for it, and draw it smaller.
constexpr int largeLookupSize = 512;

void paintTypeIcon(QPainter &painter, const QRect &rect, const FileItem &item, bool isLarge)
{
    QPaintDevice *device = painter.device();
    const QString type = iconType(item);
    const QString key = iconKey(item, type);
    if (device == nullptr || device->devType() != QInternal::Widget
        || QThread::currentThread() != qApp->thread()) {
        iconFor(item, type, key).paint(&painter, rect);
        return;
    }
    // A row on screen: a type its name leaves open is read from the file now.
    FolderModel::decideTypeOnceSeen(item);
    const qreal ratio = device->devicePixelRatioF();
    const int pixels = qRound(rect.width() * ratio);
    const QString sizedKey =
        key + u'@' + QString::number(pixels) + (isLarge ? largeSuffix : QString());
    TypeIcons &icons = typeIcons();
    const auto found = icons.images.constFind(sizedKey);
    if (found != icons.images.cend()) {
        if (found->isNull())
            iconFor(item, type, key).paint(&painter, rect);
        else
            painter.drawImage(rect, *found);
        return;
    }
    auto *widget = static_cast<QWidget *>(device);
    const auto waiting = icons.waiting.find(sizedKey);
    if (waiting == icons.waiting.end()) {
        icons.waiting.insert(sizedKey, {widget});
        requestTypeIcon(icons, sizedKey, key, type, item.isSymlink,
                        isLarge ? largeLookupSize : rect.width(), std::max(1, qRound(ratio)),
                        pixels, ratio, isLarge);
    } else if (!waiting->contains(widget)) {
        waiting->append(widget);
    }
    // Meanwhile the icon at another size, where one was read: a view changing its
    // icon size keeps its pictures until the new ones come.
    const QList<int> others = icons.sizes.value(key);
    int nearest = 0;
    for (const int size : others) {
        if (nearest == 0 || std::abs(size - pixels) < std::abs(nearest - pixels))
            nearest = size;
    }
    if (nearest == 0)
        return;
    const QImage other = icons.images.value(key + u'@' + QString::number(nearest));
    if (other.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect), other);
    painter.restore();
}

} // namespace

void paintItemIcon(QPainter &painter, const QRect &rect, const FileItem &item)
{
    paintTypeIcon(painter, rect, item, false);
}

void paintLargeItemIcon(QPainter &painter, const QRect &rect, const FileItem &item)
{
    paintTypeIcon(painter, rect, item, true);
}

void warmFileIcons()
{
    // The views' own lookup reads the indexes on a worker, before the first icon asks.
    // Qt's lookup, which reads them on the main thread and keeps them, is left to the
    // first icon drawn elsewhere than in a view (a preview's, a drag's).
    IoExecutor::shared().post(IoExecutor::Lane::Decoding, [lookup = typeIcons().lookup] {
        const QMutexLocker locker(&lookup->mutex);
        (void)lookup->lookup.themeChain();
    });
}

QIcon iconForItem(const FileItem &item)
{
    const QString type = iconType(item);
    return iconFor(item, type, iconKey(item, type));
}

namespace {

QIcon iconFor(const FileItem &item, const QString &type, const QString &key)
{
    static QHash<QString, QIcon> cache;
    const auto cached = cache.constFind(key);
    if (cached != cache.cend())
        return *cached;

    // The style reads and decodes every size of its icons at each call: once for
    // all the types the theme has no icon for.
    static QIcon folderFallback;
    static QIcon fileFallback;
    QIcon icon;
    for (const QString &name : iconNames(type)) {
        icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            break;
    }
    if (icon.isNull()) {
        QIcon &fallback = item.isFolder ? folderFallback : fileFallback;
        if (fallback.isNull())
            fallback = QApplication::style()->standardIcon(item.isFolder ? QStyle::SP_DirIcon
                                                                         : QStyle::SP_FileIcon);
        icon = fallback;
    }
    if (item.isSymlink)
        icon = withLinkBadge(icon);
    cache.insert(key, icon);
    return icon;
}

} // namespace

void startDrawingThreads(const QAbstractItemModel &model)
{
    // Threads end 30 seconds after their last work: a view made some seconds after the
    // last start finds them still there.
    constexpr qint64 againAfterMs = 10000;
    static QElapsedTimer last;
    if (last.isValid() && last.elapsed() < againAfterMs)
        return;
    last.start();
    // Not while the view's window is made and first shown: some twenty thread starts
    // would share the processor and the address-space lock with it. A folder large
    // enough to need the threads takes longer than this to list.
    constexpr int startAfterMs = 400;
    // Up to this many items, a folder's first screen starts what it uses itself.
    constexpr int fewItems = 1000;
    QTimer::singleShot(startAfterMs, qApp, [shown = QPointer<const QAbstractItemModel>(&model)] {
        // None yet: the folder is still being listed, or empty.
        const int rows = shown ? shown->rowCount() : 0;
        if (rows > 0 && rows < fewItems) {
            last.invalidate();
            return;
        }
        IoExecutor::shared().post(IoExecutor::Lane::Compute, [] {
            prestartLaneThreads(IoExecutor::Lane::Decoding);
            prestartLaneThreads(IoExecutor::Lane::Thumbnails);
            prestartDrawingPoolThreads();
        });
    });
}

void preloadImageFormats()
{
    static std::atomic<bool> started = false;
    if (started.exchange(true))
        return;
    IoExecutor::shared().post(IoExecutor::Lane::Compute, [] {
        // The file icons are PNG files. Reading one here has Qt list the image format
        // plugins and load the one that reads the format, our PNG reader where the
        // program installed it; Qt's plugin loader is shared and locked, so the main
        // thread finds it loaded. The format is named and not guessed, which would load
        // every plugin. Only images are made here, never pixmaps.
        // A transparent pixel as a PNG file; made with Qt's writer it would load every
        // plugin too, asking each whether it writes the format.
        static const char pixel[] =
            "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
            "\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0bIDAT\x78\xda\x63\x60\x00\x02\x00"
            "\x00\x05\x00\x01\xe9\xfa\xdc\xd8\x00\x00\x00\x00IEND\xae\x42\x60\x82";
        QByteArray bytes = QByteArray::fromRawData(pixel, sizeof pixel - 1);
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        QImageReader reader(&in, "png");
        reader.setAutoDetectImageFormat(false);
        reader.read();
    });
}

bool wantsThumbnail(const FileItem &item)
{
    if (!item.contentType())
        return false;
    const QString &type = *item.contentType();
    if (type.startsWith(u"image/") || type.startsWith(u"video/") || type == u"application/pdf")
        return true;
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    return mime.inherits(QStringLiteral("application/pdf"));
}

} // namespace Vorel
