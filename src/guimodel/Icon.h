#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QString>
#include <array>
#include <optional>

namespace Vorel {

// Every command and place image of the program, so that the toolbars, menus, sidebar and
// viewer show the same image for the same command.
enum class Icon
{
    NewWindow,
    NewFolder,
    NewFile,
    NewTab,
    Open,
    OpenWith,
    Close,
    GetInfo,
    CheckForUpdates,
    Rename,
    Compress,
    Duplicate,
    MakeAlias,
    QuickLook,
    PlayAnimation,
    Share,
    AddToSidebar,
    Trash,
    Eject,
    Tag,
    Find,
    QuickOpen,
    PackageContents,
    Terminal,
    Editor,
    Settings,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    CopyPath,
    Icons,
    List,
    Columns,
    Gallery,
    Sort,
    Sidebar,
    Preview,
    DualPane,
    Sync,
    CustomizeToolbar,
    HiddenFiles,
    Actions,
    Back,
    Forward,
    EnclosingFolder,
    Recents,
    Documents,
    Desktop,
    Downloads,
    Home,
    Library,
    Computer,
    Network,
    ICloud,
    Utilities,
    Pictures,
    Movies,
    Music,
    Folder,
    InternalDrive,
    ExternalDrive,
    GoToFolder,
    ConnectToServer,
    Server,
    Applications,
    AirDrop,
    RotateLeft,
    RotateRight,
    CreatePDF,
    ConvertImage,
    DesktopPicture,
};

inline constexpr int iconCount = static_cast<int>(Icon::DesktopPicture) + 1;

// Every case, in declaration order.
extern const std::array<Icon, iconCount> allIcons;

// The case's raw value, the name of its image ("plus.square", "SidebarAirDrop"). It is the
// case's identity wherever one is stored or compared, and the name of its bundled image.
QString iconSymbolName(Icon icon);

// Exactly the 74 raw values, case-sensitive; any other text gives none.
std::optional<Icon> iconFromRawValue(const QString &raw);

// The freedesktop icon name the desktop's icon theme is asked for ("window-new").
QString iconThemeName(Icon icon);

// The image for `icon`: the icon theme's own image when the theme has one, in its
// "-symbolic" form first, else the image bundled with the program. A new QIcon on every call,
// nothing cached. Its pixmaps are null only when Qt's SVG plugins are not installed.
QIcon iconImage(Icon icon);

// The bundled image alone, whatever the theme has; what `iconImage` falls back to.
QIcon bundledIconImage(Icon icon);

// The bundled symbol of `icon`, fitted into a square of `size` device-independent
// pixels at `scale` and drawn in `colour` alone. It makes no QIcon, so a worker may
// draw it.
QImage tintedSymbolImage(Icon icon, int size, qreal scale, const QColor &colour);

inline size_t qHash(Icon icon, size_t seed = 0) { return qHash(iconSymbolName(icon), seed); }

} // namespace Vorel
