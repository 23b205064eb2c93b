/*
 * Shows a file's picture in a fixed-height label, starting with the icon so that something is
 * visible before slower work ends. The constructor then takes one of two paths: a plain thumbnail
 * request, or a background read that ends in a player widget or falls back to that request.
 * Pictures go through showImage, which keeps the unscaled source so that each resize can fit it
 * again.
 */
#include "info/PreviewThumbnail.h"

#include "guimodel/ThumbnailCache.h"
#include "media/AnimatedImage.h"
#include "platform/IoExecutor.h"
#include "views/FileIcons.h"

#include <QVBoxLayout>

namespace Vorel {

namespace {

constexpr int PreviewHeight = 200;

} // namespace

PreviewThumbnail::PreviewThumbnail(const FileItem &item,
                                   ThumbnailCache *thumbnails,
                                   AnimationPlayerMaker makePlayer,
                                   QWidget *parent)
    : QLabel(parent)
    , m_item(item)
    , m_thumbnails(thumbnails)
{
    setAlignment(Qt::AlignCenter);
    setMinimumHeight(PreviewHeight);
    setMaximumHeight(PreviewHeight);
    // With the width ignored, a wide pixmap cannot make the layout grow.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    const QIcon icon = iconForItem(item);
    showImage(icon.pixmap(QSize(128, 128), devicePixelRatioF()).toImage());

    if (!makePlayer || !isAnimatableImage(item)) {
        requestThumbnail();
        return;
    }
    const QUrl url = item.url();
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &) -> std::shared_ptr<const AnimatedImage> {
            std::shared_ptr<const AnimatedImage> image = AnimatedImage::open(url);
            if (!image || image->frameCount() < 2)
                return nullptr;
            return image;
        },
        [this, makePlayer = std::move(makePlayer)](std::shared_ptr<const AnimatedImage> animation) {
            // Null stands for both a failed open and a single frame.
            if (!animation) {
                requestThumbnail();
                return;
            }
            // The full player without its strip, in place of the icon.
            m_player = makePlayer(std::move(animation), this);
            auto *box = new QVBoxLayout(this);
            box->setContentsMargins(4, 4, 4, 4);
            box->addWidget(m_player);
            // With the kept image empty, a later resize returns early in showImage and paints
            // nothing behind the player.
            m_image = QImage();
            setPixmap(QPixmap());
            m_player->show();
        });
}

void PreviewThumbnail::requestThumbnail()
{
    if (!m_thumbnails)
        return;
    m_thumbnails->requestThumbnail(m_item, 256, 2.0, this, [this](const QImage &image) {
        m_hasThumbnail = true;
        showImage(image);
    });
}

void PreviewThumbnail::showImage(const QImage &image)
{
    m_image = image;
    if (image.isNull())
        return;
    const qreal scale = devicePixelRatioF();
    // The box is in device pixels: a width of 300 at scale 2 gives 584 by 384. An image that fits
    // is never enlarged.
    const QSize box = QSize(std::max(1, width() - 8), PreviewHeight - 8) * scale;
    QImage fitted = image.size().boundedTo(box) == image.size() && image.height() <= box.height()
                        ? image
                        : image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(fitted);
    pixmap.setDevicePixelRatio(std::max(scale, image.devicePixelRatio()));
    setPixmap(pixmap);
}

void PreviewThumbnail::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showImage(m_image);
}

} // namespace Vorel
