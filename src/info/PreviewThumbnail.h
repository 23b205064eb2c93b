#pragma once

#include "model/FileItem.h"

#include <QImage>
#include <QLabel>
#include <QList>
#include <functional>
#include <memory>

namespace Vorel {

class AnimatedImage;
class ThumbnailCache;

// Makes the player an animation plays in, without a frame strip. The viewer's player
// lives above this library, so the application hands it down.
using AnimationPlayerMaker =
    std::function<QWidget *(std::shared_ptr<const AnimatedImage> animation, QWidget *parent)>;

// The Preview section's picture: an animated image of two or more frames plays;
// anything else, or any image when no player maker is given, shows its icon at once
// and its thumbnail when one arrives. Frames are decoded off the main thread.
class PreviewThumbnail final : public QLabel
{
    Q_OBJECT
public:
    PreviewThumbnail(const FileItem &item,
                     ThumbnailCache *thumbnails,
                     AnimationPlayerMaker makePlayer,
                     QWidget *parent = nullptr);

    // The player of an animation of two frames or more, once the file has been read.
    QWidget *player() const { return m_player; }
    bool hasThumbnail() const { return m_hasThumbnail; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showImage(const QImage &image);
    void requestThumbnail();

    FileItem m_item;
    ThumbnailCache *m_thumbnails;
    QImage m_image;
    QWidget *m_player = nullptr;
    bool m_hasThumbnail = false;
};

} // namespace Vorel
