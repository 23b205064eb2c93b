/*
 * Asks the kernel, the extended attributes and the desktop's recently-used list for single facts
 * about an item. The functions share no state and can be called in any order. The lock, block and
 * attribute reads describe a final link itself, and setItemLocked() refuses one. Readers answer a
 * failure with false, an absent value or an empty list, while setItemLocked() explains it in a
 * sentence.
 */
#include "infomodel/ItemFacts.h"

#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::ItemFacts", text); }

std::optional<QString> attributeText(const QByteArray &path, const char *attribute)
{
    // A value longer than this makes the call fail, so it counts as absent and is not cut short.
    char buffer[8192];
    const ssize_t n = ::lgetxattr(path.constData(), attribute, buffer, sizeof buffer);
    if (n <= 0)
        return std::nullopt;
    // The length is passed because an attribute value need not end in a null byte.
    const QString text = QString::fromUtf8(buffer, n).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace

bool isItemLocked(const QByteArray &path)
{
    struct statx st
    {
    };
    if (path.isEmpty()
        || ::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0)
        return false;
    // The mask bit tells whether the file system reports this attribute at all; where it does not,
    // the item counts as unlocked.
    return (st.stx_attributes_mask & STATX_ATTR_IMMUTABLE)
           && (st.stx_attributes & STATX_ATTR_IMMUTABLE);
}

Result<void> setItemLocked(const QByteArray &path, bool locked)
{
    const QString name = displayName(localFileName(path));
    // Takes the error number as an argument because the calls made in here could overwrite errno.
    // The Error comes from errorFromErrno() and just its message is replaced.
    const auto refused = [&](int err) {
        const QString sentence = locked ? tr("“%1” couldn’t be locked.").arg(name)
                                        : tr("“%1” couldn’t be unlocked.").arg(name);
        QString reason;
        if (err == EPERM || err == EACCES)
            reason = tr("Only an administrator can lock or unlock items.");
        else if (err == ENOTTY || err == EOPNOTSUPP || err == EINVAL)
            reason = tr("Its file system can’t lock items.");
        else
            reason = QString::fromLocal8Bit(::strerror(err));
        Error error = errorFromErrno(err, path, tr("lock"));
        error.message = sentence + u' ' + reason;
        return Unexpected(error);
    };
    // O_NOFOLLOW: a link is refused rather than followed. O_NONBLOCK keeps a FIFO
    // from waiting for a writer.
    const int fd =
        ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Opening a link with O_NOFOLLOW gives ELOOP; mapped this way, the reason speaks of locking
    // and not of too many links.
    if (fd < 0)
        return refused(errno == ELOOP ? EOPNOTSUPP : errno);
    // The flags are read first because the set call replaces them all. With FS_NOATIME_FL (0x80)
    // present, locking writes 0x90 and unlocking writes 0x80 again.
    int flags = 0;
    int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    if (result == 0) {
        flags = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    // Saved before close(), which may change errno.
    const int err = errno;
    ::close(fd);
    if (result != 0)
        return refused(err);
    return {};
}

std::optional<qint64> allocatedSize(const QByteArray &path)
{
    struct statx st
    {
    };
    // The call can succeed without supplying the block count, so the returned mask is tested as
    // well.
    if (path.isEmpty()
        || ::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BLOCKS, &st) != 0
        || !(st.stx_mask & STATX_BLOCKS))
        return std::nullopt;
    // The kernel counts in units of 512 bytes whatever the file system's block size: 16 blocks are
    // 8192 bytes. A sparse file can come out smaller than its length.
    return qint64(st.stx_blocks) * 512;
}

QStringList whereFroms(const QByteArray &path)
{
    QStringList result;
    // A missing attribute leaves no gap, so a single entry may be either the origin or the
    // referrer.
    for (const char *attribute : {"user.xdg.origin.url", "user.xdg.referrer.url"}) {
        if (std::optional<QString> text = attributeText(path, attribute))
            result.append(*text);
    }
    return result;
}

std::optional<QDateTime> lastOpenedDate(const QByteArray &encodedFileUrl)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QFile file(dataHome + QStringLiteral("/recently-used.xbel"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QUrl wanted = QUrl::fromEncoded(encodedFileUrl);
    std::optional<QDateTime> newest;
    QXmlStreamReader xml(&file);
    // Malformed XML also ends the loop, and the newest date found up to there is returned.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"bookmark")
            continue;
        const auto attributes = xml.attributes();
        // Writers differ in which characters they escape; compare the decoded URLs.
        if (QUrl::fromEncoded(attributes.value(QStringLiteral("href")).toUtf8()) != wanted)
            continue;
        const QDateTime visited = QDateTime::fromString(
            attributes.value(QStringLiteral("visited")).toString(), Qt::ISODateWithMs);
        // An entry with an unreadable date is passed over; when several entries match, the latest
        // date wins whatever their order.
        if (visited.isValid() && (!newest || visited > *newest))
            newest = visited;
    }
    return newest;
}

} // namespace Vorel
