#include "platform/PlainToolTip.h"

namespace Vorel {

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text; // an empty tip shows none
    QString escaped = text.toHtmlEscaped();
    // Rich text folds line breaks into spaces; a tip of several lines keeps them.
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

} // namespace Vorel
