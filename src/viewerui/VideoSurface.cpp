#include "viewerui/VideoSurface.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoSink>

namespace Vorel {

VideoSurface::VideoSurface(QWidget *parent)
    : QWidget(parent)
    , m_sink(new QVideoSink(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 36);
    // The sink lives on this thread, so frames reach takeFrame queued from the
    // player's pipeline thread.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoSurface::takeFrame);
}

VideoSurface::~VideoSurface()
{
    // The sink is a child, so it goes with the base class, after this object's members,
    // while a player may still hand it frames: none may reach what is left of this.
    disconnect(m_sink, nullptr, this, nullptr);
}

namespace {

// One long-lived thread: a frame's conversion may set up a graphics context for that
// thread on first use, which should happen once, not for every frame.
QThreadPool &conversionPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

} // namespace

void VideoSurface::takeFrame(const QVideoFrame &frame)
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
void VideoSurface::convertNext()
{
    if (!m_pending)
        return;
    QVideoFrame frame = std::move(*m_pending);
    m_pending.reset();
    m_isConverting = true;
    QPointer<VideoSurface> self(this);
    conversionPool().start([self, frame]() mutable {
        QImage image = frame.toImage();
        QMetaObject::invokeMethod(
            qApp,
            [self, image = std::move(image)] {
                if (!self)
                    return;
                self->m_isConverting = false;
                // The player may hand out an empty frame when it stops; keep the last picture.
                if (!image.isNull())
                    self->setImage(image);
                self->convertNext();
            },
            Qt::QueuedConnection);
    });
}

void VideoSurface::setImage(const QImage &image)
{
    m_image = image;
    update();
    Q_EMIT frameShown();
}

void VideoSurface::clear()
{
    m_image = QImage();
    update();
}

QRect VideoSurface::pictureRect() const
{
    if (m_image.isNull())
        return rect();
    QSize size = m_image.size();
    size.scale(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void VideoSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), m_image);
}

} // namespace Vorel
