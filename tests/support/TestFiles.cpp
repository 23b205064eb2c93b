/*
 * Small file helpers for tests, which report failure through their results; `makeExecutable`
 * builds on `writeFile`.
 */
#include "support/TestFiles.h"

#include "platform/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/xattr.h>

namespace Vorel::Test {

bool writeFile(const QString &path, const QByteArray &contents)
{
    // The result is not checked, because opening the file fails anyway when the folder is missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(contents) == contents.size();
}

QStringList entryNames(const QString &folder)
{
    // Without `System`, FIFOs, sockets and broken links would be left out.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool makeExecutable(const QString &path, const QByteArray &script)
{
    return writeFile(path, script)
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Run in /tmp with the arguments "a" and "b c", the script records the lines "/tmp", "a" and "b
// c". `record` stands in single quotes, so it must not contain one itself.
QByteArray recorderScript(const QString &record)
{
    return "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
           + record.toUtf8() + ".tmp' && /bin/mv '" + record.toUtf8() + ".tmp' '" + record.toUtf8()
           + "'\n";
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool setTags(const QString &path, const QByteArray &commaSeparated)
{
    // Acts on a symbolic link itself rather than on its target. Flags of 0 create the attribute or
    // replace an existing one.
    return ::lsetxattr(QFile::encodeName(path).constData(), "user.xdg.tags",
                       commaSeparated.constData(), size_t(commaSeparated.size()), 0)
           == 0;
}

// Runs before the base destructor, while the path is still known, and respects `autoRemove`.
TemporaryDir::~TemporaryDir()
{
    // What this leaves (a mount still in place) QTemporaryDir tries again after.
    if (isValid() && autoRemove())
        (void)removeTree(QFile::encodeName(path()));
}

} // namespace Vorel::Test
