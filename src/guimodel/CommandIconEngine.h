#pragma once

#include "guimodel/Icon.h"

#include <QIconEngine>

namespace Vorel {

// Draws a command or place image that CommandIconCache reads on a worker: a one-colour
// symbol in the text colour of the application's palette for the mode drawn, as
// SymbolIconEngine does, a theme's full-colour image as it is. Until the image of a size
// has been read, that size draws nothing but takes its room, so the widget is laid out as
// it will stay and fills in when the cache signals `imagesRead`.
class CommandIconEngine final : public QIconEngine
{
public:
    explicit CommandIconEngine(Icon icon);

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

private:
    Icon m_icon;
};

// The same image as `iconImage`, read from the icon themes on a worker rather than by Qt
// on the main thread (see CommandIconCache): a size draws nothing until its image has
// been read, and the widgets showing it paint again at CommandIconCache's `imagesRead`.
QIcon asyncIconImage(Icon icon);

} // namespace Vorel
