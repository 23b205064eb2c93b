#include "viewerui/ImagePreviewSlot.h"

#include "media/AnimatedImage.h"
#include "viewerui/AnimationPlayerView.h"
#include "viewerui/GenericPreview.h"
#include "views/PreviewBuilder.h"

#include <QVBoxLayout>
#include <memory>

namespace Vorel {

namespace {

// How many times a preview plays an animation through by itself.
constexpr int previewLoops = 3;

} // namespace

ImagePreviewSlot::ImagePreviewSlot(const FileItem &item,
                                   bool showsFrameStrip,
                                   ThumbnailCache *thumbnails,
                                   QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_showsFrameStrip(showsFrameStrip)
    , m_thumbnails(thumbnails)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!isAnimatableImage(item)) {
        showStillImage();
        return;
    }
    // Reading the container may stall on a slow mount: never on the main thread.
    const QUrl url = item.url();
    m_probe = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &token) -> std::shared_ptr<const AnimatedImage> {
            // Most such files are stills; this reads only up to a second frame.
            if (token.isCancelled() || !hasSeveralFrames(url))
                return nullptr;
            auto image = AnimatedImage::open(url);
            return image && image->frameCount() >= 2 ? image : nullptr;
        },
        [this](std::shared_ptr<const AnimatedImage> image) {
            m_probe = {};
            if (m_isStopped)
                return;
            if (image) {
                auto *player = new AnimationPlayerView(std::move(image), m_showsFrameStrip);
                // A preview left in front must let the process rest: the animation plays
                // through a few times and stops on its last frame, and its play button
                // plays on.
                player->setLoopLimit(previewLoops);
                setContent(player);
            } else {
                showStillImage();
            }
        });
}

ImagePreviewSlot::~ImagePreviewSlot() { stopViewer(); }

void ImagePreviewSlot::stopViewer()
{
    if (m_isStopped)
        return;
    m_isStopped = true;
    m_probe.cancel();
    m_probe = {};
    if (auto *stoppable = dynamic_cast<StoppableViewer *>(m_content.data()))
        stoppable->stopViewer();
}

void ImagePreviewSlot::setContent(QWidget *view)
{
    if (QWidget *old = m_content) {
        if (auto *stoppable = dynamic_cast<StoppableViewer *>(old))
            stoppable->stopViewer();
        old->hide();
        old->deleteLater();
    }
    m_content = view;
    view->setParent(this);
    layout()->addWidget(view);
    view->show();
}

void ImagePreviewSlot::showStillImage()
{
    auto *still = new ImagePreviewView(m_item);
    connect(still, &ImagePreviewView::imageDecoded, this, [this, still] {
        // What the image reader cannot read may still have a thumbnailer or an icon.
        if (still->hasFailed() && !m_isStopped)
            showGenericPreview();
    });
    setContent(still);
}

void ImagePreviewSlot::showGenericPreview()
{
    setContent(new GenericPreview(m_item, m_thumbnails));
}

} // namespace Vorel
