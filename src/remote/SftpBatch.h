#pragma once

#include "remote/RemoteError.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace Vorel {

// The text an SFTP session hands OpenSSH's tools and reads back from them.

// The longest batch line, "-" included, that sftp reads as one command. sftp reads
// batch lines into a 2,048-byte buffer and runs the rest of a longer line as a command
// of its own, and a rest starting with "!" runs in a local shell.
constexpr qsizetype maxSftpBatchLineBytes = 2000;

// A path as one argument of a batch command: backslashes doubled, double quotes
// escaped, the whole in double quotes. Inside the quotes blanks and wildcards are
// plain characters.
QString quoteSftpPath(const QString &path);

// A batch command with its paths quoted, or `failed` naming the path when it cannot be
// carried on one batch line unchanged: a line feed, carriage return or NUL in it, a
// leading "-" (read as an option), or a line longer than sftp reads whole.
RemoteResult<QString> sftpCommandLine(const QString &command, const QStringList &paths);

// What sftp -b - reads: every line with "-" before it (a failed command does not end
// the batch), each ending with a line feed.
QString sftpBatchInput(const QStringList &lines);

// The first line of a tool's error output that reports a failure: empty lines and
// "**" notices do not count. None when there is no such line.
std::optional<QString> firstSshErrorLine(const QString &errorOutput);

// What went wrong, read from a control master's error output.
RemoteError remoteErrorFromSshOutput(const QString &output, const QString &host);

// The folder printed by "pwd"; "/" when the output names none.
QString homeFolderFromPwdOutput(const QString &output);

} // namespace Vorel
