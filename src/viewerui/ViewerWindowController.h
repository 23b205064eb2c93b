#pragma once

#include "guimodel/CommandChain.h"
#include "guimodel/CommandResponder.h"
#include "guimodel/CommandTable.h"
#include "model/FileItem.h"
#include "platform/IoExecutor.h"
#include "viewer/ViewerKind.h"
#include "viewerui/ViewerFactory.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <functional>

class QAction;
class QLabel;
class QMenu;
#include <QMessageBox>
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace Vorel {

class EditableViewer;
class Settings;
class ZoomableViewer;

// Opens a browser window on a folder and selects items in it once its listing
// arrives. The application provides it, so the viewer never depends on the browser.
class FolderRevealer
{
public:
    virtual ~FolderRevealer() = default;
    virtual void revealInNewBrowserWindow(const QUrl &folder, const QSet<QUrl> &items) = 0;
};

// What the viewer window uses of its neighbours. A command whose service is missing
// stays disabled.
struct ViewerWindowServices
{
    Settings *settings = nullptr; // the window's saved frame; none: not saved
    ThumbnailCache *thumbnails = nullptr;
    FolderRevealer *revealer = nullptr;
    std::function<void(const QList<QUrl> &)> showGetInfo;
    // Rotates the files a quarter turn; `finished` runs on the main thread once the
    // files have been written, with false when it failed (the error already shown on
    // `window`).
    std::function<void(const QList<QUrl> &urls,
                       bool clockwise,
                       QWidget *window,
                       std::function<void(bool)> finished)>
        rotateImages;
    // Fills the share menu with the commands for these files.
    std::function<void(QMenu &, const QList<QUrl> &)> buildShareMenu;
    // Makes the view for an item in place of the built-in factory (views that another
    // part of the program supplies); none: `makeViewer`.
    std::function<QWidget *(const FileItem &, ViewerKind, QWidget *parent)> makeViewer;
    // Runs on every new window before it is shown: the application's menus.
    std::function<void(class ViewerWindowController &)> windowSetup;
};

// Which of the pane's items a viewer window steps through: those with a kind, in the
// pane's order, or the opened item alone when the pane did not list it.
struct ViewableItems
{
    QList<FileItem> items;
    QList<ViewerKind> kinds;
    int index = 0;
};
ViewableItems selectViewableItems(const FileItem &item,
                                  std::optional<ViewerKind> itemKind,
                                  const QList<FileItem> &items,
                                  const QList<std::optional<ViewerKind>> &kinds);

// One file at a time in the view its kind calls for, stepping through the folder's
// viewable files with wrap-around. It guards unsaved edits before stepping, closing
// and quitting. Lives until its window closes.
class ViewerWindowController final : public QMainWindow, public CommandResponder
{
    Q_OBJECT
public:
    static void setServices(const ViewerWindowServices &services);
    static const ViewerWindowServices &services();

    // Classifies `items` off the main thread, then opens a new window on `item`;
    // `opened` (if given) gets the window.
    static void openViewer(const FileItem &item,
                           const QList<FileItem> &items,
                           std::function<void(ViewerWindowController *)> opened = {});
    // The open viewer windows, in the order they were opened.
    static QList<ViewerWindowController *> openViewerWindows();
    // Asks every window with unsaved edits in turn, bringing each to the front;
    // `completion` gets false when one was cancelled or its save failed.
    static void confirmQuit(std::function<void(bool)> completion);

    // `items` non-empty with a kind each; built and showing items[index], not yet on screen.
    ViewerWindowController(const QList<FileItem> &items,
                           const QList<ViewerKind> &kinds,
                           int index,
                           QWidget *parent = nullptr);
    ~ViewerWindowController() override;

    const QList<FileItem> &items() const { return m_items; }
    int index() const { return m_index; }
    QWidget *current() const { return m_current; }
    std::optional<ViewerKind> currentKind() const;
    QToolBar *toolbar() const { return m_toolbar; }
    QWidget *container() const { return m_container; }
    // The toolbar's buttons by identifier: "viewer.previous", "viewer.next",
    // "viewer.zoomOut", "viewer.zoomIn", "viewer.rotate", "viewer.share",
    // "viewer.info", "viewer.openIn".
    QToolButton *toolbarButton(const QString &identifier) const;
    // The window's own commands by name ("saveDocument", "showNext", ...).
    QAction *command(const QString &name) const;

    // Commands of the main menu answered by this window, by action name, first to
    // last: the Edit menu's text commands while a text field of the window has the
    // focus, then the window's own. The window's menu asks this chain first.
    const CommandChain &commandChain() const { return m_chain; }

    // CommandResponder: the chain above.
    bool respondsTo(const QString &action) const override;
    void validate(QAction &item) override;
    void perform(const QString &action, const QVariant &argument) override;
    // Enables the window's commands and toolbar from the shown item.
    void updateActions();

    void showPrevious();
    void showNext();
    void zoomIn();
    void zoomOut();
    void actualSize();
    void fitToWindow();
    void rotateImage();
    void openInDefaultApp();
    void showInFiles();
    void getInfo();
    void saveDocument();
    void revertDocumentToSaved();
    void focusFilter();

    // Saves the shown view's edits; `continuation` (if any) gets whether the file may
    // be left once the write has answered: true also when there was nothing to save,
    // false when it failed (the error is then shown on the window) or the user called
    // it off. Asked while a save is under way, no second write starts beside it: one
    // more follows when the content changed meanwhile.
    void saveCurrentDocument(std::function<void(bool)> continuation = {});
    // A save has been started and has not answered yet.
    bool isSaving() const { return m_saveInFlight; }
    void revertCurrentDocument();
    // Asks about unsaved edits, then walks the other windows (see confirmQuit).
    void confirmUnsavedChanges(std::function<void(bool)> completion);
    // Asks before moving when there are edits, then moves with wrap-around.
    void stepItem(int step);
    bool hasUnsavedChanges() const;
    // The prompt on screen, if any.
    QMessageBox *unsavedChangesAlert() const
    {
        return m_alert && m_alert->isVisible() ? m_alert.data() : nullptr;
    }
    QString defaultAppName() const { return m_defaultAppName; }

Q_SIGNALS:
    // A command did not apply; the window beeped.
    void beeped();
    // A new item's view is in place.
    void itemShown();
    // The shown document gained or lost unsaved edits, so Save and Revert change.
    void editedStateChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The text field of this window that has the keyboard focus; none when another
    // kind of control has it.
    QWidget *focusedText() const;
    void setupToolbar();
    void showCurrentItem();
    void moveIndex(int step);
    void refreshCurrentItem(std::function<void()> then = {});
    void cascadeWindow();
    void beep();
    void zoomCurrent(bool in);
    // What the zoom commands act on; none for a view that does not zoom.
    ZoomableViewer *zoomTarget() const;
    EditableViewer *editableViewer() const;
    void updateEditedMark();
    void updateTitle();
    // The file at `from` is at `to` now: the title and the item follow it.
    void followRename(const QUrl &from, const QUrl &to);
    void askAboutUnsavedChanges(std::function<void(bool)> continuation);
    void saveAnswered(const Result<void> &saved);
    // Runs `then` with true at once when no save is under way, else with the save's
    // result once it answers: nothing moves, closes or quits before that.
    void whenSaveAnswered(std::function<void(bool)> then);
    void closeAfterConfirming();
    bool handleViewerKey(QKeyEvent *event);
    void lookUpDefaultApp();
    void addCommands();

    QList<FileItem> m_items;
    QList<ViewerKind> m_kinds;
    int m_index = 0;
    QWidget *m_container;
    QVBoxLayout *m_containerLayout;
    QLabel *m_cannotShow;
    QPointer<QWidget> m_current;
    QToolBar *m_toolbar;
    QHash<QString, QToolButton *> m_buttons;
    // The window's commands that are actions of their own too, with a title and an
    // enabled state kept by updateActions().
    QHash<QString, QAction *> m_commands;
    CommandTable m_textCommands;
    CommandTable m_ownCommands;
    CommandChain m_chain;
    QMenu *m_shareMenu;
    QPointer<QMessageBox> m_alert;
    QString m_defaultAppName;
    IoExecutor::Request m_appLookup;
    bool m_closeConfirmed = false;
    bool m_saveInFlight = false;
    bool m_saveAgain = false;
    QList<std::function<void(bool)>> m_saveWaiters;
    bool m_isClosed = false;
};

} // namespace Vorel
