/*
 * Maps a tag name to a fixed colour by comparing one lower-cased copy with each known name.
 */
#include "views/TagColors.h"

namespace Vorel {

std::optional<QColor> tagColor(const QString &tagName)
{
    const QString name = tagName.toLower();
    if (name == u"red")
        return QColor(0xff, 0x3b, 0x30);
    if (name == u"orange")
        return QColor(0xff, 0x95, 0x00);
    if (name == u"yellow")
        return QColor(0xff, 0xcc, 0x00);
    if (name == u"green")
        return QColor(0x28, 0xcd, 0x41);
    if (name == u"blue")
        return QColor(0x00, 0x7a, 0xff);
    if (name == u"purple")
        return QColor(0xaf, 0x52, 0xde);
    if (name == u"gray" || name == u"grey")
        return QColor(0x8e, 0x8e, 0x93);
    // No colour rather than a default one: TagDotsView::colorsFor then drops the tag, leaving no
    // gap.
    return std::nullopt;
}

} // namespace Vorel
