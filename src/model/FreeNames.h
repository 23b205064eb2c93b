#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace Vorel {

// The key two names are compared by when looking for a free name: canonical
// composed form, lower-cased without regard to locale. "Résumé.PDF" written with a
// combining accent and "résumé.pdf" have the same key.
QString nameComparisonKey(const QString &name);
// The same for a name as bytes: the UTF-8 of its text key, or the bytes themselves
// when they are not valid UTF-8 (such a name clashes only with itself).
QByteArray nameComparisonKey(const QByteArray &name);

// The comparison keys of the given names.
QSet<QString> existingNameSet(const QSet<QString> &names);
QSet<QByteArray> existingNameSet(const QSet<QByteArray> &names);

// `name` when its key is free among `existingNames`; otherwise the name numbered,
// extension kept: "Report.pdf" gives "Report 2.pdf", then "Report 3.pdf"; a name
// already ending in a space and a number continues that count ("Photo 3.jpg" gives
// "Photo 4.jpg").
QString uniqueName(const QString &name, const QSet<QString> &existingNames);
QByteArray uniqueName(const QByteArray &name, const QSet<QByteArray> &existingNames);

// The name for a copy of `name`: "Notes.txt" gives "Notes copy.txt", numbered like
// `uniqueName` when that is taken ("Notes copy 2.txt").
QString copyName(const QString &name, const QSet<QString> &existingNames);
// The byte forms keep every byte of `name` that is not replaced by the number or "copy".
QByteArray copyName(const QByteArray &name, const QSet<QByteArray> &existingNames);

// The length of the name without its last extension, what a rename selects so typing
// keeps the extension: "archive.tar" of "archive.tar.gz"; a dot file (".profile") or a
// name ending in a dot is all base name. Counted in UTF-16 units.
int baseNameLength(const QString &name);

} // namespace Vorel
