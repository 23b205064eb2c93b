/*
 * Moves data between local files and the bucket, and renames and deletes objects there. The public
 * operations turn entries or URLs into keys and work through them in turn, stopping at the first
 * failure; what was finished before it stays. Single requests are signed, then go through
 * sendChecked(), which turns a transport failure, a local file failure or an error status into one
 * RemoteError. Large uploads and copies share sendInParts(), which starts a multipart upload, runs
 * parts side by side and then completes or aborts it. Folders exist in the bucket only as key
 * prefixes and marker keys ending in "/".
 */
#include "model/FileItem.h"
#include "platform/DirectoryStream.h"
#include "platform/Error.h"
#include "platform/FileOperations.h"
#include "platform/FileReading.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"
#include "remote/S3ListPage.h"
#include "remote/S3Requests.h"
#include "remote/S3XMLReader.h"

#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The error number is a parameter, so a caller can save errno before its cleanup calls overwrite
// it.
RemoteUnexpected localFailure(int err, const QByteArray &path, const QString &action)
{
    return RemoteUnexpected(RemoteError::fromError(errorFromErrno(err, path, action)));
}

RemoteUnexpected unsafeKey(const QString &key)
{
    // A key may hold a NUL character, which is shown as a backslash and a zero so that it is
    // visible in the message.
    return RemoteUnexpected(RemoteError::failed(
        u"Couldn\u2019t download \u201C"_s + QString(key).replace(QChar(0), u"\\0"_s)
        + u"\u201D: its name would place it outside the chosen folder."_s));
}

// Opens (making it first when missing) the folder `name` inside `parentFd`, never
// through a symbolic link, so nothing below can lead out of the chosen folder.
Result<UniqueFd> openSubfolder(int parentFd, const QByteArray &name, const QByteArray &shown)
{
    // An existing entry is accepted here, so a download merges into a folder that is already
    // there. Whether the entry really is a folder is settled by the open that follows.
    if (::mkdirat(parentFd, name.constData(), 0777) != 0 && errno != EEXIST)
        return Unexpected(errorFromErrno(errno, shown, u"create"_s));
    UniqueFd fd(
        ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // O_NOFOLLOW can report a symbolic link as ELOOP, which would read as a loop of links; the
    // user is told that it is not a folder.
    if (!fd)
        return Unexpected(errorFromErrno(errno == ELOOP ? ENOTDIR : errno, shown, u"open"_s));
    return fd;
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works only when its result is converted to a string, so this otherwise unused
    // variable is what makes hasError() mean something.
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

RemoteUnexpected unsendableName(const QByteArray &path)
{
    return RemoteUnexpected(RemoteError::failed(
        u"Couldn\u2019t send \u201C"_s + displayName(localFileName(path))
        + u"\u201D: its name isn\u2019t valid text, and the bucket keeps names as text."_s));
}

// By the extension alone: the database's whole-name patterns (a "README", a
// "Makefile") would give a file without an extension a type the other side does not
// expect.
QString mimeTypeForName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // No dot, a leading dot only (".profile") or a dot at the end ("notes.") all count as no
    // extension.
    if (dot <= 0 || dot == name.size() - 1)
        return u"application/octet-stream"_s;
    // Only the last extension is looked up, behind a neutral stem: "archive.tar.gz" is asked for
    // as "file.gz". MatchExtension keeps the database from opening any file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(u"file"_s + name.mid(dot),
                                                           QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : u"application/octet-stream"_s;
}

// The error an answer of status 200 can still carry in its body, as a completion or a
// copy that failed on the way does.
std::optional<RemoteError> errorInBody(const QByteArray &body)
{
    const S3XMLReader reader(body);
    // A body without a "Code" element is taken as a success. With one, the "Message" text is
    // preferred and the code itself is the fallback.
    if (!reader.topLevel().contains(u"Code"_s))
        return std::nullopt;
    return RemoteError::failed(
        reader.topLevel().value(u"Message"_s, reader.topLevel().value(u"Code"_s)));
}

} // namespace

QByteArray s3CopySource(const QString &bucket, const QString &key)
{
    // The server decodes the value before it looks the key up, so every byte it could
    // read as something else goes as %XX.
    return QUrl::toPercentEncoding(u'/' + bucket + u'/' + key, "/");
}

// Sends one request and waits for its answer. `ownFailure` points to a string that the caller's
// body stream may fill during the transfer, so it is read only after performS3Request() has
// returned.
RemoteResult<S3HttpAnswer> S3Requests::sendChecked(const S3HttpRequest &request,
                                                  const S3BodyStreams &streams,
                                                  const QString *ownFailure) const
{
    ++m_requestsSent;
    return checked(performS3Request(request, m_cancelled, streams), ownFailure);
}

RemoteResult<S3HttpAnswer> S3Requests::checked(tl::expected<S3HttpAnswer, QString> answer,
                                               const QString *ownFailure) const
{
    // No answer at all comes first, then an answer with an error status. The local message wins
    // only when there is no answer, and an empty string means the local side had no trouble.
    if (!answer) {
        // A local read or write failure says which file, better than the transfer can.
        if (ownFailure && !ownFailure->isEmpty())
            return RemoteUnexpected(RemoteError::failed(*ownFailure));
        return RemoteUnexpected(RemoteError::failed(answer.error()));
    }
    if (auto checked = s3ErrorFromResponse(m_server, answer->status, answer->body); !checked)
        return RemoteUnexpected(checked.error());
    return std::move(*answer);
}

// For requests whose answer matters only as success or failure; the answer's headers and body are
// dropped.
RemoteResult<void> S3Requests::sendStreamed(const S3HttpRequest &request,
                                            const S3BodyStreams &streams,
                                            const QString *ownFailure) const
{
    if (auto answer = sendChecked(request, streams, ownFailure); !answer)
        return RemoteUnexpected(answer.error());
    return {};
}

RemoteResult<void> S3Requests::downloadObject(const QString &key,
                                              int folderFd,
                                              const QByteArray &name,
                                              const QByteArray &shownPath) const
{
    // An early check that saves fetching an object which could not be put in place. A symbolic
    // link counts as existing even when its target is missing. The final decision is made by the
    // rename at the end, as the name may be taken during the transfer.
    struct stat existing;
    if (::fstatat(folderFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return localFailure(EEXIST, shownPath, u"create"_s);

    // The bytes are the object's own: no content coding is asked for or undone.
    const auto request = makeSignedRequest("GET", key, {}, {{"accept-encoding", "identity"}});
    if (!request)
        return RemoteUnexpected(request.error());

    // The body goes into a temporary beside the target, so the finished file is moved
    // into place in one step and a failed transfer leaves nothing under the name.
    QByteArray temporary;
    UniqueFd file;
    // Only a name collision leads to another try with a new random name; other errors return at
    // once. O_EXCL makes sure that the file written to is one created here.
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary =
            ".vorel-download-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        file.reset(::openat(folderFd, temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file && errno != EEXIST)
            return localFailure(errno, shownPath, u"create"_s);
    }
    if (!file)
        return localFailure(EEXIST, shownPath, u"create"_s);
    const auto removeTemporary = [&] { ::unlinkat(folderFd, temporary.constData(), 0); };

    QString writeFailure;
    S3BodyStreams streams;
    streams.writeBody = [&](const char *data, qint64 bytes) {
        // write() may take fewer bytes than offered, so the rest is offered again until nothing is
        // left. With 100 bytes and a first write of 60, the next round starts at byte 60 with 40
        // to go.
        while (bytes > 0) {
            const ssize_t written = ::write(file.get(), data, size_t(bytes));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A write that takes nothing without an error sets no errno, so it is reported as
                // a full disk and does not loop forever.
                writeFailure =
                    errorFromErrno(written < 0 ? errno : ENOSPC, shownPath, u"write"_s).message;
                return false;
            }
            data += written;
            bytes -= written;
        }
        return true;
    };
    if (auto sent = sendStreamed(*request, streams, &writeFailure); !sent) {
        removeTemporary();
        return sent;
    }
    // Some file systems report a failed write only at close, so the result is checked before the
    // file gets its final name. The descriptor is released first so that the destructor does not
    // close it a second time.
    if (::close(file.release()) != 0) {
        // Saved before the temporary is removed, because unlinkat() may change errno.
        const int err = errno;
        removeTemporary();
        return localFailure(err, shownPath, u"write"_s);
    }
    // Never over a file that is there: plain rename would replace it.
    if (::renameat2(folderFd, temporary.constData(), folderFd, name.constData(), RENAME_NOREPLACE)
        != 0) {
        int err = errno;
        if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
            // File systems without the flag: a hard link fails on an existing name too.
            if (::linkat(folderFd, temporary.constData(), folderFd, name.constData(), 0) == 0) {
                // The link gave the file its final name as a second name; removing the temporary
                // one leaves just that.
                removeTemporary();
                return {};
            }
            // The link's own error is the one to report now, for example EEXIST, and not that the
            // flag is unsupported.
            err = errno;
        }
        removeTemporary();
        return localFailure(err, shownPath, u"create"_s);
    }
    return {};
}

RemoteResult<void> S3Requests::download(const QList<RemoteEntry> &entries,
                                        const QUrl &destination) const
{
    const QByteArray destinationPath = localPathBytes(destination);
    // The chosen folder may itself be a symbolic link, so O_NOFOLLOW is absent only here.
    // Everything below is opened relative to this descriptor, which keeps pointing at the same
    // folder even if its path is renamed meanwhile.
    UniqueFd destinationFd(::open(destinationPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destinationFd)
        return localFailure(errno, destinationPath, u"open"_s);

    for (const RemoteEntry &entry : entries) {
        // The name is used as a single path component below, so it is checked before anything is
        // opened or created with it. Entries handled earlier in the list are already on disk by
        // then.
        if (!isPlainEntryName(entry.name))
            return unsafeKey(entry.isFolder ? keyPrefix(entry.path) : stripSlashes(entry.path));
        const QByteArray name = entry.name.toUtf8();
        const QByteArray target = joinLocalPath(destinationPath, name);

        if (!entry.isFolder) {
            if (auto done =
                    downloadObject(stripSlashes(entry.path), destinationFd.get(), name, target);
                !done)
                return done;
            continue;
        }

        const QString prefix = keyPrefix(entry.path);
        const auto objects = listAllObjects(entry.path);
        if (!objects)
            return RemoteUnexpected(objects.error());
        // Every key is checked before anything of the folder is written.
        QList<QStringList> places;
        // One list of components per object, at the same index, so that the second loop need not
        // split the keys again.
        places.reserve(objects->size());
        for (const auto &object : *objects) {
            const auto components = object.key.startsWith(prefix)
                                        ? keyPathComponents(object.key.mid(prefix.size()))
                                        : std::nullopt;
            if (!components)
                return unsafeKey(object.key);
            places.append(*components);
        }

        auto top = openSubfolder(destinationFd.get(), name, target);
        if (!top)
            return RemoteUnexpected(RemoteError::fromError(top.error()));
        for (qsizetype i = 0; i < objects->size(); ++i) {
            // A key ending in "/" is a folder marker: it makes a folder but has no file to fetch.
            const bool marker = objects->at(i).key.endsWith(u'/');
            const QStringList &components = places[i];
            // Without this check a key with no components would reach components.last() on an
            // empty list.
            if (components.isEmpty() && !marker)
                return unsafeKey(objects->at(i).key);
            // Each folder is opened from the one above it, so a symbolic link already in
            // the destination is never followed out of it.
            UniqueFd folder(::dup(top->get()));
            // This path is only for messages; the files themselves are reached through the
            // descriptors.
            QByteArray shown = target;
            // For a file the last component is its name, so the components "b" and "c.txt" open
            // one folder, "b". For a marker all of them are folders, and there may be none.
            const qsizetype folders = marker ? components.size() : components.size() - 1;
            for (qsizetype c = 0; c < folders; ++c) {
                const QByteArray part = components[c].toUtf8();
                shown = joinLocalPath(shown, part);
                auto next = openSubfolder(folder.get(), part, shown);
                if (!next)
                    return RemoteUnexpected(RemoteError::fromError(next.error()));
                // The walk goes one level down; the child was opened through its parent, so the
                // parent's descriptor is no longer needed.
                folder = std::move(*next);
            }
            if (marker)
                continue;
            const QByteArray fileName = components.last().toUtf8();
            // The object's full key is requested as listed, not put together again from its
            // components, so it matches the stored key byte for byte.
            if (auto done = downloadObject(objects->at(i).key, folder.get(), fileName,
                                           joinLocalPath(shown, fileName));
                !done)
                return done;
        }
    }
    return {};
}

// Makes a folder visible by storing an object without content. The callers here pass a key that
// ends in "/", which is what download() later recognises as a marker.
RemoteResult<void> S3Requests::putFolderMarker(const QString &key) const
{
    const auto request = makeSignedRequest("PUT", key, {}, {});
    if (!request)
        return RemoteUnexpected(request.error());
    return sendStreamed(*request, S3BodyStreams(), nullptr);
}

RemoteResult<void> S3Requests::putFile(const QByteArray &localPath, const QString &key) const
{
    UniqueFd file(::open(localPath.constData(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return localFailure(errno, localPath, u"open"_s);
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        return localFailure(errno, localPath, u"read"_s);
    // Opening a folder for reading succeeds, and open() follows symbolic links, so a link to a
    // folder gets this far and is turned away here.
    if (S_ISDIR(info.st_mode))
        return localFailure(EISDIR, localPath, u"read"_s);

    const QString type = mimeTypeForName(QString::fromUtf8(localFileName(localPath)));
    const qint64 size = info.st_size;
    // The part size doubles as the limit for a single PUT: a file of exactly that size still goes
    // in one request, one byte more goes in two parts.
    if (size > partSize(size)) {
        // Each part reads its own stretch of the file; one that shrinks meanwhile fails.
        const int fd = file.get();
        // Returns only after the parts are done, so `file` stays open for as long as the readers
        // use its descriptor.
        return sendInParts(
            key, {{"content-type", type.toUtf8()}}, size,
            [&, fd](const QList<S3QueryItem> &partQuery, qint64 offset,
                    qint64 bytes) -> RemoteResult<PartRequest> {
                const auto request = makeSignedRequest("PUT", key, partQuery, {});
                if (!request)
                    return RemoteUnexpected(request.error());
                PartRequest part;
                part.request.request = *request;
                // Held by a shared pointer because the reader runs after this function has
                // returned, and sendInParts() looks at the message later still.
                part.ownFailure = std::make_shared<QString>();
                part.request.streams.bodySize = bytes;
                // What belongs to this one part is captured by value for the same reason. `done`
                // lives inside the reader and counts the bytes of this part alone.
                part.request.streams.readBody =
                    [fd, offset, bytes, done = qint64(0), readFailure = part.ownFailure,
                     localPath](char *data, qint64 maxBytes) mutable -> qint64 {
                    const qint64 wanted = std::min(maxBytes, bytes - done);
                    if (wanted == 0)
                        return 0;
                    // Parts run side by side on one descriptor, so each read names its position
                    // and does not rely on a shared file offset. For offset 1000 with 300 bytes
                    // done, it reads from 1300.
                    const qint64 got = readAt(fd, offset + done, data, wanted);
                    // Reaching the end of the file before the part is full sets no errno, so EIO
                    // is reported in its place.
                    if (got <= 0) {
                        *readFailure =
                            errorFromErrno(got < 0 ? errno : EIO, localPath, u"read"_s).message;
                        return -1;
                    }
                    done += got;
                    return got;
                };
                return part;
            },
            [](const S3HttpAnswer &answer) -> RemoteResult<QByteArray> { return answer.etag; });
    }
    const auto request = makeSignedRequest("PUT", key, {}, {{"content-type", type.toUtf8()}});
    if (!request)
        return RemoteUnexpected(request.error());

    QString readFailure;
    // Counts down from the size taken by fstat(), the same number that is announced as the body's
    // length.
    qint64 left = info.st_size;
    S3BodyStreams streams;
    streams.bodySize = info.st_size;
    // The file is read as it is sent; a file that grows meanwhile is cut at the length
    // announced, one that shrinks fails the transfer.
    streams.readBody = [&](char *data, qint64 maxBytes) -> qint64 {
        const qint64 wanted = std::min(maxBytes, left);
        if (wanted == 0)
            return 0;
        for (;;) {
            const ssize_t got = ::read(file.get(), data, size_t(wanted));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                readFailure = errorFromErrno(errno, localPath, u"read"_s).message;
                return -1;
            }
            left -= got;
            return got;
        }
    };
    return sendStreamed(*request, streams, &readFailure);
}

RemoteResult<void> S3Requests::uploadFolder(const QByteArray &folder,
                                            const QString &markerKey) const
{
    // The marker goes first, so an empty folder exists in the bucket too.
    if (auto marker = putFolderMarker(markerKey); !marker)
        return marker;
    auto names = readEntryNames(folder, false);
    if (!names)
        return {}; // an unreadable folder leaves only its marker
    // Sorted so that the order of sending, and with it what is already there after a failure, does
    // not depend on the file system.
    std::sort(names->begin(), names->end());
    const QSet<QByteArray> dotHidden = readDotHiddenNames(folder);
    for (const QByteArray &name : *names) {
        // Hidden entries are left out without an error. This applies inside folders only; an item
        // the user named in upload() is sent even when its name starts with a dot.
        if (name.startsWith('.') || dotHidden.contains(name))
            continue;
        const QByteArray child = joinLocalPath(folder, name);
        // Decoding an invalid name would put replacement characters into the key, and two
        // different files could end up under one key.
        if (!isValidUtf8(name))
            return unsendableName(child);
        // The item's own flag: a symbolic link to a folder is sent as a file would be.
        const bool isChildFolder = isFolder(child).value_or(false);
        const QString key = markerKey + QString::fromUtf8(name);
        // Each level hands down a key ending in "/", so a child's key is made by adding its name
        // and nothing else. An item whose type could not be read is tried as a file, and putFile()
        // reports what is wrong with it.
        auto done = isChildFolder ? uploadFolder(child, key + u'/') : putFile(child, key);
        if (!done)
            return done;
    }
    return {};
}

RemoteResult<void> S3Requests::upload(const QList<QUrl> &files,
                                      const QString &destinationFolder) const
{
    const QString prefix = keyPrefix(destinationFolder);
    for (const QUrl &url : files) {
        const QByteArray path = localPathBytes(url);
        const QByteArray name = localFileName(path);
        // Checked for each item when its turn comes, so items before a name that cannot be sent
        // are already uploaded.
        if (!isValidUtf8(name) || name.isEmpty())
            return unsendableName(path);
        const bool isItemFolder = isFolder(path).value_or(false);
        const QString key = prefix + QString::fromUtf8(name);
        auto done = isItemFolder ? uploadFolder(path, key + u'/') : putFile(path, key);
        if (!done)
            return done;
    }
    return {};
}

RemoteResult<void> S3Requests::makeFolder(const QString &path) const
{
    return putFolderMarker(stripSlashes(path) + u'/');
}

qint64 S3Requests::partSize(qint64 totalBytes) const
{
    // The service takes at most 10,000 parts: a larger file gets larger parts, whole MiB.
    constexpr qint64 maxParts = 10'000;
    constexpr qint64 mib = qint64(1) << 20;
    // Both divisions round up. For 100 GiB, 10,000 parts need 10,737,419 bytes each, which becomes
    // 11 MiB and gives 9,310 parts, provided the minimum part is not larger. Rounding down could
    // lead to more parts than allowed.
    const qint64 needed = (totalBytes + maxParts - 1) / maxParts;
    return std::max(m_partSizes.minimumPart, (needed + mib - 1) / mib * mib);
}

RemoteResult<void> S3Requests::sendInParts(
    const QString &key,
    const QList<S3Header> &startHeaders,
    qint64 totalBytes,
    const std::function<RemoteResult<PartRequest>(
        const QList<S3QueryItem> &partQuery, qint64 offset, qint64 bytes)> &makePart,
    const std::function<RemoteResult<QByteArray>(const S3HttpAnswer &answer)> &partEtag) const
{
    // Uploads or copies one object as a multipart upload. `makePart` builds the request for a
    // stretch of the object and `partEtag` finds the ETag in its answer, which is where file
    // uploads and copies differ. Headers for the finished object, such as its content type, belong
    // to this first request and not to the parts.
    const auto start = makeSignedRequest("POST", key, {{u"uploads"_s, QString()}}, startHeaders);
    if (!start)
        return RemoteUnexpected(start.error());
    const auto started = send(*start);
    if (!started)
        return RemoteUnexpected(started.error());
    const QString uploadId = S3XMLReader(*started).topLevel().value(u"UploadId"_s);
    if (uploadId.isEmpty())
        return RemoteUnexpected(RemoteError::failed(
            u"The server didn’t start the upload in parts of “"_s + key + u"”."_s));

    // Parts already sent are kept by the service, and charged for, until the upload ends.
    const auto abort = [&] {
        // Sent with a fresh flag in place of m_cancelled, because a cancelled session must still
        // be able to clean up. The outcome is dropped: the caller is told about the failure that
        // led here.
        if (const auto request =
                makeSignedRequest("DELETE", key, {{u"uploadId"_s, uploadId}}, {}))
            (void)performS3Request(*request, std::atomic<bool>(false));
    };
    const qint64 part = partSize(totalBytes);
    // Rounded up so that a remainder gets its own part: 25 MiB in parts of 10 MiB makes three, at
    // 0, 10 and 20 MiB.
    const int partCount = int((totalBytes + part - 1) / part);
    // Sized in advance because parts may finish in any order and each stores its ETag at its own
    // index.
    QList<QByteArray> etags(partCount);
    std::vector<std::shared_ptr<QString>> ownFailures;
    std::optional<RemoteError> failure;
    int partsStarted = 0;
    // Asks the first function for another request whenever there is room and hands each outcome to
    // the second. At least one part is sent at a time, even if the setting is zero or less.
    performS3Requests(
        std::max(m_partSizes.partsAtOnce, 1), m_cancelled,
        [&]() -> std::optional<S3GroupRequest> {
            // No new part is started after a failure, though parts already on their way may still
            // report back.
            if (failure || partsStarted == partCount)
                return std::nullopt;
            const qint64 offset = qint64(partsStarted) * part;
            // Part numbers start at 1 while offsets and indexes start at 0. The last part is cut
            // to what is left, 5 MiB in the example of 25.
            auto made = makePart(
                {{u"partNumber"_s, QString::number(partsStarted + 1)}, {u"uploadId"_s, uploadId}},
                offset, std::min(part, totalBytes - offset));
            if (!made) {
                failure = made.error();
                return std::nullopt;
            }
            // Advanced only once the part could be built, together with ownFailures, so an index
            // in one fits the other.
            ++partsStarted;
            // Counted here because parts do not pass through sendChecked().
            ++m_requestsSent;
            ownFailures.push_back(std::move(made->ownFailure));
            return std::move(made->request);
        },
        [&](int index, tl::expected<S3HttpAnswer, QString> outcome) {
            // Parts are asked for in order, so the index is the part's.
            auto answer = checked(std::move(outcome), ownFailures[std::size_t(index)].get());
            // The answer is searched for an ETag only after its status was found good. An empty
            // ETag counts as a failure, since the completion has to name one for each part.
            const auto etag = answer ? partEtag(*answer)
                                     : RemoteResult<QByteArray>(RemoteUnexpected(answer.error()));
            if (!etag)
                failure = etag.error();
            else if (etag->isEmpty())
                failure =
                    RemoteError::failed(u"The server didn’t confirm part "_s
                                        + QString::number(index + 1) + u" of “"_s + key + u"”."_s);
            else
                etags[index] = *etag;
            // Looks at the shared failure and not at this part alone, so a good part does not keep
            // the group going after another one has failed.
            return !failure;
        });
    if (failure) {
        abort();
        return RemoteUnexpected(*failure);
    }
    QByteArray completion = "<CompleteMultipartUpload>";
    // The parts are listed in ascending number, as the service requires, whatever order they
    // finished in. ETags usually come with quotation marks, and escaping keeps those and other
    // special characters from disturbing the XML.
    for (int number = 1; number <= partCount; ++number)
        completion += "<Part><PartNumber>" + QByteArray::number(number) + "</PartNumber><ETag>"
                      + QString::fromUtf8(etags[number - 1]).toHtmlEscaped().toUtf8()
                      + "</ETag></Part>";
    completion += "</CompleteMultipartUpload>";

    // From here on each way out with an error has to call abort(), otherwise the parts sent so far
    // would stay stored.
    const auto finish = makeSignedRequest("POST", key, {{u"uploadId"_s, uploadId}},
                                          {{"content-type", "application/xml"}});
    if (!finish) {
        abort();
        return RemoteUnexpected(finish.error());
    }
    // The service joins the parts before it answers, which for a large object can take
    // minutes with nothing sent meanwhile; ending early would abort an upload that is
    // about to succeed.
    S3HttpRequest finishRequest = *finish;
    finishRequest.quietSeconds = 15 * 60;
    qint64 sent = 0;
    S3BodyStreams streams;
    streams.bodySize = completion.size();
    streams.readBody = [&](char *data, qint64 maxBytes) -> qint64 {
        // `sent` remembers the position between calls. Once all is sent, the rest is zero and the
        // returned 0 marks the end of the body.
        const qint64 bytes = std::min(maxBytes, qint64(completion.size()) - sent);
        std::memcpy(data, completion.constData() + sent, size_t(bytes));
        sent += bytes;
        return bytes;
    };
    // The whole answer is needed, because its body is examined next; sendStreamed() would drop it.
    const auto answer = sendChecked(finishRequest, streams, nullptr);
    // The service may fail the completion after it answered 200: the failure is then in
    // the body.
    const std::optional<RemoteError> finishFailure =
        answer ? errorInBody(answer->body) : std::optional<RemoteError>(answer.error());
    if (finishFailure) {
        abort();
        return RemoteUnexpected(*finishFailure);
    }
    return {};
}

RemoteResult<qint64> S3Requests::objectSize(const QString &key) const
{
    // HEAD returns the headers of a GET without the content, so the size is learned without a
    // download.
    const auto request = makeSignedRequest("HEAD", key, {}, {});
    if (!request)
        return RemoteUnexpected(request.error());
    const auto answer = sendChecked(*request, S3BodyStreams(), nullptr);
    if (!answer)
        return RemoteUnexpected(answer.error());
    return answer->contentLength;
}

RemoteResult<void> S3Requests::copyInParts(const QString &source,
                                           const QString &destination,
                                           qint64 totalBytes) const
{
    // The service copies within the bucket, so none of the object's bytes pass through this
    // machine.
    const QByteArray copySource = s3CopySource(m_server.bucket, source);
    return sendInParts(
        destination, {}, totalBytes,
        [&](const QList<S3QueryItem> &partQuery, qint64 offset,
            qint64 bytes) -> RemoteResult<PartRequest> {
            // Both ends of the range are included, hence the minus one: offset 10 with 10 bytes is
            // "bytes=10-19". Without it, neighbouring parts would overlap by a byte and the last
            // range would run past the object's end.
            const auto request = makeSignedRequest(
                "PUT", destination, partQuery,
                {{"x-amz-copy-source", copySource},
                 {"x-amz-copy-source-range", "bytes=" + QByteArray::number(offset) + '-'
                                                 + QByteArray::number(offset + bytes - 1)}});
            if (!request)
                return RemoteUnexpected(request.error());
            // `ownFailure` stays null, as no local file is read that could fail.
            PartRequest part;
            part.request.request = *request;
            return part;
        },
        [](const S3HttpAnswer &answer) -> RemoteResult<QByteArray> {
            // Checked before the ETag is read, so that the service's own reason is reported and
            // not just a part that was not confirmed.
            if (const auto failure = errorInBody(answer.body))
                return RemoteUnexpected(*failure);
            // A copied part's ETag is in the answer's body.
            return S3XMLReader(answer.body).topLevel().value(u"ETag"_s).toUtf8();
        });
}

// Picks between a copy in one request and a copy in parts. A negative size means unknown and costs
// a HEAD request first; sizes that come from a listing save that request for each object. An
// object of exactly the limit is still copied in one request.
RemoteResult<void>
S3Requests::copyObjectOfSize(const QString &source, const QString &destination, qint64 size) const
{
    if (size < 0 || size > m_partSizes.singleCopyLimit) {
        const auto known = size < 0 ? objectSize(source) : RemoteResult<qint64>(size);
        if (!known)
            return RemoteUnexpected(known.error());
        if (*known > m_partSizes.singleCopyLimit)
            return copyInParts(source, destination, *known);
    }
    return copyObject(source, destination);
}

RemoteResult<void> S3Requests::copyObject(const QString &source, const QString &destination) const
{
    const auto request = makeSignedRequest(
        "PUT", destination, {}, {{"x-amz-copy-source", s3CopySource(m_server.bucket, source)}});
    if (!request)
        return RemoteUnexpected(request.error());
    return sendStreamed(*request, S3BodyStreams(), nullptr);
}

RemoteResult<void> S3Requests::deleteObject(const QString &key) const
{
    // S3 answers with success for a key that does not exist as well, so deleting again after an
    // interrupted run does not stop at keys already gone.
    const auto request = makeSignedRequest("DELETE", key, {}, {});
    if (!request)
        return RemoteUnexpected(request.error());
    return sendStreamed(*request, S3BodyStreams(), nullptr);
}

RemoteResult<void> S3Requests::rename(const QString &from, const QString &to) const
{
    const QString source = stripSlashes(from);
    const QString destination = stripSlashes(to);
    const auto objects = listAllObjects(from);
    if (!objects)
        return RemoteUnexpected(objects.error());
    // Nothing listed under the name means that it is a single object and not a folder. Its size is
    // not known here, so -1 has the copy ask for it.
    if (objects->isEmpty()) {
        if (auto copied = copyObjectOfSize(source, destination, -1); !copied)
            return copied;
        return deleteObject(source);
    }
    // Old keys go only once every copy is in place, so a failure loses nothing.
    for (const auto &object : *objects) {
        // The part of the key after the old folder name and its slash is kept. With source "a/b",
        // size 3, the key "a/b/c.txt" is cut at 4 and leaves "c.txt"; the marker "a/b/" leaves
        // nothing and becomes the new folder's marker.
        if (auto copied = copyObjectOfSize(
                object.key, destination + u'/' + object.key.mid(source.size() + 1), object.size);
            !copied)
            return copied;
    }
    for (const auto &object : *objects) {
        if (auto deleted = deleteObject(object.key); !deleted)
            return deleted;
    }
    return {};
}

RemoteResult<void> S3Requests::deleteEntries(const QList<RemoteEntry> &entries) const
{
    for (const RemoteEntry &entry : entries) {
        if (!entry.isFolder) {
            if (auto deleted = deleteObject(stripSlashes(entry.path)); !deleted)
                return deleted;
            continue;
        }
        // The keys are all listed before the first one is deleted, so the listing is not disturbed
        // by the deletions. The folder's marker is itself a key under the prefix, and a folder
        // without any keys counts as deleted.
        const auto objects = listAllObjects(entry.path);
        if (!objects)
            return RemoteUnexpected(objects.error());
        for (const auto &object : *objects) {
            if (auto deleted = deleteObject(object.key); !deleted)
                return deleted;
        }
    }
    return {};
}

} // namespace Vorel
