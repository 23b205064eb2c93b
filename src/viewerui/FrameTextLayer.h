#pragma once

#include "media/FrameText.h"

#include <QWidget>

namespace Vorel {

class VideoSurface;

// The words read in a paused frame, laid over the picture: a drag across them selects
// them as text is selected, Ctrl+C copies the selection. Nothing is drawn until words
// are selected; where there are no words, clicks pass through to the picture.
class FrameTextLayer final : public QWidget
{
    Q_OBJECT
public:
    explicit FrameTextLayer(VideoSurface *surface);

    // Words of the frame shown, in its pixels; empty clears the layer.
    void setWords(const QList<RecognizedWord> &words);
    QList<RecognizedWord> words() const { return m_words; }
    QString selectedText() const;
    // Selects from the first word to the last, as a drag across all of them would.
    void selectAllWords();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The word under a point of the layer, by its index; -1 for none.
    int wordAt(QPointF point) const;

    VideoSurface *m_surface;
    QList<RecognizedWord> m_words;
    int m_anchor = -1;
    int m_from = -1;
    int m_to = -1;
};

} // namespace Vorel
