#pragma once

#include "platform/IoExecutor.h"

#include <QUrl>
#include <QWidget>

class QFrame;
class QLabel;
class QSlider;
class QGraphicsOpacityEffect;

namespace Vorel {

class PathBar;

// The bar at the bottom of every pane: the folder's path, and a status row with
// the status text and the icon-size slider. Passive: the pane sets what it
// shows; clicks and slider moves come back as signals.
class PaneFooterView final : public QWidget
{
    Q_OBJECT
public:
    explicit PaneFooterView(QWidget *parent = nullptr);

    // Shows the path row and the status row; a line between them only when both show.
    void setFooterRowsVisible(bool showPath, bool showStatus);
    bool isPathRowVisible() const;
    bool isStatusRowVisible() const;
    bool isMiddleSeparatorVisible() const;

    void setPath(const QUrl &folder);
    QUrl path() const;
    PathBar *pathBar() const { return m_pathBar; }

    void setStatusText(const QString &text);
    QString statusText() const;

    void setSliderRange(int minimum, int maximum);
    void setSliderValue(double value);
    QSlider *slider() const { return m_slider; }

    // The inactive pane's path is drawn at 0.55 opacity; the status row is not dimmed.
    void setActive(bool active);
    bool isActive() const { return m_isActive; }
    double pathOpacity() const;

Q_SIGNALS:
    void navigateRequested(const QUrl &folder);
    // A whole number of points.
    void iconSizeChanged(double size);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void drawPhotoImages();

    PathBar *m_pathBar;
    QLabel *m_statusLabel;
    QSlider *m_slider;
    QFrame *m_separator;
    QFrame *m_pathSeparator;
    QWidget *m_pathRow;
    QWidget *m_statusRow;
    QGraphicsOpacityEffect *m_pathOpacity;
    QLabel *m_smallPhoto;
    QLabel *m_largePhoto;
    IoExecutor::Request m_photoRequest;
    qreal m_photoScale = 0;
    bool m_isActive = true;
};

} // namespace Vorel
