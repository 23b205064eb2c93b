#pragma once

#include "model/FileItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Vorel {

// How well a name matches a search text, lower is better: 0 the name, or the name
// without its extension, equals the text; 1 the name begins with it; 2 a word of
// the name begins with it; 3 anything else. Case and diacritics are ignored.
int searchMatchScore(const QString &name, const QString &text);

// The maximal runs of letters and digits in `name`, in order.
QStringList searchWords(const QString &name);

// `items` in the order a search shows them by relevance: by score, then nearer
// `root` first, then by name as the pane compares names (numbers by value). Stable.
// `text` is trimmed of spaces and tabs here.
QList<FileItem> rankSearchResults(QList<FileItem> items, const QString &text, const QUrl &root);

} // namespace Vorel
