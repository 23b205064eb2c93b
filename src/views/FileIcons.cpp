#include "views/FileIcons.h"

#include "platform/IoExecutor.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <atomic>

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

// What the icons drawn for the first time may take of one turn of the event loop, and
// the pause before the icons left waiting are drawn: input and the other events of the
// loop come first.
constexpr qint64 newIconsBudgetMs = 2;
constexpr int newIconsPauseMs = 10;

struct NewIconsTurn
{
    QSet<QString> drawn; // icon key and pixel size
    bool isOpen = false;
    QElapsedTimer clock;
    QList<QPointer<QWidget>> waiting;
};

NewIconsTurn &newIconsTurn()
{
    static NewIconsTurn turn;
    return turn;
}

} // namespace

void paintItemIcon(QPainter &painter, const QRect &rect, const FileItem &item)
{
    QPaintDevice *device = painter.device();
    const qreal scale = device != nullptr ? device->devicePixelRatioF() : 1.0;
    const QString type = iconType(item);
    const QString key = iconKey(item, type);
    const QString sizedKey = key + u'@' + QString::number(int(rect.width() * scale));
    NewIconsTurn &turn = newIconsTurn();
    if (turn.drawn.contains(sizedKey)) {
        iconFor(item, type, key).paint(&painter, rect);
        return;
    }
    if (device == nullptr || device->devType() != QInternal::Widget) {
        iconFor(item, type, key).paint(&painter, rect);
        turn.drawn.insert(sizedKey);
        return;
    }
    if (!turn.isOpen) {
        turn.isOpen = true;
        turn.clock.start();
        // After this paint and what the loop has waiting: the next turn has a budget of
        // its own, and what waited is painted again.
        QTimer::singleShot(newIconsPauseMs, qApp, [] {
            NewIconsTurn &ended = newIconsTurn();
            ended.isOpen = false;
            const QList<QPointer<QWidget>> waiting = std::exchange(ended.waiting, {});
            for (const QPointer<QWidget> &widget : waiting) {
                if (widget)
                    widget->update();
            }
        });
    }
    if (turn.clock.elapsed() < newIconsBudgetMs) {
        iconFor(item, type, key).paint(&painter, rect);
        turn.drawn.insert(sizedKey);
        return;
    }
    auto *widget = static_cast<QWidget *>(device);
    if (!turn.waiting.contains(widget))
        turn.waiting.append(widget);
}

void warmFileIcons()
{
    // Any lookup reads the theme and those it inherits; the generic page is one every
    // folder shows.
    (void)QIcon::fromTheme(QStringLiteral("text-x-generic")).isNull();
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
    if (!type.isEmpty()) {
        const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
        if (mime.isValid()) {
            icon = QIcon::fromTheme(mime.iconName());
            if (icon.isNull())
                icon = QIcon::fromTheme(mime.genericIconName());
        }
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
