#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Vorel::Test {

// Writes `contents` to `path`, creating missing parent folders; fails the test on error.
bool writeFile(const QString &path, const QByteArray &contents = QByteArray());

// The whole contents of `path`, or nothing when it cannot be read.
QByteArray readFile(const QString &path);

// Every entry name in `folder`, hidden ones included, sorted by name; empty when it
// cannot be read.
QStringList entryNames(const QString &folder);

// Sets the user.xdg.tags attribute; false where the file system has no user xattrs.
bool setTags(const QString &path, const QByteArray &commaSeparated);

} // namespace Vorel::Test
