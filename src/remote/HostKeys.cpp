/*
 * Decides whether an SSH server's key is already known, fetches the keys it offers, and adds
 * agreed ones to the user's known-hosts file. Lookup and scanning are left to ssh-keygen and
 * ssh-keyscan, whose text output is parsed here. For a new server the steps follow each other:
 * isKnownHost() says no, scanHostKeys() returns the keys with one fingerprint to show, and
 * trustHostKeys() appends the lines it is given. They share no state in memory; the known-hosts
 * file links them.
 */
#include "remote/HostKeys.h"

#include "model/ProcessRunner.h"
#include "platform/AsciiText.h"
#include "platform/FileOperations.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"
#include "remote/SshAddress.h"
#include "remote/SshNames.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel::HostKeys {

namespace {

const QString sshKeygen = u"/usr/bin/ssh-keygen"_s;
const QString sshKeyscan = u"/usr/bin/ssh-keyscan"_s;

// $HOME wins; the account entry of the effective user is the fallback when it is unset or empty.
// Kept as bytes, since a path need not be valid UTF-8.
QByteArray homeBytes()
{
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) {
        if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_dir)
            home = entry->pw_dir;
    }
    return home;
}

RemoteResult<void> checkAddress(const QString &host, qint64 port)
{
    if (auto ok = checkSshHost(host); !ok)
        return ok;
    return checkSshPort(port);
}

// The tools get an empty standard input, never the terminal or anything of ours.
ProcessOptions withEmptyInput()
{
    ProcessOptions options;
    options.input = QString();
    return options;
}

QStringList nonEmptyLines(const QString &text) { return text.split(u'\n', Qt::SkipEmptyParts); }

// "SHA256:" and the unpadded base64 of the key blob's digest: what ssh-keygen -l prints.
QString fingerprintOfLine(const QString &line)
{
    const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 3)
        return QString();
    const QByteArray blob = QByteArray::fromBase64(fields.at(2).toLatin1());
    if (blob.isEmpty())
        return QString();
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return u"SHA256:"_s + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

RemoteError fileError(int err, const QByteArray &path, const QString &action)
{
    return RemoteError::fromError(errorFromErrno(err, displayPath(urlFromLocalPath(path)), action));
}

// On false, errno is still what write() set, and the caller builds its message from it, so nothing
// that may change errno belongs in between.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take fewer bytes than asked: if 100 of 300 go through, the next round starts
        // at offset 100 with 200 left.
        done += n;
    }
    return true;
}

// The entries `ssh-keygen -F` finds for `name` in `file`, comment lines left out.
QStringList entriesFor(const QString &name, const QString &file)
{
    const ProcessResult result =
        runProcess(sshKeygen, {u"-F"_s, name, u"-f"_s, file}, withEmptyInput());
    // ssh-keygen exits nonzero when it finds nothing, so a missing entry and a failed run both
    // read as no entries.
    if (result.status != 0)
        return {};
    QStringList entries;
    for (const QString &line : nonEmptyLines(result.standardOutput)) {
        if (!line.startsWith(u'#'))
            entries.append(line);
    }
    return entries;
}

// The server's keys as ssh-keyscan prints them, comment lines left out.
QStringList scannedLines(const QString &host, qint64 port)
{
    // "--" ends the options, so the host can only be read as a host. The exit status goes unused:
    // key lines that did arrive count, and an empty list is the one sign of failure.
    const ProcessResult scanned =
        runProcess(sshKeyscan, {u"-p"_s, QString::number(port), u"-T"_s, u"8"_s, u"--"_s, host},
                   withEmptyInput());
    return parseScannedKeys(scanned.standardOutput);
}

// "type base64" of a known-hosts or scan line: what identifies the key, whatever name
// (hashed or not) the line gives.
QString keyOfLine(const QString &line)
{
    const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
    // Field 0 is left out, since a hashed name and a plain one for the same key would never
    // compare equal.
    return fields.size() >= 3 ? fields.at(1) + u' ' + fields.at(2) : QString();
}

} // namespace

QStringList parseScannedKeys(const QString &output)
{
    const auto isTypeCharacter = [](QChar c) {
        return isAsciiLetterOrDigit(c.unicode()) || c == u'@' || c == u'.' || c == u'-';
    };
    const auto isBase64Character = [](QChar c) {
        return isAsciiLetterOrDigit(c.unicode()) || c == u'+' || c == u'/' || c == u'=';
    };
    QStringList lines;
    for (const QString &line : nonEmptyLines(output)) {
        if (line.startsWith(u'#') || line.startsWith(u'@') || line.contains(u'\r'))
            continue;
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // The split skips empty parts, so both all_of() checks see at least one character. A tab
        // is no separator here and would stay inside the name, hence its own test.
        if (fields.size() != 3 || fields.at(0).contains(u'\t')
            || !std::all_of(fields.at(1).cbegin(), fields.at(1).cend(), isTypeCharacter)
            || !std::all_of(fields.at(2).cbegin(), fields.at(2).cend(), isBase64Character))
            continue;
        lines.append(line);
    }
    return lines;
}

QByteArray knownHostsPath() { return homeBytes() + "/.ssh/known_hosts"; }

QString lookupName(const QString &host, qint64 port)
{
    if (port == 22)
        return host;
    return u'[' + host + u"]:"_s + QString::number(port);
}

RemoteResult<bool> isKnownHost(const QString &host, qint64 port)
{
    if (auto ok = checkAddress(host, port); !ok)
        return RemoteUnexpected(ok.error());
    const QByteArray file = knownHostsPath();
    // The tool takes the path as text; a home that is not valid UTF-8 would name
    // another file.
    if (!isTextSafePath(file))
        return false;
    const ProcessResult result =
        runProcess(sshKeygen, {u"-F"_s, lookupName(host, port), u"-f"_s, QString::fromUtf8(file)},
                   withEmptyInput());
    return result.status == 0 && !result.standardOutput.isEmpty();
}

// Goes from cheap to costly: the user's file first, where any entry settles it, then the global
// files, and the network only when those hold entries and none of them is marked.
RemoteResult<bool> isKnownHost(const SshNames &names)
{
    if (auto ok = checkAddress(names.hostname, names.port); !ok)
        return RemoteUnexpected(ok.error());
    const QString name = names.knownHostsName();
    const QByteArray file = knownHostsPath();
    if (isTextSafePath(file) && !entriesFor(name, QString::fromUtf8(file)).isEmpty())
        return true;

    QStringList pinned;
    for (const QString &global : names.globalKnownHostsFiles)
        pinned += entriesFor(name, global);
    if (pinned.isEmpty())
        return false;
    // A marked entry (a certificate authority, a revoked key) is ssh's to judge.
    if (std::any_of(pinned.cbegin(), pinned.cend(),
                    [](const QString &line) { return line.startsWith(u'@'); }))
        return true;
    const QStringList offered = scannedLines(names.hostname, names.port);
    // No answer must not look like a changed key: with an empty scan the loop below would find no
    // match and end in hostKeyChanged().
    if (offered.isEmpty())
        return RemoteUnexpected(RemoteError::unreachable(names.hostname));
    QSet<QString> pinnedKeys;
    for (const QString &line : std::as_const(pinned))
        pinnedKeys.insert(keyOfLine(line));
    for (const QString &line : offered) {
        if (pinnedKeys.contains(keyOfLine(line)))
            return true;
    }
    return RemoteUnexpected(RemoteError::hostKeyChanged(names.hostname));
}

RemoteResult<Scan> scanHostKeys(const QString &host, qint64 port)
{
    if (auto ok = checkAddress(host, port); !ok)
        return RemoteUnexpected(ok.error());

    Scan scan;
    scan.lines = scannedLines(host, port);
    if (scan.lines.isEmpty())
        return RemoteUnexpected(RemoteError::unreachable(host));

    // The fingerprint listing reads a file; ours is written whole under a temporary
    // name and removed however the listing ends.
    const QString keyFile =
        QDir(QDir::tempPath())
            .filePath(u"vorel-keys-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
    {
        QSaveFile out(keyFile);
        bool written = out.open(QIODevice::WriteOnly);
        written = written && out.write(scan.lines.join(u'\n').toUtf8()) >= 0;
        written = written && out.commit();
        if (!written) {
            const QString reason = out.errorString();
            QFile::remove(keyFile);
            return RemoteUnexpected(RemoteError::failed(
                QCoreApplication::translate(
                    "Vorel::HostKeys",
                    "The server\u2019s keys couldn\u2019t be saved for checking: %1")
                    .arg(reason)));
        }
    }
    const ProcessResult listing =
        runProcess(sshKeygen, {u"-l"_s, u"-E"_s, u"sha256"_s, u"-f"_s, keyFile}, withEmptyInput());
    QFile::remove(keyFile);

    const QStringList listed = nonEmptyLines(listing.standardOutput);
    QString chosen;
    // ED25519 is preferred whatever its position; without one the first listed key is shown. The
    // listing's exit status is not looked at: an empty listing leaves `chosen` empty and the
    // fingerprint "unknown".
    for (const QString &line : listed) {
        if (line.endsWith(u"(ED25519)"_s)) {
            chosen = line;
            break;
        }
    }
    if (chosen.isEmpty() && !listed.isEmpty())
        chosen = listed.first();

    // From "256 SHA256:abc example.org (ED25519)" the second piece is the fingerprint
    // "SHA256:abc", and the text after the last opening bracket, "ED25519)", loses its final
    // character to give the type.
    const QStringList pieces = chosen.split(u' ', Qt::SkipEmptyParts);
    scan.fingerprint = pieces.size() >= 2 ? pieces.at(1) : u"unknown"_s;
    const QStringList typePieces = chosen.split(u'(', Qt::SkipEmptyParts);
    scan.keyType = typePieces.isEmpty() ? QString() : typePieces.last().chopped(1);

    // Matching by digest ties the shown fingerprint back to its scanned line. With "unknown" the
    // list stays empty, and trustHostKeys() refuses an empty list, so a key that could not be
    // shown is not trusted through it.
    if (scan.fingerprint != "unknown"_L1) {
        for (const QString &line : std::as_const(scan.lines)) {
            if (fingerprintOfLine(line) == scan.fingerprint)
                scan.shownLines.append(line);
        }
    }
    return scan;
}

RemoteResult<void>
trustHostKeys(const QString &host, qint64 port, const QStringList &lines, const QString &knownName)
{
    if (auto ok = checkAddress(host, port); !ok)
        return ok;
    if (!knownName.isEmpty()) {
        if (auto ok = checkSshHost(knownName); !ok)
            return ok;
    }

    // Only "name type key" lines for exactly this host and port: a marker, a pattern or
    // a host list would trust the key for more than the user agreed to.
    const QString name = lookupName(host, port);
    QStringList accepted;
    for (const QString &line : lines) {
        bool clean = true;
        // A line break inside an entry is no space, so it would survive the split below and be
        // written out as a second known-hosts line.
        for (const QChar c : line) {
            if (c.category() == QChar::Other_Control) {
                clean = false;
                break;
            }
        }
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (clean && fields.size() == 3 && fields.at(0) == name) {
            accepted.append((knownName.isEmpty() ? name : knownName) + u' ' + fields.at(1) + u' '
                            + fields.at(2));
        }
    }
    if (accepted.isEmpty()) {
        return RemoteUnexpected(
            RemoteError::failed(QCoreApplication::translate(
                                    "Vorel::HostKeys", "No key of \u201C%1\u201D could be trusted.")
                                    .arg(name)));
    }

    const QByteArray folder = homeBytes() + "/.ssh";
    const QByteArray file = folder + "/known_hosts";
    struct stat st;
    if (::stat(folder.constData(), &st) != 0) {
        // Missing parents too, each as private as the folder itself.
        for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
            // For "/home/u/.ssh" the loop tries "/home", "/home/u" and then the whole path, where
            // indexOf() gives -1 and ends it. Starting the search at 1 skips the root slash, and
            // EEXIST lets existing parents pass.
            const QByteArray part = slash < 0 ? folder : folder.left(slash);
            if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
                return RemoteUnexpected(fileError(errno, part, u"create"_s));
            if (slash < 0)
                break;
        }
    }

    // O_APPEND puts each write at the end even if ssh adds a line meanwhile. The mode applies only
    // when the file is created; an existing one keeps its own.
    UniqueFd fd(::open(file.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        return RemoteUnexpected(fileError(errno, file, u"open"_s));

    QByteArray text;
    // A last line without a newline would run into the first new entry, so one is written before
    // it. `last` starts as a newline: if the read fails, none is added.
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
        char last = '\n';
        if (::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
            text.append('\n');
    }
    text.append(accepted.join(u'\n').toUtf8());
    text.append('\n');
    if (!writeAll(fd.get(), text))
        return RemoteUnexpected(fileError(errno, file, u"write"_s));
    return {};
}

void removeTemporaryItem(const QUrl &url)
{
    // A URL that gives no local path ends here, so removeTree() is never handed an empty one.
    const QByteArray path = localPathBytes(url);
    if (path.isEmpty())
        return;
    (void)removeTree(path);
}

} // namespace Vorel::HostKeys
