/*
 * Reads an SVG on a worker, passes it through confinement to the drawing's folder and hands the
 * bytes to the renderer back on the view's thread. Each failure on the way ends as empty bytes or
 * a refused load, which shows the message. Painting reads only the renderer, so the view stays
 * blank until the load is done.
 */
#include "viewerui/SvgDrawingView.h"

#include "platform/FileBytes.h"
#include "platform/LocalPath.h"
#include "platform/SvgConfinement.h"

#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace Vorel {

SvgDrawingView::SvgDrawingView(const QUrl &url, QWidget *parent)
    : QWidget(parent)
    , m_renderer(new QSvgRenderer(this))
    , m_message(new QLabel(tr("This SVG can\u2019t be drawn. Check its source in Edit."), this))
{
    auto *layout = new QVBoxLayout(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextInteractionFlags(Qt::NoTextInteraction);
    m_message->hide();
    layout->addWidget(m_message);
    m_read = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &) {
            // The SVG library would read the files the drawing names while it parses, on
            // this window's thread: they are read here instead, below the drawing's folder.
            const std::optional<QByteArray> bytes = readFileBytes(url, maximumSvgBytes);
            if (!bytes)
                return QByteArray();
            return confinedSvg(*bytes, parentLocalPath(localPathBytes(url))).value_or(QByteArray());
        },
        [this](QByteArray bytes) {
            // An empty array stands for a file that was not read or not confined, and never
            // reaches the renderer.
            const bool ok = !bytes.isEmpty() && m_renderer->load(bytes) && m_renderer->isValid();
            m_message->setVisible(!ok);
            update();
            Q_EMIT loaded(ok);
        });
}

SvgDrawingView::~SvgDrawingView() { m_read.cancel(); }

// Leaves 16 pixels free on each side and centres the drawing. A 100 by 50 view box in a 432 by 332
// view has 400 by 300 available, scales to 400 by 200 and lands at (16, 66).
void SvgDrawingView::paintEvent(QPaintEvent *)
{
    if (!m_renderer->isValid())
        return;
    QSizeF size = m_renderer->viewBoxF().size();
    // A drawing without a usable view box falls back to its default size; if that is empty too,
    // there is no ratio to scale by.
    if (size.isEmpty())
        size = m_renderer->defaultSize();
    if (size.isEmpty())
        return;
    const QSizeF available = QSizeF(rect().size()) - QSizeF(32, 32);
    if (available.isEmpty())
        return;
    size.scale(available, Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                        size);
    QPainter painter(this);
    m_renderer->render(&painter, target);
}

} // namespace Vorel
