/*
 * Writes the batch text that sftp reads and picks results out of what OpenSSH's tools print. A
 * command goes through sftpCommandLine, which refuses paths that one line cannot carry and quotes
 * the others; sftpBatchInput then joins the finished lines. In the other direction, error output
 * becomes a RemoteError and "pwd" output a folder path. Nothing changes between calls, so the
 * functions can be used in any order.
 */
#include "remote/SftpBatch.h"

#include <QStringView>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// A path as the user sees it in a message: line breaks shown, not obeyed.
QString shownPath(const QString &path)
{
    QString shown = path;
    shown.replace(u'\n', u"\u2424"_s).replace(u'\r', u"\u240D"_s).replace(QChar(0), u"\u2400"_s);
    return shown;
}

RemoteError refusedPath(const QString &path, const QString &why)
{
    return RemoteError::failed(u"\u201C"_s + shownPath(path)
                               + u"\u201D can\u2019t be sent to the server: "_s + why);
}

} // namespace

QString quoteSftpPath(const QString &path)
{
    // Backslashes go first: in the other order, the backslash put before a quote would itself be
    // doubled. The name a"b\c becomes "a\"b\\c".
    QString quoted = path;
    quoted.replace(u'\\', u"\\\\"_s);
    quoted.replace(u'"', u"\\\""_s);
    return u'"' + quoted + u'"';
}

RemoteResult<QString> sftpCommandLine(const QString &command, const QStringList &paths)
{
    QString line = command;
    for (const QString &path : paths) {
        // Quoting cannot help here, since a line feed ends the batch line even inside quotes.
        if (path.contains(u'\n') || path.contains(u'\r') || path.contains(QChar(0)))
            return RemoteUnexpected(refusedPath(path, u"its name holds a line break."_s));
        if (path.startsWith(u'-'))
            return RemoteUnexpected(refusedPath(path, u"it starts with \u201C-\u201D."_s));
        // Only the paths are checked and quoted; `command` goes in as given, so it must already be
        // valid batch text.
        line += u' ' + quoteSftpPath(path);
    }
    // With the "-" the batch puts before it.
    if (line.toUtf8().size() + 1 > maxSftpBatchLineBytes) {
        // The limit counts UTF-8 bytes after quoting: a line of 1999 passes, one of 2000 does not.
        // The message names a single path, the longest in UTF-16 units before quoting.
        const QString longest = paths.isEmpty()
                                    ? line
                                    : *std::max_element(paths.cbegin(), paths.cend(),
                                                        [](const QString &a, const QString &b) {
                                                            return a.size() < b.size();
                                                        });
        return RemoteUnexpected(refusedPath(longest, u"its path is too long."_s));
    }
    return line;
}

QString sftpBatchInput(const QStringList &lines)
{
    QString input;
    for (const QString &line : lines)
        input += u'-' + line + u'\n';
    // No lines still give one blank line, which sftp skips.
    if (lines.isEmpty())
        input = u"\n"_s;
    return input;
}

std::optional<QString> firstSshErrorLine(const QString &errorOutput)
{
    for (const QStringView line : QStringView(errorOutput).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(u"**"))
            return line.toString();
    }
    return std::nullopt;
}

RemoteError remoteErrorFromSshOutput(const QString &output, const QString &host)
{
    enum class Outcome
    {
        HostKeyChanged,
        WrongPassword,
        Unreachable,
        NotTrusted,
    };
    // In this order: a changed key also says "Host key verification failed".
    static const std::array<std::pair<QLatin1StringView, Outcome>, 8> phrases{{
        {"REMOTE HOST IDENTIFICATION HAS CHANGED"_L1, Outcome::HostKeyChanged},
        {"Permission denied"_L1, Outcome::WrongPassword},
        {"Too many authentication failures"_L1, Outcome::WrongPassword},
        {"Could not resolve"_L1, Outcome::Unreachable},
        {"Connection refused"_L1, Outcome::Unreachable},
        {"timed out"_L1, Outcome::Unreachable},
        {"No route to host"_L1, Outcome::Unreachable},
        {"Host key verification failed"_L1, Outcome::NotTrusted},
    }};
    // The table's order decides, not the order in the output: text with both "Connection refused"
    // and "Permission denied" gives wrongPassword.
    for (const auto &[phrase, outcome] : phrases) {
        if (!output.contains(phrase))
            continue;
        switch (outcome) {
        case Outcome::HostKeyChanged:
            return RemoteError::hostKeyChanged(host);
        case Outcome::WrongPassword:
            return RemoteError::wrongPassword();
        case Outcome::Unreachable:
            return RemoteError::unreachable(host);
        case Outcome::NotTrusted:
            return RemoteError::notTrusted();
        }
    }
    return RemoteError::failed(firstSshErrorLine(output).value_or(u"The connection failed."_s));
}

QString homeFolderFromPwdOutput(const QString &output)
{
    const QString marker = u"Remote working directory: "_s;
    // Text before the marker is ignored, so a prompt on the same line does no harm.
    for (const QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            return line.mid(at + marker.size()).toString();
    }
    return u"/"_s;
}

} // namespace Vorel
