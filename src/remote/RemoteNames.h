#pragma once

#include <QChar>
#include <QString>

namespace Vorel {

// A name as the user reads it in a sentence: between curly quotes.
inline QString quotedRemoteName(const QString &name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// A name the server gave that must not leave the folder it is written into: a session
// writes each entry under its own name, so "..", "." or a slash would land elsewhere.
inline bool isSafeEntryName(const QString &name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
           && !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

} // namespace Vorel
