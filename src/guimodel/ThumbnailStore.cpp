/*
 * Reads and writes PNG thumbnails and failure records in a folder tree keyed by file URI. A lookup
 * hashes the URI to a path, decodes what is there, and accepts it only if the URI and modification
 * time embedded in the image match the caller's. Writing goes the other way: the image is encoded
 * in memory, text chunks are spliced in, and the result reaches its final name through a temporary
 * file and a rename. Failure records take the same two routes with a one-pixel image. No state
 * changes between calls, so they may come in any order.
 */
#include "guimodel/ThumbnailStore.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VOREL_VERSION
// Must be a string literal, since failurePath() pastes it into QStringLiteral; without a
// definition the records go under fail/vorel-0.
#define VOREL_VERSION "0"
#endif

namespace Vorel {

namespace {

const char UriKey[] = "Thumb::URI";
const char MTimeKey[] = "Thumb::MTime";
// Written when the size is known, but not compared by readMatching(); only the URI and time decide
// a match.
const char SizeKey[] = "Thumb::Size";

QString cacheHome()
{
    const QByteArray env = qgetenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is invalid and must be ignored, not resolved
    // against whatever folder we happen to run in.
    if (!env.isEmpty() && env.startsWith('/'))
        return QFile::decodeName(env);
    return QFile::decodeName(qgetenv("HOME")) + QStringLiteral("/.cache");
}

// Creates every missing folder of `path` with mode 0700: thumbnails reveal what
// files a user has, so nobody else may list them.
Result<void> makePrivateFolders(const QString &path)
{
    // Works on the encoded bytes, cutting at each slash. For "/a/b" the cuts fall at 2 and 4, so
    // "/a" and then "/a/b" are made; starting at 1 skips the empty name before the leading slash.
    const QByteArray bytes = QFile::encodeName(path);
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes.at(i) != '/')
            continue;
        const QByteArray part = bytes.left(i);
        // A folder that already exists is accepted and keeps the mode it has, so 0700 applies just
        // to those created here.
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return Unexpected(
                errorFromErrno(errno, QFile::decodeName(part), QStringLiteral("create")));
    }
    return {};
}

// The CRC-32 that PNG requires on every chunk: reflected polynomial, register starting at all ones
// and inverted at the end.
quint32 crc32(const QByteArray &data)
{
    // Built on the first call; initialisation of a function-level static is thread-safe, so
    // concurrent workers may arrive here together.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (char byte : data)
        c = table[(c ^ static_cast<quint8>(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// Lays out length, type, data and CRC. The length counts the data alone while the CRC covers type
// and data. For "Thumb::MTime", a NUL and ten digits, the length field says 23 and the chunk takes
// 35 bytes.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray body = type + data;
    QByteArray chunk(4, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(data.size()), chunk.data());
    chunk += body;
    QByteArray crc(4, Qt::Uninitialized);
    qToBigEndian(crc32(body), crc.data());
    return chunk + crc;
}

std::optional<qint64> parseTime(const QString &text)
{
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    if (ok)
        return seconds;
    // Some writers store the time with a fraction; the whole seconds are what count.
    const double value = text.toDouble(&ok);
    // "1700000000.75" fails as an integer, parses as a double and gives 1700000000. Text that is
    // no number gives nullopt, which readMatching() treats as a mismatch.
    if (ok)
        return static_cast<qint64>(value);
    return std::nullopt;
}

} // namespace

ThumbnailStore::ThumbnailStore(const QString &root)
    : m_root(root.isEmpty() ? cacheHome() + QStringLiteral("/thumbnails") : root)
{
}

// The bounds are inclusive: 128 gives Normal, 129 gives Large. Anything above 512 gives XXLarge,
// even a request beyond that folder's 1024.
ThumbnailStore::Folder ThumbnailStore::folderFor(int pixels)
{
    if (pixels <= 128)
        return Folder::Normal;
    if (pixels <= 256)
        return Folder::Large;
    if (pixels <= 512)
        return Folder::XLarge;
    return Folder::XXLarge;
}

int ThumbnailStore::folderPixels(Folder folder)
{
    switch (folder) {
    case Folder::Normal:
        return 128;
    case Folder::Large:
        return 256;
    case Folder::XLarge:
        return 512;
    case Folder::XXLarge:
        return 1024;
    }
    return 128;
}

QString ThumbnailStore::folderName(Folder folder)
{
    switch (folder) {
    case Folder::Normal:
        return QStringLiteral("normal");
    case Folder::Large:
        return QStringLiteral("large");
    case Folder::XLarge:
        return QStringLiteral("x-large");
    case Folder::XXLarge:
        return QStringLiteral("xx-large");
    }
    return QStringLiteral("normal");
}

QByteArray ThumbnailStore::fileUri(const QString &path) { return fileUri(QFile::encodeName(path)); }

// A space becomes "%20" and the bytes C3 A9 become "%C3%A9". The spelling matters down to the
// upper-case hex digits, because the MD5 of this string names the file: another spelling of the
// same path would miss the existing thumbnail.
QByteArray ThumbnailStore::fileUri(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray uri("file://");
    uri.reserve(uri.size() + bytes.size() * 3);
    for (char c : bytes) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would give negative
        // indexes into the hex table.
        const auto u = static_cast<quint8>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
                           || (u >= '0' && u <= '9')
                           || std::strchr("-._~!$&'()*+,=:@/", c) != nullptr;
        // strchr also finds the terminating NUL of its list, so a zero byte has to be excluded
        // separately.
        if (plain && u != 0) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[u >> 4];
            uri += hex[u & 0xf];
        }
    }
    return uri;
}

QString ThumbnailStore::thumbnailPath(const QByteArray &uri, Folder folder) const
{
    const QByteArray md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
    return m_root + u'/' + folderName(folder) + u'/' + QString::fromLatin1(md5)
           + QStringLiteral(".png");
}

// With the version in the path, a failure recorded by one version is not seen by another, which
// tries the file again.
QString ThumbnailStore::failurePath(const QByteArray &uri) const
{
    const QByteArray md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
    return m_root + QStringLiteral("/fail/vorel-") + QStringLiteral(VOREL_VERSION) + u'/'
           + QString::fromLatin1(md5) + QStringLiteral(".png");
}

std::optional<QImage>
ThumbnailStore::readMatching(const QString &path, const QByteArray &uri, qint64 mtimeSeconds) const
{
    // QImageReader::text() before decoding splits keys at the colon, so
    // "Thumb::URI" can only be looked up on the decoded image; the files are small.
    QImage image = QImageReader(path, "png").read();
    // A missing or undecodable file yields a null image and counts as a mismatch. An unreadable
    // time does too, since an empty optional never equals a number.
    if (image.isNull() || image.text(QString::fromLatin1(UriKey)).toLatin1() != uri
        || parseTime(image.text(QString::fromLatin1(MTimeKey))) != mtimeSeconds)
        return std::nullopt;
    return image;
}

std::optional<QImage>
ThumbnailStore::read(const QByteArray &uri, qint64 mtimeSeconds, Folder folder) const
{
    return readMatching(thumbnailPath(uri, folder), uri, mtimeSeconds);
}

bool ThumbnailStore::hasFailure(const QByteArray &uri, qint64 mtimeSeconds) const
{
    return readMatching(failurePath(uri), uri, mtimeSeconds).has_value();
}
Result<void> ThumbnailStore::write(const QByteArray &uri,
                                   qint64 mtimeSeconds,
                                   std::optional<qint64> fileSize,
                                   Folder folder,
                                   const QImage &image) const
{
    QList<std::pair<QByteArray, QByteArray>> texts{{UriKey, uri},
                                                   {MTimeKey, QByteArray::number(mtimeSeconds)}};
    if (fileSize)
        texts.append({SizeKey, QByteArray::number(*fileSize)});
    return writePng(thumbnailPath(uri, folder), image, texts);
}

Result<void> ThumbnailStore::recordFailure(const QByteArray &uri, qint64 mtimeSeconds) const
{
    // The pixel means nothing, but the record must be a decodable PNG: hasFailure() reads it
    // through readMatching(), which rejects null images.
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    return writePng(failurePath(uri), blank,
                    {{UriKey, uri}, {MTimeKey, QByteArray::number(mtimeSeconds)}});
}

Result<void> ThumbnailStore::writePng(const QString &path,
                                      const QImage &image,
                                      const QList<std::pair<QByteArray, QByteArray>> &texts) const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return Unexpected(makeError(Error::Code::WriteUnknown,
                                    QStringLiteral("The thumbnail could not be encoded."),
                                    writer.errorString(), path));
    // Qt's writer compresses longer texts into zTXt chunks; the cache's readers
    // expect plain tEXt, so the chunks go in by hand, right after IHDR (8 bytes
    // of signature and 25 of IHDR) where readers find them before the pixels.
    QByteArray png = buffer.data();
    // The chunk type sits at offset 12, after the 8-byte signature and the 4-byte length; IHDR's
    // 25 bytes are length, type, 13 of data and CRC. The check keeps the insertion from landing
    // inside some other chunk.
    const qsizetype afterHeader = 8 + 25;
    if (png.size() < afterHeader || png.mid(12, 4) != "IHDR")
        return Unexpected(makeError(Error::Code::WriteUnknown,
                                    QStringLiteral("The thumbnail could not be encoded."),
                                    QString(), path));
    QByteArray chunks;
    for (const auto &[key, value] : texts)
        chunks += pngChunk("tEXt", key + '\0' + value);
    png.insert(afterHeader, chunks);

    const qsizetype slash = path.lastIndexOf(u'/');
    if (auto made = makePrivateFolders(path.left(slash)); !made)
        return made;

    // Created beside the target because rename() cannot cross file systems. mkostemp fills in the
    // X's in place, so this buffer then holds the real name for the unlink and rename below.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    // mkostemp creates the file with mode 0600.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Unexpected(errorFromErrno(errno, path, QStringLiteral("create")));
    qsizetype written = 0;
    // write() may take fewer bytes than offered, so the loop continues from the count so far.
    while (written < png.size()) {
        const ssize_t n = ::write(fd, png.constData() + written, png.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is saved before close and unlink can overwrite it. A write of zero bytes sets
            // no errno and is reported as EIO instead of looping forever.
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.constData());
            return Unexpected(errorFromErrno(err, path, QStringLiteral("write")));
        }
        written += n;
    }
    // Some file systems report a failed write only at close, so the file is not put in place until
    // this succeeds.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        return Unexpected(errorFromErrno(err, path, QStringLiteral("write")));
    }
    // Replaces an older thumbnail of the same name in one step; a reader that already opened the
    // old file keeps reading the old content.
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        return Unexpected(errorFromErrno(err, path, QStringLiteral("rename")));
    }
    return {};
}

} // namespace Vorel
