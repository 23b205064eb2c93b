#pragma once

#include "browser/SelectionKinds.h"
#include "model/FileItem.h"
#include "operations/TransferPlan.h"
#include "views/PreviewColumn.h"

#include <QList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;

namespace Vorel {

class Settings;
class FolderSizeCalculator;
class ThumbnailCache;

// What the panes ask of the application shell: the recent folders and the
// context menus.
class ShellServices
{
public:
    virtual ~ShellServices() = default;
    virtual void addRecentFolder(const QUrl &folder) = 0;
    // `kinds`: what the window gathered of `items`; none while a large selection is
    // still being gathered.
    virtual void buildItemsMenu(QMenu &menu,
                                const QList<FileItem> &items,
                                const std::optional<SelectionKinds> &kinds,
                                bool hasTwoPanes) = 0;
    virtual void buildBackgroundMenu(QMenu &menu) = 0;
};

// What the panes ask of the file operations.
class FileOperations
{
public:
    virtual ~FileOperations() = default;
    // Renames within the item's folder in the background, never over another item;
    // reports any failure to the user itself. `done` gets the new URL, or none when
    // nothing was renamed, on the main thread and only while `window` is there.
    using Renamed = std::function<void(const std::optional<QUrl> &renamed)>;
    virtual void
    renameItem(const FileItem &item, const QString &newName, QWidget *window, Renamed done) = 0;
    // Queues a copy or move of `sources` into `folder`, planned in the background; false
    // when it could not be handed to a queue.
    // `window` is a widget of the browser window that asked: its errors and its undo
    // go there.
    virtual bool transferIntoFolder(const QList<QUrl> &sources,
                                    const QUrl &folder,
                                    TransferKind kind,
                                    QWidget *window) = 0;
    // A directory (links followed).
    virtual bool isRealFolder(const QUrl &url) = 0;
};

// What the panes ask of the viewer window.
class ViewerServices
{
public:
    virtual ~ViewerServices() = default;
    // Whether the built-in viewer shows this file.
    virtual bool hasViewerKind(const FileItem &item) = 0;
    // Opens a viewer window on `item`, stepping through those of `items` it can show.
    virtual void openViewer(const FileItem &item, const QList<FileItem> &items) = 0;
};

// The least each neighbour does until its own subsystem exists: recent folders
// kept in the settings and no menu commands; renames done in place with
// renameat2(RENAME_NOREPLACE); transfers handed to the browser window that holds
// the asking widget (refused with a beep outside one); files opened in their
// default application; an empty preview column.
class BasicShellServices final : public ShellServices
{
public:
    explicit BasicShellServices(Settings &settings)
        : m_settings(settings)
    {
    }
    void addRecentFolder(const QUrl &folder) override;
    void buildItemsMenu(QMenu &,
                        const QList<FileItem> &,
                        const std::optional<SelectionKinds> &,
                        bool) override
    {
    }
    void buildBackgroundMenu(QMenu &) override {}

private:
    Settings &m_settings;
};

class BasicFileOperations final : public FileOperations
{
public:
    void renameItem(const FileItem &item,
                    const QString &newName,
                    QWidget *window,
                    Renamed done) override;
    bool transferIntoFolder(const QList<QUrl> &sources,
                            const QUrl &folder,
                            TransferKind kind,
                            QWidget *window) override;
    bool isRealFolder(const QUrl &url) override;
};

class BasicViewerServices final : public ViewerServices
{
public:
    bool hasViewerKind(const FileItem &) override { return false; }
    void openViewer(const FileItem &item, const QList<FileItem> &) override;
};

class EmptyPreviewColumn final : public PreviewColumn
{
public:
    explicit EmptyPreviewColumn(QWidget *parent = nullptr);
    QWidget *widget() override { return m_widget; }
    void showPreview(const QList<FileItem> &, const QUrl &) override {}
    void clearPreview() override {}

private:
    QWidget *m_widget;
};

// The services a pane is built with. Shared services belong to the app object;
// tests build their own.
struct PaneServices
{
    Settings *settings = nullptr; // required
    ShellServices *shell = nullptr;
    FileOperations *fileOperations = nullptr;
    ViewerServices *viewer = nullptr;
    ThumbnailCache *thumbnails = nullptr;        // none: icons only
    FolderSizeCalculator *folderSizes = nullptr; // none: folder sizes are never computed
};

} // namespace Vorel
