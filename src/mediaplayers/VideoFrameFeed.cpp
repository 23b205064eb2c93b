#include "mediaplayers/VideoFrameFeed.h"

#include "platform/IoExecutor.h"
#include "viewerui/VideoSurface.h"

#include <QImage>
#include <QPointer>
#include <QThreadPool>
#include <QVideoSink>

namespace Vorel {

VideoFrameFeed::VideoFrameFeed(VideoSurface *surface)
    : QObject(surface)
    , m_surface(surface)
    , m_sink(new QVideoSink(this))
{
    // The sink lives on this thread, so frames reach takeFrame queued from the
    // player's pipeline thread.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameFeed::takeFrame);
}

VideoFrameFeed::~VideoFrameFeed()
{
    // The sink is a child, so it goes with the base class, after this object's members,
    // while a player may still hand it frames: none may reach what is left of this.
    disconnect(m_sink, nullptr, this, nullptr);
}

namespace {

// One long-lived thread: a frame's conversion may set up a graphics context for that
// thread on first use, which should happen once, not for every frame.
// layers: own thread — the conversions' one lasting thread, as said above
QThreadPool &conversionPool()
{
    // layers: own thread — the frame conversions' own pool
    static QThreadPool *pool = [] {
        // layers: own thread — the frame conversions' own pool
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

} // namespace

void VideoFrameFeed::takeFrame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    m_pending = frame;
    if (!m_isConverting)
        convertNext();
}

// The player's pipeline waits for each frame to be handed over on this thread, and
// converting a frame may first set up a graphics context (slow under a software GL):
// done here it stalls the pipeline until the player gives up. So frames are converted
// on a thread of their own, the newest one next.
void VideoFrameFeed::convertNext()
{
    if (!m_pending)
        return;
    QVideoFrame frame = std::move(*m_pending);
    m_pending.reset();
    m_isConverting = true;
    QPointer<VideoFrameFeed> self(this);
    conversionPool().start([self, frame]() mutable {
        QImage image = frame.toImage();
        IoExecutor::toMainThread(self, [image = std::move(image)](VideoFrameFeed &feed) {
            feed.m_isConverting = false;
            // The player may hand out an empty frame when it stops; keep the last picture.
            if (!image.isNull())
                feed.m_surface->setImage(image);
            feed.convertNext();
        });
    });
}

} // namespace Vorel
