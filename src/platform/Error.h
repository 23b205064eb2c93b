#pragma once

#include <QByteArray>
#include <QString>
#include <tl/expected.hpp>

namespace Vorel {

// A failure as the user and the log see it. `message` is the user's sentence
// naming the item, `detail` the errno text or a tool's output.
struct Error
{
    enum class Code
    {
        NoSuchFile,
        FileExists,
        PermissionDenied,
        NotAFolder,
        IsAFolder,
        NoSpace,
        WriteUnknown,
        ReadUnknown,
        UserCancelled,
        TimedOut,
        Unsupported,
        InvalidArgument,
        ProcessFailed,
        // The folder an item is to go back to is now another one, someone else's.
        FolderReplaced,
        Errno, // anything else: see `errnoValue`
    };

    Code code = Code::Errno;
    int errnoValue = 0;
    QString path;
    QString message;
    QString detail;
};

template <typename T> using Result = tl::expected<T, Error>;

using Unexpected = tl::unexpected<Error>;

// The one place that turns an errno into an Error. `path` names the item in the
// user's sentence; `action` says what was being done ("read", "open", "create").
Error errorFromErrno(int err, const QString &path, const QString &action = QString());

// The same for a path given as its exact bytes; the user's sentence shows it as text.
Error errorFromErrno(int err, const QByteArray &path, const QString &action = QString());

Error makeError(Error::Code code,
                const QString &message,
                const QString &detail = QString(),
                const QString &path = QString());

} // namespace Vorel
