#include "info/PreviewThumbnail.h"

#include "media/AnimatedImage.h"
#include "model/ThumbnailCache.h"
#include "platform/IoExecutor.h"
#include "views/FileIcons.h"

#include <QTimer>

namespace Vorel {

namespace {

constexpr int PreviewHeight = 200;
// Enough for any sensible animation; a huge one plays its first frames only.
constexpr qint64 MaxFrames = 300;

struct Animation
{
    QList<QImage> frames;
    QList<int> delays; // milliseconds
};

} // namespace

PreviewThumbnail::PreviewThumbnail(const FileItem &item,
                                   ThumbnailCache *thumbnails,
                                   QWidget *parent)
    : QLabel(parent)
    , m_item(item)
    , m_thumbnails(thumbnails)
{
    setAlignment(Qt::AlignCenter);
    setMinimumHeight(PreviewHeight);
    setMaximumHeight(PreviewHeight);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    const QIcon icon = iconForItem(item);
    showImage(icon.pixmap(QSize(128, 128), devicePixelRatioF()).toImage());

    if (!isAnimatableImage(item)) {
        requestThumbnail();
        return;
    }
    const QUrl url = item.url;
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &token) {
            Animation animation;
            std::shared_ptr<const AnimatedImage> image = AnimatedImage::open(url);
            if (!image || image->frameCount() < 2)
                return animation;
            FrameDecoder decoder(image);
            const qint64 count = std::min(image->frameCount(), MaxFrames);
            for (qint64 i = 0; i < count && !token.isCancelled(); ++i) {
                QImage frame = decoder.frameImage(i);
                if (frame.isNull())
                    break;
                if (frame.height() > PreviewHeight * 2)
                    frame = frame.scaledToHeight(PreviewHeight * 2, Qt::SmoothTransformation);
                animation.frames.append(frame);
                const double delay = i < image->delays().size() ? image->delays().at(i) : 0.1;
                animation.delays.append(std::max(20, int(delay * 1000)));
            }
            return animation;
        },
        [this](Animation animation) {
            if (animation.frames.size() < 2) {
                requestThumbnail();
                return;
            }
            m_frames = std::move(animation.frames);
            m_delays = std::move(animation.delays);
            m_timer = new QTimer(this);
            m_timer->setSingleShot(true);
            connect(m_timer, &QTimer::timeout, this, &PreviewThumbnail::nextFrame);
            m_frame = -1;
            nextFrame();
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

void PreviewThumbnail::nextFrame()
{
    m_frame = (m_frame + 1) % int(m_frames.size());
    showImage(m_frames.at(m_frame));
    m_timer->start(m_delays.at(m_frame));
}

void PreviewThumbnail::showImage(const QImage &image)
{
    m_image = image;
    if (image.isNull())
        return;
    const qreal scale = devicePixelRatioF();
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
