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

private:
    void fitToWidth();

    QUrl m_url;
    QList<QUrl> m_urls;
    QList<QToolButton *> m_buttons;
    QLabel *m_ellipsis;
    QHBoxLayout *m_layout;
};

} // namespace Vorel
