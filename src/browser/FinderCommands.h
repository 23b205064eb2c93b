#pragma once

#include "browser/CommandResponder.h"

#include <QObject>

namespace Vorel {

class BrowserWindowController;

// The browser window's commands that act on files directly: Make Alias, Show Original,
// New Folder with Selection, Uncompress, the image commands (rotate, convert, combine
// into a PDF, desktop picture) and Get Info. The work runs in the operations, off the
// main thread; this object shows their failures on the window and selects what they
// made. One per window, owned by it.
class FinderCommands final : public QObject, public CommandResponder
{
    Q_OBJECT
public:
    explicit FinderCommands(BrowserWindowController &window);

    bool respondsTo(const QString &action) const override;
    void validate(QAction &item) override;
    void perform(const QString &action, const QVariant &argument) override;

private:
    void showOriginal();
    void newFolderWithSelection();
    void setDesktopPicture();

    BrowserWindowController &m_window;
};

} // namespace Vorel
