/*
 * Turns an Icon case into its names and its image. One constexpr table holds both names of each
 * case, and its row order matches the enum, so a case is looked up by index; the reverse lookup
 * goes through a hash built on first use. iconImage() tries the theme's symbolic image, then the
 * theme's plain one, then the SVG compiled into the program. tintedSymbolImage() goes round QIcon
 * and draws that SVG straight into a QImage.
 */
#include "guimodel/Icon.h"

#include "guimodel/SymbolIconEngine.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <mutex>

// The resource initialiser has to be called outside any namespace, and explicitly: the
// library is static, so nothing else would pull the compiled resource object into the program.
static void initSymbolResources() { Q_INIT_RESOURCE(symbols); }

namespace Vorel {

namespace {

// One row of iconTable: plain UTF-16 literals, so that the table can be constexpr and checked
// while compiling.
struct IconNames
{
    Icon icon;
    // Also the file name of the bundled SVG. Two rows with the same text would make
    // iconFromRawValue() lose the earlier one.
    const char16_t *rawValue;
    // A standard freedesktop icon name where one fits the command, otherwise the name the
    // common themes use for it.
    const char16_t *themeName;
};

// In declaration order, so a case indexes its own row.
constexpr IconNames iconTable[] = {
    {Icon::NewWindow, u"plus.square", u"window-new"},
    {Icon::NewFolder, u"folder.badge.plus", u"folder-new"},
    {Icon::NewFile, u"doc.badge.plus", u"document-new"},
    {Icon::NewTab, u"plus.square.on.square", u"tab-new"},
    {Icon::Open, u"arrow.up.forward.square", u"document-open"},
    {Icon::OpenWith, u"arrow.up.forward.app", u"system-run"},
    {Icon::Close, u"xmark", u"window-close"},
    {Icon::GetInfo, u"info.circle", u"document-properties"},
    {Icon::CheckForUpdates, u"arrow.triangle.2.circlepath", u"system-software-update"},
    {Icon::Rename, u"pencil", u"edit-rename"},
    {Icon::Compress, u"doc.zipper", u"archive-insert"},
    {Icon::Duplicate, u"square.on.square", u"edit-duplicate"},
    {Icon::MakeAlias, u"arrowshape.turn.up.right", u"emblem-symbolic-link"},
    {Icon::QuickLook, u"eye", u"view-preview"},
    {Icon::PlayAnimation, u"play.circle", u"media-playback-start"},
    {Icon::Share, u"square.and.arrow.up", u"document-send"},
    {Icon::AddToSidebar, u"star", u"bookmark-new"},
    {Icon::Trash, u"trash", u"user-trash"},
    {Icon::Eject, u"eject", u"media-eject"},
    {Icon::Tag, u"tag", u"tag"},
    {Icon::Find, u"magnifyingglass", u"edit-find"},
    {Icon::QuickOpen, u"command", u"quickopen"},
    {Icon::PackageContents, u"shippingbox", u"package-x-generic"},
    {Icon::Terminal, u"terminal", u"utilities-terminal"},
    {Icon::Editor, u"chevron.left.forwardslash.chevron.right", u"accessories-text-editor"},
    {Icon::Settings, u"gearshape", u"preferences-system"},
    {Icon::Undo, u"arrow.uturn.backward", u"edit-undo"},
    {Icon::Redo, u"arrow.uturn.forward", u"edit-redo"},
    {Icon::Cut, u"scissors", u"edit-cut"},
    {Icon::Copy, u"doc.on.doc", u"edit-copy"},
    {Icon::Paste, u"doc.on.clipboard", u"edit-paste"},
    {Icon::SelectAll, u"character.textbox", u"edit-select-all"},
    {Icon::CopyPath, u"link", u"edit-copy-path"},
    {Icon::Icons, u"square.grid.2x2", u"view-grid"},
    {Icon::List, u"list.bullet", u"view-list"},
    {Icon::Columns, u"rectangle.split.3x1", u"view-file-columns"},
    {Icon::Gallery, u"squares.below.rectangle", u"view-gallery"},
    {Icon::Sort, u"arrow.up.arrow.down", u"view-sort"},
    {Icon::Sidebar, u"sidebar.left", u"sidebar-show"},
    {Icon::Preview, u"sidebar.right", u"sidebar-show-right"},
    {Icon::DualPane, u"rectangle.split.2x1", u"view-dual"},
    {Icon::Sync, u"arrow.triangle.2.circlepath.circle", u"emblem-synchronizing"},
    {Icon::CustomizeToolbar, u"wrench.adjustable", u"configure-toolbars"},
    {Icon::HiddenFiles, u"eye.slash", u"view-hidden"},
    {Icon::Actions, u"ellipsis", u"view-more-horizontal"},
    {Icon::Back, u"chevron.left", u"go-previous"},
    {Icon::Forward, u"chevron.right", u"go-next"},
    {Icon::EnclosingFolder, u"arrow.up.square", u"go-up"},
    {Icon::Recents, u"clock", u"document-open-recent"},
    {Icon::Documents, u"doc", u"folder-documents"},
    {Icon::Desktop, u"menubar.dock.rectangle", u"user-desktop"},
    {Icon::Downloads, u"arrow.down.circle", u"folder-download"},
    {Icon::Home, u"house", u"user-home"},
    {Icon::Library, u"building.columns", u"folder-library"},
    {Icon::Computer, u"laptopcomputer", u"computer"},
    {Icon::Network, u"network", u"network-workgroup"},
    {Icon::ICloud, u"icloud", u"folder-cloud"},
    {Icon::Utilities, u"wrench.and.screwdriver", u"applications-utilities"},
    {Icon::Pictures, u"photo", u"folder-pictures"},
    {Icon::Movies, u"film", u"folder-videos"},
    {Icon::Music, u"music.note", u"folder-music"},
    {Icon::Folder, u"folder", u"folder"},
    {Icon::InternalDrive, u"internaldrive", u"drive-harddisk"},
    {Icon::ExternalDrive, u"externaldrive", u"drive-removable-media"},
    {Icon::GoToFolder, u"arrow.right.square", u"go-jump"},
    {Icon::ConnectToServer, u"display", u"network-connect"},
    {Icon::Server, u"server.rack", u"network-server"},
    {Icon::Applications, u"SidebarApplicationsFolder", u"view-app-grid"},
    {Icon::AirDrop, u"SidebarAirDrop", u"network-wireless"},
    {Icon::RotateLeft, u"rotate.left", u"object-rotate-left"},
    {Icon::RotateRight, u"rotate.right", u"object-rotate-right"},
    {Icon::CreatePDF, u"doc.richtext", u"application-pdf"},
    {Icon::ConvertImage, u"photo.on.rectangle.angled", u"image-x-generic"},
    {Icon::DesktopPicture, u"photo.on.rectangle", u"preferences-desktop-wallpaper"},
};

// A case added before DesktopPicture without a row stops the build here. iconCount is taken from
// DesktopPicture, so a case added after it needs iconCount changed as well.
static_assert(std::size(iconTable) == iconCount);

// Row i must hold the case of value i: NewWindow, value 0, in row 0, NewFolder in row 1. The count
// alone would not notice two rows exchanged, and namesOf() would then give one command the other's
// image.
constexpr bool tableFollowsDeclarationOrder()
{
    for (int i = 0; i < iconCount; ++i) {
        if (static_cast<int>(iconTable[i].icon) != i)
            return false;
    }
    return true;
}
static_assert(tableFollowsDeclarationOrder());

const IconNames &namesOf(Icon icon)
{
    // Only a value cast from outside the enum's cases can fail the check below. The assertion is
    // gone in release builds, so such a value must not reach here.
    const auto index = static_cast<size_t>(icon);
    Q_ASSERT(index < std::size(iconTable));
    return iconTable[index];
}

// Copies the cases out of the table, whose order is checked above, so allIcons needs no second
// list to be kept in step.
constexpr std::array<Icon, iconCount> makeAllIcons()
{
    std::array<Icon, iconCount> icons{};
    for (int i = 0; i < iconCount; ++i)
        icons[static_cast<size_t>(i)] = iconTable[i].icon;
    return icons;
}

QString bundledPath(Icon icon)
{
    // The resources have to be registered before the first path into them is opened. call_once
    // lets a worker in tintedSymbolImage() and the main thread arrive together: the later one
    // waits until the registration is done.
    static std::once_flag once;
    std::call_once(once, initSymbolResources);
    return QStringLiteral(":/symbols/%1.svg").arg(iconSymbolName(icon));
}

} // namespace

// Computed while compiling, so it is already filled when the static initialisers of other files
// run.
const std::array<Icon, iconCount> allIcons = makeAllIcons();

QString iconSymbolName(Icon icon) { return QString::fromUtf16(namesOf(icon).rawValue); }

std::optional<Icon> iconFromRawValue(const QString &raw)
{
    // Built on the first call and kept. The language makes concurrent first callers wait for a
    // local static, so no lock is needed.
    static const QHash<QString, Icon> byRawValue = [] {
        QHash<QString, Icon> map;
        for (const IconNames &names : iconTable)
            map.insert(QString::fromUtf16(names.rawValue), names.icon);
        return map;
    }();
    const auto it = byRawValue.constFind(raw);
    if (it == byRawValue.cend())
        return std::nullopt;
    return *it;
}

QString iconThemeName(Icon icon) { return QString::fromUtf16(namesOf(icon).themeName); }

// The bundled symbols are drawn in one ink, which the engine replaces with the palette's
// text colour.
QIcon bundledIconImage(Icon icon) { return QIcon(new SymbolIconEngine(QIcon(bundledPath(icon)))); }

QImage tintedSymbolImage(Icon icon, int size, qreal scale, const QColor &colour)
{
    // Size 16 at scale 1.5 gives 24 real pixels. A product that rounds to 0 still gives an image
    // of 1 by 1, since QPainter can't draw on a null one.
    const int pixels = qMax(1, qRound(size * scale));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. They must be clear for the margins and for the tint
    // below, which goes by their alpha.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(bundledPath(icon));
    // When the SVG can't be read, the caller gets a transparent image of the full size, not a null
    // one.
    if (renderer.isValid()) {
        // The symbol keeps its proportions: one of 20 by 10 in 24 pixels becomes 24 by 12, drawn
        // from y = 6.
        QSizeF drawn = renderer.defaultSize();
        drawn.scale(pixels, pixels, Qt::KeepAspectRatio);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF((pixels - drawn.width()) / 2,
                                                 (pixels - drawn.height()) / 2),
                                         drawn));
        // Keep the symbol's shape and coverage, in the one colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the fill by the alpha already there, so clear pixels stay clear and
        // smoothed edges stay smooth.
        painter.fillRect(image.rect(), colour);
    }
    // Set only after painting: on an image with a ratio QPainter works in device-independent
    // units, and the coordinates above are real pixels.
    image.setDevicePixelRatio(scale);
    return image;
}

QIcon iconImage(Icon icon)
{
    const QString name = iconThemeName(icon);
    // Current themes often draw commands only as monochrome "-symbolic" glyphs, which also
    // match the bundled images better than a theme's full-colour ones.
    // A theme's symbolic images are one-colour shapes meant to take the text colour, as
    // the bundled ones do; its full-colour images keep their own colours.
    const QString symbolic = name + QStringLiteral("-symbolic");
    if (QIcon::hasThemeIcon(symbolic))
        return QIcon(new SymbolIconEngine(QIcon::fromTheme(symbolic)));
    // Returned without SymbolIconEngine, which would paint the image over in the text colour.
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return bundledIconImage(icon);
}

} // namespace Vorel
