/*
 * Turns errno values into the Error that the platform code hands back in a Result. The byte-path
 * form of errorFromErrno decodes the path and calls the text form, which asks codeForErrno for a
 * code and lets that code choose the user's sentence. makeError skips all of this and stores what
 * its caller gives.
 */
#include "platform/Error.h"

#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace Vorel {

namespace {

Error::Code codeForErrno(int err)
{
    switch (err) {
    case ENOENT:
        return Error::Code::NoSuchFile;
    case EEXIST:
    case ENOTEMPTY:
        return Error::Code::FileExists;
    case EACCES:
    case EPERM:
    case EROFS:
        return Error::Code::PermissionDenied;
    case ENOTDIR:
        return Error::Code::NotAFolder;
    case EISDIR:
        return Error::Code::IsAFolder;
    case ENOSPC:
    case EDQUOT:
        return Error::Code::NoSpace;
    case ECANCELED:
        return Error::Code::UserCancelled;
    case ETIMEDOUT:
        return Error::Code::TimedOut;
    case ENOTSUP:
        return Error::Code::Unsupported;
    case EINVAL:
        return Error::Code::InvalidArgument;
    default:
        return Error::Code::Errno;
    }
}

QString tr(const char *text) { return QCoreApplication::translate("Vorel::Error", text); }

} // namespace

Error errorFromErrno(int err, const QString &path, const QString &action)
{
    Error e;
    e.code = codeForErrno(err);
    // The raw number is kept because codes merge errnos: EPERM, EACCES and EROFS all give
    // PermissionDenied, yet copyFolderContents leaves out a device node on the first two but fails
    // on the third.
    e.errnoValue = err;
    e.path = path;
    e.detail = QString::fromLocal8Bit(std::strerror(err));
    // A path that ends in a slash, such as "/", has an empty file name; the sentence then shows
    // the whole path.
    const QString name = path.isEmpty() ? QString() : QFileInfo(path).fileName();
    // As the views show it: a line feed or a tab in a name is shown as "\x0A" or "\x09".
    const QString quoted = withHiddenCharactersShown(name.isEmpty() ? path : name);
    switch (e.code) {
    case Error::Code::NoSuchFile:
        e.message = tr("The item “%1” couldn’t be found.").arg(quoted);
        break;
    case Error::Code::FileExists:
        e.message = tr("An item named “%1” already exists.").arg(quoted);
        break;
    case Error::Code::PermissionDenied:
        e.message = tr("You don’t have permission to %1 “%2”.")
                        .arg(action.isEmpty() ? tr("access") : action, quoted);
        break;
    case Error::Code::NoSpace:
        e.message = tr("There isn’t enough space to write “%1”.").arg(quoted);
        break;
    case Error::Code::UserCancelled:
        e.message = tr("The operation was cancelled.");
        break;
    // NotAFolder, IsAFolder and the other codes without a sentence of their own end here, so the
    // strerror text has to supply the reason.
    default:
        if (action.isEmpty())
            e.message = tr("“%1” couldn’t be used: %2.").arg(quoted, e.detail);
        else
            e.message = tr("Couldn’t %1 “%2”: %3.").arg(action, quoted, e.detail);
        break;
    }
    return e;
}

Error errorFromErrno(int err, const QByteArray &path, const QString &action)
{
    return errorFromErrno(err, QFile::decodeName(path), action);
}

// For failures that no errno describes, such as the socket in copySpecial; `errnoValue` stays 0.
Error makeError(Error::Code code,
                const QString &message,
                const QString &detail,
                const QString &path)
{
    Error e;
    e.code = code;
    e.message = message;
    e.detail = detail;
    e.path = path;
    return e;
}

} // namespace Vorel
