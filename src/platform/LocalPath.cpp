#include "platform/LocalPath.h"

#include <QFile>
#include <QStringDecoder>
#include <climits>
#include <cstdlib>

namespace Vorel {

QByteArray localPathBytes(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // FullyEncoded keeps every byte that is not valid UTF-8 as %XX, so decoding
    // the percent-encoding gives the name exactly as the kernel has it.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QUrl urlFromLocalPath(const QByteArray &path)
{
    if (path.isEmpty())
        return {};
    // Characters QUrl keeps as they are in a path stay unencoded, so that a valid
    // UTF-8 path gives exactly the URL QUrl::fromLocalFile gives (same ==, same hash).
    return QUrl::fromEncoded(QByteArrayLiteral("file://")
                                 + path.toPercentEncoding(QByteArrayLiteral("/!$&'()*+,:;=@[]")),
                             QUrl::StrictMode);
}

QUrl childUrl(const QUrl &folder, const QByteArray &name)
{
    QByteArray path = localPathBytes(folder);
    if (!path.endsWith('/'))
        path += '/';
    return urlFromLocalPath(path + name);
}

QByteArray fileNameBytes(const QUrl &url)
{
    QByteArray path = localPathBytes(url);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString displayPath(const QUrl &url) { return QFile::decodeName(localPathBytes(url)); }

QString displayName(const QByteArray &nameBytes) { return QFile::decodeName(nameBytes); }

bool isTextSafePath(const QByteArray &path)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(path);
    return !decoder.hasError() && text.toUtf8() == path;
}

QByteArray cleanLocalPath(const QByteArray &path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = path.startsWith('/');
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == ".." && !parts.isEmpty() && parts.last() != "..")
            parts.removeLast();
        else if (part == ".." && absolute)
            continue; // nothing above the root
        else
            parts.append(part);
    }
    QByteArray clean = absolute ? QByteArray("/") : QByteArray();
    clean += parts.join('/');
    return clean.isEmpty() ? QByteArray(".") : clean;
}

QByteArray parentLocalPath(const QByteArray &path)
{
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : p.left(slash);
}

QByteArray localFileName(const QByteArray &path)
{
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return p == "/" ? QByteArray() : p.mid(p.lastIndexOf('/') + 1);
}

QByteArray joinLocalPath(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray canonicalLocalPath(const QByteArray &path)
{
    char resolved[PATH_MAX];
    if (path.isEmpty() || ::realpath(path.constData(), resolved) == nullptr)
        return {};
    return QByteArray(resolved);
}

} // namespace Vorel
