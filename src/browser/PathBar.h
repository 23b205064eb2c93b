#pragma once

#include <QUrl>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace Vorel {

// The footer's path: one flat button per folder from the root down; when the
// row is too narrow the leading folders give way to "…", so the folders nearest
// the shown one stay visible.
class PathBar final : public QWidget
{
    Q_OBJECT
public:
    explicit PathBar(QWidget *parent = nullptr);

    void setUrl(const QUrl &folder);
    // Shows a place that is no folder (the Trash): its name alone, leading nowhere.
    void showPlace(const QString &name);
    // The texts of the components shown, first to last.
    QStringList componentTexts() const;
    QUrl url() const { return m_url; }
    // The folder of each button, root first.
    QList<QUrl> componentUrls() const { return m_urls; }
    QList<QToolButton *> buttons() const { return m_buttons; }
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void componentClicked(const QUrl &folder);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void fitToWidth();
    QToolButton *addButton(const QString &text, const QString &spoken, qsizetype at);
    // The bar is one stop of Tab (the window's order holds the bar, not its buttons):
    // focus given to it goes to the button that last had it, at first the shown
    // folder's; the arrows move among the buttons.
    void makeTabStop(QToolButton *button);

    QUrl m_url;
    QList<QUrl> m_urls;
    QList<QToolButton *> m_buttons;
    QToolButton *m_tabStop = nullptr;
    QLabel *m_ellipsis;
    QHBoxLayout *m_layout;
};

} // namespace Vorel
