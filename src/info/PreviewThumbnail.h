#pragma once

#include "model/FileItem.h"

#include <QImage>
#include <QLabel>
#include <QList>

class QTimer;

namespace Vorel {

class ThumbnailCache;

// The Preview section's picture: an animated image of two or more frames plays;
// anything else shows its icon at once and its thumbnail when one arrives.
// Frames are decoded off the main thread.
class PreviewThumbnail final : public QLabel
{
    Q_OBJECT
public:
    PreviewThumbnail(const FileItem &item, ThumbnailCache *thumbnails, QWidget *parent = nullptr);

    bool isPlaying() const { return m_frames.size() >= 2; }
    bool hasThumbnail() const { return m_hasThumbnail; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showImage(const QImage &image);
    void requestThumbnail();
    void nextFrame();

    FileItem m_item;
    ThumbnailCache *m_thumbnails;
    QImage m_image;
    QList<QImage> m_frames;
    QList<int> m_delays;
    int m_frame = 0;
    QTimer *m_timer = nullptr;
    bool m_hasThumbnail = false;
};

} // namespace Vorel
