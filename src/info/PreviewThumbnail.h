#pragma once

#include "model/FileItem.h"
#include "viewerui/AnimationPlayerView.h"

#include <QImage>
#include <QLabel>
#include <QList>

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

    bool isPlaying() const { return m_player && m_player->isPlaying(); }
    // The player of an animation of two frames or more, once the file has been read.
    AnimationPlayerView *player() const { return m_player; }
    bool hasThumbnail() const { return m_hasThumbnail; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showImage(const QImage &image);
    void requestThumbnail();

    FileItem m_item;
    ThumbnailCache *m_thumbnails;
    QImage m_image;
    AnimationPlayerView *m_player = nullptr;
    bool m_hasThumbnail = false;
};

} // namespace Vorel
