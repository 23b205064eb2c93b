/*
 * Lies over the video surface and lets the user select and copy the words recognised in a frame.
 * The selection is an inclusive range of indexes into m_words, with -1 in m_from for none.
 * Painting and hit tests map the word boxes through the surface, so both follow the picture as it
 * moves. A press off the words is ignored and so goes on to the surface, the layer's parent.
 */
#include "viewerui/FrameTextLayer.h"

#include "viewerui/VideoSurface.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace Vorel {

FrameTextLayer::FrameTextLayer(VideoSurface *surface)
    : QWidget(surface)
    , m_surface(surface)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setGeometry(surface->rect());
    // The surface moves and magnifies the picture; the words follow it.
    connect(surface, &VideoSurface::frameShown, this, [this] {
        setGeometry(m_surface->rect());
        update();
    });
}

void FrameTextLayer::setWords(const QList<RecognizedWord> &words)
{
    m_words = words;
    // The old indexes may lie beyond the new list, so the selection and a drag under way end here.
    m_anchor = m_from = m_to = -1;
    // Without words the layer lets the mouse through altogether, and the surface gets clicks and
    // moves directly.
    setAttribute(Qt::WA_TransparentForMouseEvents, words.isEmpty());
    setGeometry(m_surface->rect());
    unsetCursor();
    update();
}

QString FrameTextLayer::selectedText() const
{
    if (m_from < 0)
        return {};
    return wordsText(m_words.mid(m_from, m_to - m_from + 1));
}

void FrameTextLayer::selectAllWords()
{
    if (m_words.isEmpty())
        return;
    m_from = 0;
    m_to = int(m_words.size()) - 1;
    update();
}

int FrameTextLayer::wordAt(QPointF point) const
{
    // The slack can make neighbouring boxes overlap; the first word in the list then wins.
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        // A little slack around each word, as a text cursor has.
        const QRectF box = m_surface->widgetRectOfFrame(m_words[i].box).adjusted(-3, -3, 3, 3);
        if (box.contains(point))
            return int(i);
    }
    return -1;
}

void FrameTextLayer::paintEvent(QPaintEvent *)
{
    if (m_from < 0)
        return;
    QPainter painter(this);
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlpha(110);
    for (int i = m_from; i <= m_to; ++i)
        painter.fillRect(m_surface->widgetRectOfFrame(m_words[i].box).adjusted(-2, -2, 2, 2),
                         highlight);
}

void FrameTextLayer::mousePressEvent(QMouseEvent *event)
{
    const int word = wordAt(event->position());
    if (event->button() != Qt::LeftButton || word < 0) {
        // Off the words: the click is the picture's (a drag pans a magnified one).
        if (m_from >= 0) {
            m_from = m_to = -1;
            update();
        }
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_anchor = m_from = m_to = word;
    update();
}

void FrameTextLayer::mouseMoveEvent(QMouseEvent *event)
{
    const int word = wordAt(event->position());
    if (event->buttons() & Qt::LeftButton && m_anchor >= 0) {
        // The range runs from the pressed word to the one under the pointer, in either direction:
        // pressed at 5, a move to 2 selects 2 to 5, and a move on to 7 selects 5 to 7. Between
        // words the last range stays.
        if (word >= 0) {
            m_from = std::min(m_anchor, word);
            m_to = std::max(m_anchor, word);
            update();
        }
        return;
    }
    if (word >= 0)
        setCursor(Qt::IBeamCursor);
    else
        unsetCursor();
    event->ignore();
}

void FrameTextLayer::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_anchor < 0) {
        event->ignore();
        return;
    }
    // Ends the drag only; the range stays selected, ready to be copied.
    m_anchor = -1;
}

void FrameTextLayer::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) && m_from >= 0) {
        QGuiApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && !m_words.isEmpty()) {
        selectAllWords();
        return;
    }
    // Copy without a selection and Select All without words end up here too, so a parent can still
    // handle them.
    QWidget::keyPressEvent(event);
}

} // namespace Vorel
