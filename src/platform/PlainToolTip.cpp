#include "platform/PlainToolTip.h"

namespace Vorel {

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text; // an empty tip shows none
    // Without a tag or an entity nothing can be taken for markup, and the tip stays the
    // text itself: a screen reader reads a widget's tip as its description, markup and
    // all.
    if (!text.contains(u'<') && !text.contains(u'&'))
        return text;
    QString escaped = text.toHtmlEscaped();
    // Rich text folds line breaks into spaces; a tip of several lines keeps them.
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

} // namespace Vorel
