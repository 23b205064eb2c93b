/*
 * Runs rotation, conversion, joining into a PDF and setting the desktop picture as tasks on the
 * Tools lane and hands each outcome to a callback. Rotation and conversion give one ItemResult per
 * item, and gatherOutcome folds these in selection order into a single outcome. A new file is
 * first written under a hidden name in its target folder, flushed to disk, and only then given its
 * visible name by a step that fails on a taken name. Names come from a NameReservations shared by
 * the tasks of one command, so a name has to be reserved before its file is published.
 */
#include "operations/ImageActions.h"

#include "imagefiles/ImageFiles.h"
#include "model/FreeNames.h"
#include "model/ProcessRunner.h"
#include "platform/DesktopPicture.h"
#include "platform/DirectoryStream.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileOperations.h"
#include "platform/FileReading.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

// An absolute path, so the tool is not searched for in PATH.
const QString PdfTool = QStringLiteral("/usr/bin/qpdf");

// Gives free functions a translation context. It takes no count, so texts with %n call
// QCoreApplication::translate directly.
QString tr(const char *text) { return QCoreApplication::translate("Vorel::ImageActions", text); }

// Cuts only the last extension: "a.tar.gz" gives "a.tar". A dot in first place is part of the
// name, so ".hidden" stays whole instead of becoming empty.
QByteArray baseName(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

// The sibling lies in the same folder, hence on the same file system, so it can later be renamed
// into place. With the name held to 180 bytes, the leading dot, ".partial-" and the 36 characters
// of the UUID give at most 226 bytes, below the usual limit of 255.
QByteArray hiddenSibling(const QByteArray &folder, const QByteArray &name, const char *kind)
{
    return joinLocalPath(
        folder, "." + nameWithinBytes(name, 180) + kind
                    + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
}

// The names chosen by one command, per folder, so that two of its outputs never take
// the same name even before either file exists.
struct NameReservations
{
    // Guards `chosen`. It is held across the folder listing too, so that choosing a name and
    // recording it are one step for tasks running in parallel.
    QMutex lock;
    QHash<QByteArray, QSet<QByteArray>> chosen;

    QByteArray reserve(const QByteArray &folder, const QByteArray &name)
    {
        QMutexLocker locker(&lock);
        // A name is free only if it is neither on disk nor promised to another output. The
        // promised ones have to be added because their files may not exist yet.
        QSet<QByteArray> taken = takenNames(folder);
        taken.unite(chosen.value(folder));
        const QByteArray free = uniqueName(name, taken);
        // Recorded for good: a name is not given back when its output fails, so a later call for
        // the same folder skips it.
        chosen[folder].insert(free);
        return free;
    }
};

// Gives the finished file `temporary` the name `name` in `folder`, or the next free
// one when that was taken meanwhile: never replaces anything. Returns the path.
Result<QByteArray> publish(const QByteArray &temporary,
                           const QByteArray &folder,
                           QByteArray name,
                           NameReservations &names)
{
    // `name` is expected to come from `names`. Since it is recorded there, a retry cannot be
    // offered the same name again. The bound ends the loop if other programs keep taking each new
    // choice.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray target = joinLocalPath(folder, name);
        const Result<void> moved = renameExclusive(temporary, target);
        if (moved)
            return target;
        // Only a taken name is worth another try. Other errors would come back under the next name
        // too, so the temporary file is removed and the error returned.
        if (moved.error().code != Error::Code::FileExists) {
            ::unlink(temporary.constData());
            return Unexpected(moved.error());
        }
        name = names.reserve(folder, name);
    }
    ::unlink(temporary.constData());
    return Unexpected(errorFromErrno(EEXIST, joinLocalPath(folder, name), tr("save")));
}

// Gives the finished file `temporary` in the open folder `folderFd` (at `folder`) the
// name `name`, or the next free one when that was taken meanwhile: never replaces
// anything, and never lands in another folder swapped in under the path. Returns the
// path.
Result<QByteArray> publishAt(int folderFd,
                             const QByteArray &temporary,
                             const QByteArray &folder,
                             QByteArray name,
                             NameReservations &names)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Both names are relative to the open folder, so the rename stays inside it even if the
        // path now leads elsewhere. RENAME_NOREPLACE makes the check for a taken name and the
        // rename one atomic step.
        int moved = ::renameat2(folderFd, temporary.constData(), folderFd, name.constData(),
                                RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // A file system without exclusive renames: a new link fails on a taken name.
            moved = ::linkat(folderFd, temporary.constData(), folderFd, name.constData(), 0);
            // After the link the file has two names, and the hidden one must go. If the link fails
            // instead, its errno is read below, where EEXIST again means that the name is taken.
            if (moved == 0)
                ::unlinkat(folderFd, temporary.constData(), 0);
        }
        if (moved == 0)
            return joinLocalPath(folder, name);
        // Saved at once, because the unlinkat below may overwrite errno.
        const int err = errno;
        if (err != EEXIST) {
            ::unlinkat(folderFd, temporary.constData(), 0);
            return Unexpected(errorFromErrno(err, joinLocalPath(folder, name), tr("save")));
        }
        // The folder is listed by its path here, but only to find a candidate. Whether the name is
        // really free is decided by the next exclusive rename or link.
        name = names.reserve(folder, name);
    }
    ::unlinkat(folderFd, temporary.constData(), 0);
    return Unexpected(errorFromErrno(EEXIST, joinLocalPath(folder, name), tr("save")));
}

// Writes `data` into a new hidden file in the open folder `folderFd` (at `folder`),
// flushed, with the mode and the extended attributes (tags) of the open `source`.
// Returns its name.
Result<QByteArray> writeTemporaryAt(int folderFd,
                                    const QByteArray &folder,
                                    const QByteArray &name,
                                    const QByteArray &data,
                                    int source,
                                    QStringList *unkept)
{
    // Only the last component is kept, since the file is created relative to `folderFd`.
    const QByteArray temporary = localFileName(hiddenSibling(folder, name, ".partial-"));
    // O_EXCL makes the open fail rather than reuse an existing file. The mode 0666, narrowed by
    // the umask, holds only until the source's mode is applied.
    UniqueFd fd(::openat(folderFd, temporary.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd)
        return Unexpected(errorFromErrno(errno, joinLocalPath(folder, name), tr("save")));
    QFile file;
    // QFile does not own a descriptor opened this way, so `fd` stays valid for the calls below and
    // is closed by UniqueFd. The flush empties QFile's own buffer, which fsync does not know
    // about.
    bool ok = file.open(fd.get(), QIODevice::WriteOnly) && file.write(data) == data.size()
              && file.flush();
    struct stat st;
    // The attributes go first: setting user attributes needs write permission on the file, which a
    // source mode such as 0444 would take away. The mask 0777 leaves out the set-user-ID,
    // set-group-ID and sticky bits.
    if (ok && ::fstat(source, &st) == 0) {
        *unkept = copyAllAttributes(source, fd.get());
        ::fchmod(fd.get(), st.st_mode & 0777);
    }
    // The new name must never point at data still only in the page cache.
    ok = ok && ::fsync(fd.get()) == 0;
    if (!ok) {
        // Read before the unlinkat, which may change errno. EIO stands in when the failing call
        // left errno at zero.
        const int err = errno ? errno : EIO;
        ::unlinkat(folderFd, temporary.constData(), 0);
        return Unexpected(errorFromErrno(err, joinLocalPath(folder, name), tr("save")));
    }
    // The caller now owns the hidden file and has to publish or remove it. It is a bare name,
    // valid only relative to `folderFd`.
    return temporary;
}

// Runs one task per item on the tools lane and reports once, when all have ended,
// with the results in the items' order.
template <typename T>
void forEachInParallel(int count,
                       QObject *context,
                       std::function<T(int)> work,
                       std::function<void(QList<T>)> done)
{
    // With no items no task would ever count down to zero, so an empty task is run just to have
    // `done` called by the same route as usual.
    if (count == 0) {
        IoExecutor::shared().run(
            IoExecutor::Lane::Tools, context, [](const IoExecutor::Token &) { return 0; },
            [done](int) { done({}); });
        return;
    }
    // Shared by the result callbacks and kept alive by them until the last one has run.
    struct Gather
    {
        QList<T> results;
        int left = 0;
    };
    auto gather = std::make_shared<Gather>();
    // Sized up front so that each result goes to its own index, whatever order the tasks finish
    // in. T therefore needs a default constructor.
    gather->results.resize(count);
    gather->left = count;
    for (int i = 0; i < count; ++i) {
        IoExecutor::shared().run(
            IoExecutor::Lane::Tools, context,
            [work, i](const IoExecutor::Token &) { return work(i); },
            [gather, done, i](T result) {
                gather->results[i] = std::move(result);
                // The countdown has no lock, so it relies on the result callbacks for one
                // `context` running one after another. `work`, by contrast, may run for several
                // items at once and has to guard what it shares.
                if (--gather->left == 0)
                    done(std::move(gather->results));
            });
    }
}

// What became of one item. A default value, with neither `written` nor `error`, means that the
// item was left alone, for example because it is no image.
struct ItemResult
{
    std::optional<QUrl> written;
    std::optional<Error> error;
    bool inPlace = false;
    bool skipped = false;
    QStringList unkept; // attributes the written file could not be given
};

// `inPlace` and `unkept` count only for an item that was written, so a failed item adds just its
// error. One skipped item is enough to set the flag for the whole outcome.
ImageActionOutcome gatherOutcome(const QList<ItemResult> &results)
{
    ImageActionOutcome outcome;
    for (const ItemResult &result : results) {
        if (result.written)
            outcome.written.append(*result.written);
        if (result.written && result.inPlace)
            outcome.turnedInPlace.append(*result.written);
        if (result.written && !result.unkept.isEmpty())
            outcome.unkeptAttributes.append(displayName(fileNameBytes(*result.written))
                                            + QStringLiteral(": ")
                                            + result.unkept.join(QStringLiteral(", ")));
        if (result.error)
            outcome.errors.append(*result.error);
        outcome.skippedSeveralImages = outcome.skippedSeveralImages || result.skipped;
    }
    return outcome;
}

bool isPdf(const QByteArray &path)
{
    return imageFileMimeType(path) == QLatin1String("application/pdf");
}

// Whether qpdf can read the document and it has at least one page.
bool hasPdfPages(const QByteArray &path)
{
    // The output is trimmed before the conversion because toInt is meant for a bare number. Text
    // that is no number gives 0 and so counts as no pages.
    const ProcessResult run = runProcessBytes(PdfTool, {QByteArrayLiteral("--show-npages"), path});
    return run.status == 0 && run.standardOutput.trimmed().toInt() > 0;
}

// Writes one page per image into a new hidden PDF in `folder`.
Result<QByteArray> writeImagePages(const QByteArray &folder, const QList<QImage> &images)
{
    // Despite being hidden, this file is the caller's to delete or publish once it is returned. On
    // failure it is removed here.
    const QByteArray temporary = hiddenSibling(folder, "pages", ".partial-");
    UniqueFd fd(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd)
        return Unexpected(errorFromErrno(errno, temporary, tr("save")));
    QFile file;
    if (!file.open(fd.get(), QIODevice::WriteOnly)) {
        ::unlink(temporary.constData());
        return Unexpected(errorFromErrno(EIO, temporary, tr("save")));
    }
    {
        // The inner block ends the painter and destroys the writer before the file is flushed and
        // measured. The end of a PDF, with its page table, is written only when painting ends.
        QPdfWriter writer(&file);
        // At 72 dots per inch one device unit is one point, so an image of 800 by 600 pixels fills
        // a page of 800 by 600 points exactly. The margins are zero for the same reason.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF());
        QPainter painter;
        for (qsizetype i = 0; i < images.size(); ++i) {
            const QImage &image = images[i];
            // One point per pixel: the page is the picture's own size.
            writer.setPageSize(QPageSize(QSizeF(image.size()), QPageSize::Point));
            // A page size applies to pages started after it is set. It is therefore set before
            // `begin` for the first page and before `newPage` for each later one.
            if (i == 0) {
                if (!painter.begin(&writer))
                    break;
            } else {
                writer.newPage();
            }
            painter.drawImage(QRectF(QPointF(), QSizeF(image.size())), image);
        }
        painter.end();
    }
    // If painting could not begin, nothing was drawn, and the check for an empty file turns that
    // into an error.
    if (!file.flush() || ::fsync(fd.get()) != 0 || file.size() == 0) {
        ::unlink(temporary.constData());
        return Unexpected(errorFromErrno(errno ? errno : EIO, temporary, tr("save")));
    }
    return temporary;
}

} // namespace

QString severalImagesRotationMessage()
{
    return tr("Animated and multi-page images can’t be rotated: rotating would keep only the "
              "first frame.");
}

// Gives no text when nothing was turned in place, so the caller can tell from the result whether
// there is anything to show.
std::optional<QString> inPlaceRotationNote(const ImageActionOutcome &outcome)
{
    if (outcome.turnedInPlace.isEmpty())
        return std::nullopt;
    if (outcome.turnedInPlace.size() == 1)
        return tr("“%1” has other hard links, so it was turned where it is: they show the "
                  "turned image too.")
            .arg(displayName(fileNameBytes(outcome.turnedInPlace.first())));
    return QCoreApplication::translate("Vorel::ImageActions",
                                       "%n images have other hard links, so they were turned "
                                       "where they are: those links show the turned images too.",
                                       nullptr, int(outcome.turnedInPlace.size()));
}

void rotateImages(const QList<QUrl> &items,
                  bool clockwise,
                  QObject *context,
                  std::function<void(ImageActionOutcome)> done)
{
    // Each image is its own task, so one that fails does not stop the others. The callbacks copy
    // `items` and `done`, because this function returns before they run.
    forEachInParallel<ItemResult>(
        int(items.size()), context,
        [items, clockwise](int i) {
            ItemResult result;
            const QByteArray path = localPathBytes(items[i]);
            if (!isImageFile(path))
                return result;
            // Checked before rotating, so the file of a skipped image is not touched.
            // severalImagesRotationMessage has the text for this case.
            if (hasSeveralImages(path)) {
                result.skipped = true;
                return result;
            }
            const Result<RotationMode> turned = rotateImageFile(path, clockwise);
            if (turned) {
                result.written = items[i];
                result.inPlace = *turned == RotationMode::InPlace;
            } else {
                result.error = turned.error();
            }
            return result;
        },
        [done](QList<ItemResult> results) {
            if (done)
                done(gatherOutcome(results));
        });
}

// Meant to be called before rotateImages, with the result passed to lossyRotationQuestion. It only
// inspects the files, one after another in a single task, and a cancelled run gives the part found
// so far.
void findLossyRotations(const QList<QUrl> &items,
                        QObject *context,
                        std::function<void(QList<QUrl>)> done)
{
    IoExecutor::shared().run(
        IoExecutor::Lane::Tools, context,
        [items](const IoExecutor::Token &token) {
            QList<QUrl> lossy;
            for (const QUrl &item : items) {
                if (token.isCancelled())
                    break;
                const QByteArray path = localPathBytes(item);
                // What rotation skips (no image, several images) is never encoded.
                if (isImageFile(path) && !hasSeveralImages(path) && !turnsWithoutLoss(path))
                    lossy.append(item);
            }
            return lossy;
        },
        [done = std::move(done)](QList<QUrl> lossy) {
            if (done)
                done(std::move(lossy));
        });
}

// Expects at least one item: an empty list would give the plural text with a count of 0.
QString lossyRotationQuestion(const QList<QUrl> &lossy)
{
    if (lossy.size() == 1)
        return tr("“%1” can’t be turned without encoding its picture again, which loses some "
                  "quality. Turn it anyway?")
            .arg(displayName(fileNameBytes(lossy.first())));
    return QCoreApplication::translate("Vorel::ImageActions",
                                       "%n images can’t be turned without encoding their "
                                       "pictures again, which loses some quality. Turn them "
                                       "anyway?",
                                       nullptr, int(lossy.size()));
}

// Also decides which types convertImages accepts, since that function stops when there is no
// extension. Both HEIF types share "heic".
std::optional<QString> conversionExtension(const QString &mimeType)
{
    if (mimeType == QLatin1String("image/jpeg"))
        return QStringLiteral("jpg");
    if (mimeType == QLatin1String("image/png"))
        return QStringLiteral("png");
    if (mimeType == QLatin1String("image/heif") || mimeType == QLatin1String("image/heic"))
        return QStringLiteral("heic");
    return std::nullopt;
}

void convertImages(const QList<QUrl> &items,
                   const QString &mimeType,
                   QObject *context,
                   std::function<void(ImageActionOutcome)> done)
{
    const std::optional<QString> extension = conversionExtension(mimeType);
    // Works in two stages: one task reserves all the names, and its callback then starts the
    // parallel conversions.
    if (!extension)
        return;
    // Names are chosen in the order of the selection before any image is written, so
    // a.png and a.gif to JPEG give a.jpg and a 2.jpg whichever finishes first.
    auto names = std::make_shared<NameReservations>();
    IoExecutor::shared().run(
        IoExecutor::Lane::Tools, context,
        [items, names, ext = extension->toUtf8()](const IoExecutor::Token &) {
            QList<QByteArray> chosen;
            for (const QUrl &item : items) {
                const QByteArray path = localPathBytes(item);
                if (!isImageFile(path)) {
                    // The empty entry keeps `chosen` in step with `items`, so index i means the
                    // same item in both, and it tells the second stage to leave this item out.
                    chosen.append(QByteArray());
                    continue;
                }
                chosen.append(names->reserve(parentLocalPath(path),
                                             baseName(localFileName(path)) + "." + ext));
            }
            return chosen;
        },
        [items, names, mimeType, context, done](QList<QByteArray> chosen) {
            // Started only once all names are reserved. The tasks share `names` because publishAt
            // may need another name when a reserved one was taken on disk.
            forEachInParallel<ItemResult>(
                int(items.size()), context,
                [items, names, mimeType, chosen](int i) {
                    ItemResult result;
                    if (chosen[i].isEmpty())
                        return result;
                    const QByteArray source = localPathBytes(items[i]);
                    const QByteArray folder = parentLocalPath(source);
                    // The folder and the source, opened once: the image is read from
                    // the file opened, and the new one goes into the folder opened,
                    // whatever is swapped in under either name meanwhile.
                    const UniqueFd folderFd(
                        ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                    const UniqueFd in =
                        folderFd ? openForReadingAt(folderFd.get(), localFileName(source))
                                 : UniqueFd();
                    struct stat st;
                    if (!folderFd || !in || ::fstat(in.get(), &st) != 0) {
                        result.error = errorFromErrno(errno ? errno : EIO, source, tr("read"));
                        return result;
                    }
                    // The size is checked before the buffer is allocated, so a huge file costs no
                    // memory.
                    if (st.st_size > maximumTurnedImageBytes) {
                        result.error = errorFromErrno(EFBIG, source, tr("read"));
                        return result;
                    }
                    // The buffer may start out uninitialized because a short read is treated as an
                    // error below, so no unread byte reaches the decoder.
                    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
                    if (readAt(in.get(), 0, bytes.data(), bytes.size()) != bytes.size()) {
                        result.error = errorFromErrno(errno ? errno : EIO, source, tr("read"));
                        return result;
                    }
                    // The bytes already read are decoded, so the file is not opened a second time.
                    // `source` goes along as the path of the image.
                    const Result<QImage> image = decodeImageFileBytes(bytes, source);
                    Result<QByteArray> encoded =
                        image ? encodeImage(*image, mimeType)
                              : Result<QByteArray>(Unexpected(image.error()));
                    if (!encoded) {
                        // No tool beeps here: the error itself must say which image failed.
                        Error error = encoded.error();
                        // `image` tells the two failures apart: a decoding error is passed on as
                        // it is, while an encoding error gets a message that names the file.
                        if (image)
                            error.message = tr("“%1” couldn’t be converted.")
                                                .arg(displayName(localFileName(source)));
                        result.error = error;
                        return result;
                    }
                    // The open source is passed along so that mode and attributes come from the
                    // same file as the pixels. Attributes that could not be copied end up in
                    // `unkept` and do not make the conversion fail.
                    const Result<QByteArray> temporary = writeTemporaryAt(
                        folderFd.get(), folder, chosen[i], *encoded, in.get(), &result.unkept);
                    if (!temporary) {
                        result.error = temporary.error();
                        return result;
                    }
                    const Result<QByteArray> written =
                        publishAt(folderFd.get(), *temporary, folder, chosen[i], *names);
                    if (written)
                        result.written = urlFromLocalPath(*written);
                    else
                        result.error = written.error();
                    return result;
                },
                [done](QList<ItemResult> results) {
                    if (done)
                        done(gatherOutcome(results));
                });
        });
}

// Blocks while it decodes images and waits for qpdf, so it belongs on a worker; combineIntoPDF
// runs it there. The result goes into the folder of the first item. If no item gives a page, the
// outcome has neither a PDF nor an error.
PdfOutcome combineIntoPdfNow(const QList<QUrl> &items)
{
    PdfOutcome outcome;
    if (items.isEmpty())
        return outcome;
    const QByteArray folder = parentLocalPath(standardizedLocalPath(items.first()));

    // The inputs in order: PDFs as they are, runs of images as one PDF of our own.
    QList<QByteArray> inputs;
    // The subset of `inputs` that was created here. Only these may be deleted, as the other inputs
    // are the user's own documents.
    QList<QByteArray> ours;
    QList<QImage> pendingImages;
    const auto cleanUp = [&] {
        for (const QByteArray &path : std::as_const(ours))
            ::unlink(path.constData());
    };
    // Turns the images collected so far into one PDF and appends it to `inputs`. For image, image,
    // PDF, image this gives three inputs: a PDF of two pages, the document, and a PDF of one page.
    const auto flushImages = [&]() -> Result<void> {
        if (pendingImages.isEmpty())
            return {};
        const Result<QByteArray> pages = writeImagePages(folder, pendingImages);
        pendingImages.clear();
        if (!pages)
            return Unexpected(pages.error());
        ours.append(*pages);
        inputs.append(*pages);
        return {};
    };
    for (const QUrl &item : items) {
        const QByteArray path = localPathBytes(item);
        if (isPdf(path)) {
            if (!hasPdfPages(path))
                continue; // a document whose pages cannot be read adds none
            // The waiting images come before this document in the selection, so they have to be
            // written out first to keep the page order.
            if (const Result<void> flushed = flushImages(); !flushed) {
                cleanUp();
                outcome.error = flushed.error();
                return outcome;
            }
            inputs.append(path);
        } else if (isImageFile(path)) {
            // An image that cannot be decoded adds no page, and the remaining items are still
            // combined.
            if (const Result<QImage> image = readImageFile(path))
                pendingImages.append(*image);
        }
    }
    // Writes the images after the last document, or all of them when the selection holds no PDF.
    if (const Result<void> flushed = flushImages(); !flushed) {
        cleanUp();
        outcome.error = flushed.error();
        return outcome;
    }
    if (inputs.isEmpty())
        return outcome;

    const QByteArray name =
        items.size() == 1 ? baseName(fileNameBytes(items.first())) + ".pdf" : "Combined.pdf";
    QByteArray finished;
    // With only images there is a single PDF of our own, already complete and flushed, so it is
    // published directly and qpdf is not needed. takeFirst removes it from `ours`, so cleanUp
    // could no longer delete it.
    if (inputs.size() == 1 && ours.size() == 1) {
        finished = ours.takeFirst();
    } else {
        // Pages of PDFs are copied as they are, text and all; drawing them again would
        // turn them into pictures.
        finished = hiddenSibling(folder, name, ".partial-");
        // "--empty" starts from a blank document, and the inputs between "--pages" and "--" give
        // the pages in order. The output path comes last.
        QList<QByteArray> arguments{QByteArrayLiteral("--empty"), QByteArrayLiteral("--pages")};
        arguments.append(inputs);
        arguments.append(QByteArrayLiteral("--"));
        arguments.append(finished);
        const ProcessResult run = runProcessBytes(PdfTool, arguments);
        // The intermediate PDFs are no longer needed once qpdf has ended, whether it succeeded or
        // not.
        cleanUp();
        // Exit status 3 means written with warnings.
        if (run.status != 0 && run.status != 3) {
            ::unlink(finished.constData());
            outcome.error =
                makeError(Error::Code::WriteUnknown,
                          tr("The PDF “%1” couldn’t be written.").arg(displayName(name)),
                          run.status < 0 ? tr("Install the package “qpdf”.")
                                         : run.standardError.trimmed(),
                          displayPath(urlFromLocalPath(joinLocalPath(folder, name))));
            return outcome;
        }
        // qpdf wrote the file in another process, so it is opened again here just to flush it to
        // disk before it gets its visible name. On Linux fsync also works on a descriptor opened
        // for reading.
        const UniqueFd fd(::open(finished.constData(), O_RDONLY | O_CLOEXEC));
        if (!fd || ::fsync(fd.get()) != 0) {
            ::unlink(finished.constData());
            outcome.error =
                errorFromErrno(errno ? errno : EIO, joinLocalPath(folder, name), tr("save"));
            return outcome;
        }
    }
    NameReservations names;
    // Reserving first avoids names that exist already, and `publish` deals with one that appears
    // after that. It also removes `finished` if it fails.
    const Result<QByteArray> written =
        publish(finished, folder, names.reserve(folder, name), names);
    if (written)
        outcome.pdf = urlFromLocalPath(*written);
    else
        outcome.error = written.error();
    return outcome;
}

void combineIntoPDF(const QList<QUrl> &items,
                    QObject *context,
                    std::function<void(PdfOutcome)> done)
{
    IoExecutor::shared().run(
        IoExecutor::Lane::Tools, context,
        [items](const IoExecutor::Token &) { return combineIntoPdfNow(items); },
        [done](PdfOutcome outcome) {
            if (done)
                done(std::move(outcome));
        });
}

void setDesktopPicture(const QUrl &image,
                       QObject *context,
                       std::function<void(std::optional<Error>)> done)
{
    IoExecutor::shared().run(
        IoExecutor::Lane::Tools, context,
        [image](const IoExecutor::Token &) -> std::optional<Error> {
            // The Result is turned into an optional error, so an empty value given to `done` means
            // success.
            const Result<void> set = DesktopPicture::set(localPathBytes(image));
            if (set)
                return std::nullopt;
            return set.error();
        },
        [done](std::optional<Error> error) {
            if (done)
                done(std::move(error));
        });
}

} // namespace Vorel
