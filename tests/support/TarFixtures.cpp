/*
 * Turns a list of members into JSON and pipes it to a short Python script, which writes the tar.
 * Going through tarfile allows entries that need not exist on disk, so no device or FIFO has to be
 * made.
 */
#include "support/TarFixtures.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace Vorel::Test {

namespace {

// These are the names of constants in Python's tarfile module; the script looks them up with
// getattr, so the spelling must match exactly.
const char *typeName(TarMember::Type type)
{
    switch (type) {
    case TarMember::Type::file:
        return "REGTYPE";
    case TarMember::Type::folder:
        return "DIRTYPE";
    case TarMember::Type::symlink:
        return "SYMTYPE";
    case TarMember::Type::hardlink:
        return "LNKTYPE";
    case TarMember::Type::characterDevice:
        return "CHRTYPE";
    case TarMember::Type::fifo:
        return "FIFOTYPE";
    }
    return "REGTYPE";
}

// Names and data travel as Latin-1 text in JSON, so every byte comes through.
const char *script = R"(
import io, json, sys, tarfile
path, listed = sys.argv[1], json.load(sys.stdin)
with tarfile.open(path, 'w', format=tarfile.GNU_FORMAT) as tar:
    for m in listed:
        info = tarfile.TarInfo(m['name'].encode('latin-1').decode('utf-8', 'surrogateescape'))
        info.type = getattr(tarfile, m['type'])
        info.mode = m['mode']
        info.uid = info.gid = 0
        info.uname = info.gname = 'root'
        info.linkname = m['link'].encode('latin-1').decode('utf-8', 'surrogateescape')
        if m['type'] == 'CHRTYPE':
            info.devmajor, info.devminor = 1, 3
        data = m['data'].encode('latin-1')
        info.size = len(data) if m['type'] == 'REGTYPE' else 0
        tar.addfile(info, io.BytesIO(data) if info.size else None)
)";

} // namespace

bool writeTar(const QString &path, const QList<TarMember> &members)
{
    QJsonArray listed;
    for (const TarMember &member : members) {
        // A name byte 0xE9 becomes U+00E9 here and is 0xE9 again after the script's
        // encode('latin-1'). The mode travels as a plain number: 0644 arrives as 420.
        listed.append(
            QJsonObject{{QStringLiteral("name"), QString::fromLatin1(member.name)},
                        {QStringLiteral("type"), QString::fromLatin1(typeName(member.type))},
                        {QStringLiteral("mode"), member.mode},
                        {QStringLiteral("data"), QString::fromLatin1(member.data)},
                        {QStringLiteral("link"), QString::fromLatin1(member.linkName)}});
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), path});
    python.write(QJsonDocument(listed).toJson(QJsonDocument::Compact));
    // json.load reads to the end of its input, so without this the script would wait until the
    // timeout.
    python.closeWriteChannel();
    // Also false when python3 could not be started. A script that raises an exception exits with 1
    // and leaves its traceback on standard error for the warning.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0) {
        qWarning() << "tarfile failed:" << python.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace Vorel::Test
