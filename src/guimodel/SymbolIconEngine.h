#pragma once

#include <QIcon>
#include <QIconEngine>

namespace Vorel {

// Draws a one-colour symbol in the text colour of the application's palette at the time
// of drawing, so the same symbol reads on a light and on a dark window and follows a
// change of palette at the next repaint. The symbol's shape comes from `source` (a
// bundled SVG or a theme's "-symbolic" image), asked at the device's own pixel size so it
// stays sharp at any scale; only its coverage is kept, its own ink is replaced.
class SymbolIconEngine final : public QIconEngine
{
public:
    explicit SymbolIconEngine(QIcon source);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size,
                         QIcon::Mode mode,
                         QIcon::State state,
                         qreal scale) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString iconName() override;
    bool isNull() override;
    QString key() const override;
    QIconEngine *clone() const override;

    // The colour a symbol is drawn in for `mode`, from the application's palette.
    static QColor inkColour(QIcon::Mode mode);
    // Draws `engine`'s image for `rect` at the painter's device pixels, centred: a
    // symbol need not be square, nor the rectangle.
    static void paintCentred(QIconEngine &engine,
                             QPainter *painter,
                             const QRect &rect,
                             QIcon::Mode mode,
                             QIcon::State state);

private:
    QIcon m_source;
};

} // namespace Vorel
