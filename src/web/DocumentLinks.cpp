#include "web/DocumentLinks.h"

#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"
#include "web/DocumentSchemeHandler.h"

#include <QFile>
#include <QMimeDatabase>
#include <fcntl.h>
#include <sys/stat.h>

namespace Vorel {

namespace {

// Types whose default application runs them: opening such a file is starting a program.
bool isLaunchableType(const QMimeType &type)
{
    static const QStringList launchable{
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        // Windows shortcuts run their target through a compatibility layer; Java Web
        // Start files fetch and run a program.
        QStringLiteral("application/x-ms-shortcut"),
        QStringLiteral("application/x-java-jnlp-file"),
    };
    for (const QString &name : launchable) {
        if (type.inherits(name))
            return true;
    }
    return false;
}

// Names whose handlers run something, where the MIME database may not know the type
// (it has no shortcut type on some systems).
bool hasLaunchableSuffix(const QByteArray &path)
{
    const QByteArray lower = localFileName(path).toLower();
    return lower.endsWith(".lnk") || lower.endsWith(".jnlp");
}

// A Windows shortcut by its header (its size, then the shell-link class ID), whatever
// its name.
bool isShellLink(const QByteArray &head)
{
    static const QByteArray header("\x4C\x00\x00\x00\x01\x14\x02\x00\x00\x00\x00\x00"
                                   "\xC0\x00\x00\x00\x00\x00\x00\x46",
                                   20);
    return head.startsWith(header);
}

} // namespace

LinkTarget linkTarget(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
        return url.isValid() ? LinkTarget::application : LinkTarget::ignored;
    if (scheme == u"file" || scheme == QLatin1String(DocumentSchemeHandler::schemeName()))
        return LinkTarget::localFile;
    return LinkTarget::ignored;
}

QByteArray documentFolderPath(const QUrl &document)
{
    return parentLocalPath(localPathBytes(document));
}

QByteArray linkedLocalPath(const QUrl &url, const QByteArray &documentFolder)
{
    if (url.isLocalFile())
        return localPathBytes(url);
    if (url.scheme().toLower() != QLatin1String(DocumentSchemeHandler::schemeName()))
        return {};
    const QByteArray relative = FolderSchemeHandler::decodedPath(url);
    if (relative.isEmpty() || relative == "/")
        return {};
    return cleanLocalPath(documentFolder + '/' + relative);
}

LocalLink classifyLocalLink(const QByteArray &path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return LocalLink::missing;
    if (!S_ISREG(st.st_mode))
        return LocalLink::reveal;
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return LocalLink::reveal;
    const QMimeDatabase db;
    // By name and by content: a launcher or a program keeps its type under another name.
    if (hasLaunchableSuffix(path)
        || isLaunchableType(
            db.mimeTypeForFile(displayPath(urlFromLocalPath(path)), QMimeDatabase::MatchExtension)))
        return LocalLink::reveal;
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    QFile file;
    if (!fd || !file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return LocalLink::reveal; // what cannot be looked at is not opened
    if (isShellLink(file.peek(20)))
        return LocalLink::reveal;
    return isLaunchableType(db.mimeTypeForData(&file)) ? LocalLink::reveal : LocalLink::open;
}

} // namespace Vorel
