#include "guimodel/SymbolIconEngine.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>

namespace Vorel {

SymbolIconEngine::SymbolIconEngine(QIcon source)
    : m_source(std::move(source))
{
}

QColor SymbolIconEngine::inkColour(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

void SymbolIconEngine::paint(QPainter *painter,
                             const QRect &rect,
                             QIcon::Mode mode,
                             QIcon::State state)
{
    paintCentred(*this, painter, rect, mode, state);
}

void SymbolIconEngine::paintCentred(
    QIconEngine &engine, QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap drawn = engine.scaledPixmap(rect.size() * scale, mode, state, scale);
    const QSizeF logical = drawn.deviceIndependentSize();
    const QPointF origin(rect.x() + (rect.width() - logical.width()) / 2,
                         rect.y() + (rect.height() - logical.height()) / 2);
    painter->drawPixmap(origin, drawn);
}

QPixmap SymbolIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap SymbolIconEngine::scaledPixmap(const QSize &size,
                                       QIcon::Mode mode,
                                       QIcon::State state,
                                       qreal scale)
{
    const QColor ink = inkColour(mode);
    const QString cacheKey = QStringLiteral("vorel-symbol-%1-%2x%3@%4-%5-%6")
                                 .arg(m_source.cacheKey())
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(scale)
                                 .arg(int(state))
                                 .arg(ink.rgba(), 0, 16);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached))
        return cached;

    // `size` is in device pixels: the source is asked for exactly that many, so a vector
    // image is drawn at the screen's own resolution rather than magnified. Its normal
    // image: the disabled form would be greyed by a recipe made for colour images, and the
    // palette has a colour for a disabled symbol.
    // The ratio is given as 1: left out, it would be the application's, and the source
    // would multiply `size` by it once more.
    QPixmap shape = m_source.pixmap(size, 1.0, QIcon::Normal, state);
    if (shape.isNull())
        return shape;
    QImage image = shape.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), ink);
    }
    image.setDevicePixelRatio(scale);
    const QPixmap tinted = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(cacheKey, tinted);
    return tinted;
}

QSize SymbolIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return m_source.actualSize(size, mode, state);
}

QList<QSize> SymbolIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return m_source.availableSizes(mode, state);
}

QString SymbolIconEngine::iconName() { return m_source.name(); }

bool SymbolIconEngine::isNull() { return m_source.isNull(); }

QString SymbolIconEngine::key() const { return QStringLiteral("VorelSymbolIconEngine"); }

QIconEngine *SymbolIconEngine::clone() const { return new SymbolIconEngine(m_source); }

} // namespace Vorel
