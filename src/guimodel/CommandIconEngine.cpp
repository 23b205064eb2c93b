#include "guimodel/CommandIconEngine.h"

#include "guimodel/CommandIconCache.h"
#include "guimodel/SymbolIconEngine.h"

#include <QPainter>
#include <QPixmapCache>

namespace Vorel {

CommandIconEngine::CommandIconEngine(Icon icon)
    : m_icon(icon)
{
}

void CommandIconEngine::paint(QPainter *painter,
                              const QRect &rect,
                              QIcon::Mode mode,
                              QIcon::State state)
{
    SymbolIconEngine::paintCentred(*this, painter, rect, mode, state);
}

QPixmap CommandIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

// `size` is in device pixels, as QIcon asks.
QPixmap CommandIconEngine::scaledPixmap(const QSize &size,
                                        QIcon::Mode mode,
                                        QIcon::State state,
                                        qreal scale)
{
    Q_UNUSED(state);
    const int pixels = std::min(size.width(), size.height());
    if (pixels <= 0)
        return {};
    const CommandIconCache::Image *read = CommandIconCache::shared().image(m_icon, pixels);
    if (read == nullptr || read->image.isNull()) {
        // An empty slot of the image's size until the image arrives.
        QPixmap empty(pixels, pixels);
        empty.fill(Qt::transparent);
        empty.setDevicePixelRatio(scale);
        return empty;
    }
    const QColor ink = SymbolIconEngine::inkColour(mode);
    const bool isDimmed = !read->isSymbol && mode == QIcon::Disabled;
    // By the image read, which a change of icon theme replaces.
    const QString cacheKey = QStringLiteral("vorel-command-%1@%2-%3")
                                 .arg(read->image.cacheKey())
                                 .arg(scale)
                                 .arg(read->isSymbol ? ink.rgba() : isDimmed ? 1U : 0U, 0, 16);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached))
        return cached;
    QImage image = read->image;
    if (read->isSymbol || isDimmed) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        if (read->isSymbol) {
            // Keep the shape's coverage, in the one colour.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), ink);
        } else {
            // A full-colour image of a command that cannot be used is shown faded.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.fillRect(image.rect(), QColor(0, 0, 0, 110));
        }
    }
    image.setDevicePixelRatio(scale);
    const QPixmap drawn = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(cacheKey, drawn);
    return drawn;
}

QSize CommandIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    const int side = std::min(size.width(), size.height());
    return {side, side};
}

// Any size: each is read as it is asked for.
QList<QSize> CommandIconEngine::availableSizes(QIcon::Mode, QIcon::State) { return {}; }

QString CommandIconEngine::iconName() { return iconThemeName(m_icon); }

bool CommandIconEngine::isNull() { return false; }

QString CommandIconEngine::key() const { return QStringLiteral("VorelCommandIconEngine"); }

QIconEngine *CommandIconEngine::clone() const { return new CommandIconEngine(m_icon); }

QIcon asyncIconImage(Icon icon) { return QIcon(new CommandIconEngine(icon)); }

} // namespace Vorel
