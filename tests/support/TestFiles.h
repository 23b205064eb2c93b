#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace Vorel::Test {

// Writes `contents` to `path`, creating missing parent folders; fails the test on error.
bool writeFile(const QString &path, const QByteArray &contents = QByteArray());

// Writes `script` to `path` as a program only its owner may read, write and run.
bool makeExecutable(const QString &path, const QByteArray &script = "#!/bin/sh\n");

// A shell script that writes its working folder and its arguments, one a line, to
// `record` (through a temporary name, so a reader never sees half of it).
QByteArray recorderScript(const QString &record);

// The whole contents of `path`, or nothing when it cannot be read.
QByteArray readFile(const QString &path);

// Every entry name in `folder`, hidden ones included, sorted by name; empty when it
// cannot be read.
QStringList entryNames(const QString &folder);

// Sets the user.xdg.tags attribute; false where the file system has no user xattrs.
bool setTags(const QString &path, const QByteArray &commaSeparated);

// A temporary folder that is removed by its bytes when it goes, so that names which
// are not valid UTF-8 (which QDir cannot name back) do not leave it behind.
class TemporaryDir : public QTemporaryDir
{
public:
    using QTemporaryDir::QTemporaryDir;
    ~TemporaryDir();
    TemporaryDir(const TemporaryDir &) = delete;
    TemporaryDir &operator=(const TemporaryDir &) = delete;
};

} // namespace Vorel::Test
