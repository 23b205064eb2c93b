#pragma once

#include "desktop/Volumes.h"
#include "guimodel/CommandTable.h"

#include <QObject>
#include <QUrl>

namespace Vorel {

class BrowserWindowController;
class CommandChain;

// The browser window's commands that act on files directly: Make Alias, Show Original,
// New Folder with Selection, Uncompress, the image commands (rotate, convert, combine
// into a PDF, desktop picture). The work runs in the operations, off the
// main thread; this object shows their failures on the window and selects what they
// made. One per window, owned by it.
class FinderCommands final : public QObject
{
    Q_OBJECT
public:
    explicit FinderCommands(BrowserWindowController &window);

    // Adds this object's commands to the window's chain; they act only while the
    // window has an active pane.
    void appendTo(CommandChain &chain) const;

Q_SIGNALS:
    // A command found nothing to act on and the system beeped.
    void beeped();

private:
    void makeAliasOfSelection();
    void uncompressSelection();
    void rotateSelection(bool clockwise);
    // `type`: the content type to convert to.
    void convertSelection(const QVariant &type);
    void combineSelectionIntoPDF();
    void showPackageContents();
    void eject();
    void openWithOther();
    void beep();
    QList<Volume> mountTable() const;
    void showOriginal();
    void newFolderWithSelection();
    void setDesktopPicture();

    BrowserWindowController &m_window;
    CommandTable m_commands;
};

// Sends every pane of every browser window showing a folder on the volume mounted at
// `mount` to the home folder, ending its listing and watch: one left there keeps the
// volume busy and its unmount fails.
void movePanesOffVolume(const QUrl &mount);

} // namespace Vorel
