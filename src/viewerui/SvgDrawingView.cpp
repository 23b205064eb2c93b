#include "viewerui/SvgDrawingView.h"

#include "platform/FileBytes.h"

#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace Vorel {

namespace {

// A drawing larger than this is no icon or illustration; parsing it would stall the window.
constexpr qint64 maximumSvgBytes = 64LL * 1024 * 1024;

} // namespace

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
            return readFileBytes(url, maximumSvgBytes).value_or(QByteArray());
        },
        [this](QByteArray bytes) {
            const bool ok = !bytes.isEmpty() && m_renderer->load(bytes) && m_renderer->isValid();
            m_message->setVisible(!ok);
            update();
            Q_EMIT loaded(ok);
        });
}

SvgDrawingView::~SvgDrawingView() { m_read.cancel(); }

bool SvgDrawingView::isDrawable() const { return m_renderer->isValid(); }

void SvgDrawingView::paintEvent(QPaintEvent *)
{
    if (!m_renderer->isValid())
        return;
    QSizeF size = m_renderer->viewBoxF().size();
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
