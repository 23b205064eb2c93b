#pragma once

#include <QLabel>

namespace Vorel {

// The text a pane shows in place of rows ("Folder is empty", a read failure), over
// the folder view and the size of its container, never taking a click.
class PanePlaceholder final : public QLabel
{
    Q_OBJECT
public:
    // Covers `container`, following its size.
    explicit PanePlaceholder(QWidget *container);

    // Shows `text` over the view; empty text hides it.
    void showText(const QString &text);
    // The text on show; empty while hidden.
    QString shownText() const { return isHidden() ? QString() : text(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace Vorel
