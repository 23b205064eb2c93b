#pragma once

#include "model/FileItem.h"

#include <QDialog>
#include <functional>

class QLineEdit;

namespace Vorel {

// Asks for a new name for one item, as a sheet on the browser window: "Rename “x”",
// the name in a field with its base name selected, Rename (default) and Cancel. It
// only collects text: no trimming, no checks.
class RenamePrompt final : public QDialog
{
    Q_OBJECT
public:
    RenamePrompt(const FileItem &item, QWidget *window);

    QLineEdit *nameField() const { return m_field; }

Q_SIGNALS:
    // Rename was pressed; the field's text, untrimmed.
    void renameRequested(const QString &name);

private:
    QLineEdit *m_field;
};

// Shows the prompt window-modally on `window` and returns at once; `onRename` runs
// later on the main thread, at most once, and never after Cancel or Escape. The
// prompt deletes itself when closed.
RenamePrompt *presentRenamePrompt(const FileItem &item,
                                  QWidget *window,
                                  std::function<void(const QString &)> onRename);

} // namespace Vorel
