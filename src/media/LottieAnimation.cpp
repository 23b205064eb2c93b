#include "media/LottieAnimation.h"

#include "platform/FileReading.h"
#include "platform/LibraryFunctions.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <rlottie_capi.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::LottieAnimation", text); }

// The renderer and the container's archive library are opened with the first animation
// rather than linked, so that a start maps neither. The renderer is reached through its C
// interface, whose functions can be looked up by name.
#define VOREL_LOTTIE_FUNCTIONS(X)                                                                  \
    X(lottie_animation_destroy)                                                                    \
    X(lottie_animation_from_data)                                                                  \
    X(lottie_animation_get_framerate)                                                              \
    X(lottie_animation_get_size)                                                                   \
    X(lottie_animation_get_totalframe)                                                             \
    X(lottie_animation_render)

VOREL_FUNCTION_TABLE(LottieLibrary, VOREL_LOTTIE_FUNCTIONS)

#define VOREL_ZIP_FUNCTIONS(X)                                                                     \
    X(zip_discard)                                                                                 \
    X(zip_error_fini)                                                                              \
    X(zip_error_init_with_code)                                                                    \
    X(zip_error_strerror)                                                                          \
    X(zip_fclose)                                                                                  \
    X(zip_fdopen)                                                                                  \
    X(zip_file_strerror)                                                                           \
    X(zip_fopen_index)                                                                             \
    X(zip_fread)                                                                                   \
    X(zip_get_name)                                                                                \
    X(zip_get_num_entries)                                                                         \
    X(zip_name_locate)                                                                             \
    X(zip_stat_index)                                                                              \
    X(zip_stat_init)                                                                               \
    X(zip_strerror)

VOREL_FUNCTION_TABLE(ZipLibrary, VOREL_ZIP_FUNCTIONS)

// Each resolved once and kept for the process; null when the library is not installed.
// The renderer's file is named with its version "0-1" rather than a number.
const LottieLibrary *lottieLibrary()
{
    static const LottieLibrary *functions =
        loadLibraryFunctions<LottieLibrary>(QStringLiteral("rlottie"), QStringLiteral("0-1"));
    return functions;
}

const ZipLibrary *zipLibrary()
{
    static const ZipLibrary *functions = loadLibraryFunctions<ZipLibrary>(QStringLiteral("zip"), 4);
    return functions;
}

// Only where an animation or an open archive exists, so after a load that succeeded.
const LottieLibrary &lottie() { return *lottieLibrary(); }
const ZipLibrary &zip() { return *zipLibrary(); }

Error readError(const QByteArray &path, const QString &detail)
{
    return makeError(
        Error::Code::ReadUnknown,
        tr("The animation “%1” couldn’t be read.").arg(displayName(localFileName(path))), detail,
        QString::fromLocal8Bit(path));
}

// Reads the whole regular file open as `fd`, refusing one larger than `limit` bytes.
Result<QByteArray> readOpenedFile(const UniqueFd &fd, const QByteArray &path, qint64 limit)
{
    if (!fd)
        return Unexpected(errorFromErrno(errno, path, tr("read")));
    struct stat info
    {
    };
    if (::fstat(fd.get(), &info) != 0)
        return Unexpected(errorFromErrno(errno, path, tr("read")));
    if (info.st_size > limit)
        return Unexpected(readError(path, tr("The file is too large.")));
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    const qint64 count = readAt(fd.get(), 0, bytes.data(), bytes.size());
    if (count < 0)
        return Unexpected(errorFromErrno(errno, path, tr("read")));
    bytes.truncate(count);
    return bytes;
}

// Reads a whole regular file, refusing one larger than `limit` bytes. Opened without
// waiting: a FIFO in the file's place fails instead of blocking the worker.
Result<QByteArray> readWholeFile(const QByteArray &path, qint64 limit)
{
    return readOpenedFile(openForReading(path), path, limit);
}

// The same for `parts` below `folder`, no step through a symbolic link: an image an
// animation names beside it is one of that folder's own files, never what a link there
// (a co-user's, say) leads to.
Result<QByteArray>
readBelow(const QByteArray &folder, const QList<QByteArray> &parts, qint64 limit)
{
    const QByteArray shown = folder + '/' + parts.join('/');
    UniqueFd current(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype i = 0; current && i + 1 < parts.size(); ++i)
        current.reset(::openat(current.get(), parts[i].constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!current)
        return Unexpected(errorFromErrno(errno, shown, tr("read")));
    return readOpenedFile(openForReadingAt(current.get(), parts.last(), LinkPolicy::refuse),
                          shown, limit);
}

struct ZipCloser
{
    void operator()(zip_t *archive) const { zip().zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser
{
    void operator()(zip_file_t *file) const { zip().zip_fclose(file); }
};

// The parts of a member's name below the unpack folder; none for a name that is
// absolute or climbs out with "..", which are never unpacked.
std::optional<QList<QByteArray>> safeMemberParts(const QByteArray &name)
{
    if (name.isEmpty() || name.startsWith('/') || name.contains('\0'))
        return std::nullopt;
    QList<QByteArray> parts;
    for (const QByteArray &part : name.split('/')) {
        if (part == "..")
            return std::nullopt;
        if (!part.isEmpty() && part != ".")
            parts.append(part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts;
}

// Reads members of one container against one budget of unpacked bytes, which the
// sizes the archive states cannot raise: what is counted is what inflates.
class ContainerReader
{
public:
    ContainerReader(const QByteArray &path, qint64 budget)
        : m_path(path)
        , m_limit(budget)
        , m_budget(budget)
    {
    }

    Result<void> open()
    {
        if (!zipLibrary())
            return Unexpected(
                readError(m_path, tr("The library that reads containers is missing.") + u' '
                                      + missingLibraryMessage(QStringLiteral("zip"), 4)));
        // The archive library would open the name itself, and wait for ever on a FIFO.
        UniqueFd fd = openForReading(m_path);
        if (!fd)
            return Unexpected(errorFromErrno(errno, m_path, tr("read")));
        int code = 0;
        m_archive.reset(zip().zip_fdopen(fd.get(), ZIP_RDONLY, &code));
        if (m_archive) {
            fd.release(); // the archive owns it now
            return {};
        }
        zip_error_t error;
        zip().zip_error_init_with_code(&error, code);
        const QString detail = QString::fromLocal8Bit(zip().zip_error_strerror(&error));
        zip().zip_error_fini(&error);
        return Unexpected(readError(m_path, detail));
    }

    bool contains(const QByteArray &name) const { return index(name) >= 0; }

    // The first member whose name starts with `prefix` and ends with `suffix`.
    QByteArray findMember(const QByteArray &prefix, const QByteArray &suffix) const
    {
        const zip_int64_t count = zip().zip_get_num_entries(m_archive.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char *name = zip().zip_get_name(m_archive.get(), zip_uint64_t(i), 0);
            const QByteArray member(name != nullptr ? name : "");
            if (member.startsWith(prefix) && member.endsWith(suffix))
                return member;
        }
        return {};
    }

    // The member's bytes; an error when it is missing, unreadable or over budget.
    Result<QByteArray> read(const QByteArray &name)
    {
        const zip_int64_t at = index(name);
        if (at < 0)
            return Unexpected(
                readError(m_path, tr("The container has no “%1”.").arg(QString::fromUtf8(name))));
        zip_stat_t stat;
        zip().zip_stat_init(&stat);
        if (zip().zip_stat_index(m_archive.get(), zip_uint64_t(at), 0, &stat) == 0
            && (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > zip_uint64_t(m_budget))
            return Unexpected(tooLarge());
        std::unique_ptr<zip_file_t, ZipFileCloser> file(
            zip().zip_fopen_index(m_archive.get(), zip_uint64_t(at), 0));
        if (!file)
            return Unexpected(
                readError(m_path, QString::fromLocal8Bit(zip().zip_strerror(m_archive.get()))));
        QByteArray bytes;
        char buffer[65536];
        for (;;) {
            const zip_int64_t count = zip().zip_fread(file.get(), buffer, sizeof buffer);
            if (count < 0)
                return Unexpected(
                    readError(m_path, QString::fromLocal8Bit(zip().zip_file_strerror(file.get()))));
            if (count == 0)
                break;
            if (count > m_budget)
                return Unexpected(tooLarge());
            m_budget -= count;
            bytes.append(buffer, qsizetype(count));
        }
        return bytes;
    }

private:
    zip_int64_t index(const QByteArray &name) const
    {
        return zip().zip_name_locate(m_archive.get(), name.constData(), 0);
    }

    Error tooLarge() const
    {
        return readError(m_path,
                         tr("The container unpacks to more than %1 MB.").arg(m_limit / 1'000'000));
    }

    QByteArray m_path;
    qint64 m_limit;
    qint64 m_budget;
    ZipArchive m_archive;
};

// Writes `bytes` as `parts` below the folder `root`, making the folders on the way.
// No step follows a symbolic link and no file is replaced, so nothing lands outside.
Result<void>
writeBelow(const QByteArray &root, const QList<QByteArray> &parts, const QByteArray &bytes)
{
    UniqueFd folder(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return Unexpected(errorFromErrno(errno, root, tr("open")));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (::mkdirat(folder.get(), parts[i].constData(), 0700) != 0 && errno != EEXIST)
            return Unexpected(errorFromErrno(errno, parts[i], tr("create")));
        UniqueFd next(::openat(folder.get(), parts[i].constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return Unexpected(errorFromErrno(errno, parts[i], tr("open")));
        folder = std::move(next);
    }
    UniqueFd file(::openat(folder.get(), parts.last().constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return Unexpected(errorFromErrno(errno, parts.last(), tr("create")));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(file.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Unexpected(errorFromErrno(errno, parts.last(), tr("write")));
        }
        written += count;
    }
    return {};
}

// Unpacks the images the animation names as files (not embedded data) to where the
// renderer looks for them: the resource folder, then the asset's "u" and "p". An asset
// whose path climbs out of the folder is blanked in `animation`, so that the renderer
// reads nothing outside it either; the result says whether any was.
Result<bool> unpackImages(ContainerReader &reader, QJsonObject &animation, const QByteArray &root)
{
    QSet<QByteArray> written;
    QJsonArray assets = animation.value(QLatin1String("assets")).toArray();
    bool blanked = false;
    for (qsizetype i = 0; i < assets.size(); ++i) {
        QJsonObject asset = assets.at(i).toObject();
        const QByteArray file = asset.value(QLatin1String("p")).toString().toUtf8();
        if (file.isEmpty() || file.startsWith("data:")
            || asset.value(QLatin1String("e")).toInt() == 1)
            continue;
        const QByteArray folder = asset.value(QLatin1String("u")).toString().toUtf8();
        // The renderer joins the resource folder and "u" as text, so a leading slash
        // of "u" still means below the folder.
        QByteArray target = folder + file;
        while (target.startsWith('/'))
            target.remove(0, 1);
        const auto parts = safeMemberParts(target);
        if (!parts) {
            // Embedded and empty: the renderer draws the image blank.
            asset.insert(QLatin1String("e"), 1);
            asset.insert(QLatin1String("p"), QString());
            assets.replace(i, asset);
            blanked = true;
            continue;
        }
        if (written.contains(parts->join('/')))
            continue; // a second asset naming a file already there
        QByteArray member;
        for (const QByteArray &candidate :
             {target, QByteArray("images/") + file, QByteArray("i/") + file}) {
            if (safeMemberParts(candidate) && reader.contains(candidate)) {
                member = candidate;
                break;
            }
        }
        if (member.isEmpty())
            continue;
        const auto bytes = reader.read(member);
        if (!bytes)
            return Unexpected(bytes.error());
        if (const auto wrote = writeBelow(root, *parts, *bytes); !wrote)
            return Unexpected(wrote.error());
        written.insert(parts->join('/'));
    }
    if (blanked)
        animation.insert(QLatin1String("assets"), assets);
    return blanked;
}

// A bare JSON animation names its images as files, which the renderer would open
// itself, anywhere ("u": "../", absolute paths, a FIFO). Each image below the
// animation's own folder is read here (regular files only, within the budget) and
// embedded as a data: URL; every other is blanked. The renderer then gets no folder.
QByteArray embedImages(const QByteArray &json, const QByteArray &folder, qint64 budget)
{
    QJsonDocument document = QJsonDocument::fromJson(json);
    QJsonObject animation = document.object();
    QJsonArray assets = animation.value(QLatin1String("assets")).toArray();
    bool changed = false;
    for (qsizetype i = 0; i < assets.size(); ++i) {
        QJsonObject asset = assets.at(i).toObject();
        const QByteArray file = asset.value(QLatin1String("p")).toString().toUtf8();
        if (file.isEmpty() || file.startsWith("data:"))
            continue;
        changed = true;
        QByteArray target = asset.value(QLatin1String("u")).toString().toUtf8() + file;
        // The renderer joins the folder and "u" as text: a leading slash is still below.
        while (target.startsWith('/'))
            target.remove(0, 1);
        QString embedded;
        if (const auto parts = safeMemberParts(target); parts && budget > 0) {
            const auto bytes = readBelow(folder, *parts, budget);
            if (bytes) {
                budget -= bytes->size();
                embedded = QStringLiteral("data:image/png;base64,")
                           + QString::fromLatin1(bytes->toBase64());
            }
        }
        // Embedded, and empty where the file could not be taken: drawn blank.
        asset.insert(QLatin1String("e"), 1);
        asset.insert(QLatin1String("u"), QString());
        asset.insert(QLatin1String("p"), embedded);
        assets.replace(i, asset);
    }
    if (!changed)
        return json;
    animation.insert(QLatin1String("assets"), assets);
    return QJsonDocument(animation).toJson(QJsonDocument::Compact);
}

struct Source
{
    QByteArray json;
    QJsonObject root;          // the parsed animation, when already parsed
    QByteArray resourceFolder; // ends in '/', as the renderer joins it as text
    std::unique_ptr<QTemporaryDir> unpacked;
};

Result<Source> readContainer(const QByteArray &path, const LottieLoadOptions &options)
{
    ContainerReader reader(path, options.unpackLimit);
    if (const auto opened = reader.open(); !opened)
        return Unexpected(opened.error());

    // The manifest names the animations; the first one is shown.
    QByteArray member;
    if (reader.contains("manifest.json")) {
        const auto manifest = reader.read("manifest.json");
        if (!manifest)
            return Unexpected(manifest.error());
        const QJsonArray animations = QJsonDocument::fromJson(*manifest)
                                          .object()
                                          .value(QLatin1String("animations"))
                                          .toArray();
        const QByteArray id =
            animations.at(0).toObject().value(QLatin1String("id")).toString().toUtf8();
        if (!id.isEmpty()) {
            for (const QByteArray &folder : {QByteArray("animations/"), QByteArray("a/")}) {
                if (reader.contains(folder + id + ".json")) {
                    member = folder + id + ".json";
                    break;
                }
            }
        }
    }
    if (member.isEmpty())
        member = reader.findMember("animations/", ".json");
    if (member.isEmpty())
        member = reader.findMember("a/", ".json");
    if (member.isEmpty())
        return Unexpected(readError(path, tr("The container holds no animation.")));
    auto json = reader.read(member);
    if (!json)
        return Unexpected(json.error());

    const QString parent = options.unpackParent.isEmpty() ? QDir::tempPath() : options.unpackParent;
    auto unpacked = std::make_unique<QTemporaryDir>(
        QDir(parent).filePath(QStringLiteral("vorel-lottie-XXXXXX")));
    if (!unpacked->isValid())
        return Unexpected(makeError(
            Error::Code::WriteUnknown,
            tr("The animation “%1” couldn’t be unpacked.").arg(displayName(localFileName(path))),
            unpacked->errorString()));
    const QByteArray root = QFile::encodeName(unpacked->path());
    QJsonObject animation = QJsonDocument::fromJson(*json).object();
    const auto blanked = unpackImages(reader, animation, root);
    if (!blanked)
        return Unexpected(blanked.error());
    if (*blanked)
        *json = QJsonDocument(animation).toJson(QJsonDocument::Compact);
    return Source{*json, animation, root + '/', std::move(unpacked)};
}

} // namespace

bool LottieAnimation::isContainerName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".lottie"), Qt::CaseInsensitive);
}

LottieAnimation::LottieAnimation() = default;

LottieAnimation::~LottieAnimation() = default;

void LottieAnimation::RendererDeleter::operator()(Lottie_Animation_S *renderer) const
{
    lottie().lottie_animation_destroy(renderer);
}

Result<std::shared_ptr<LottieAnimation>>
LottieAnimation::load(const QByteArray &path, bool isContainer, const LottieLoadOptions &options)
{
    if (!lottieLibrary())
        return Unexpected(readError(
            path, tr("The library that draws animations is missing.") + u' '
                      + missingLibraryMessage(QStringLiteral("rlottie"), QStringLiteral("0-1"))));
    Source source;
    if (isContainer) {
        auto read = readContainer(path, options);
        if (!read)
            return Unexpected(read.error());
        source = std::move(*read);
    } else {
        auto bytes = readWholeFile(path, options.unpackLimit);
        if (!bytes)
            return Unexpected(bytes.error());
        source.json = embedImages(*bytes, parentLocalPath(path), options.unpackLimit);
    }

    const QJsonObject root =
        isContainer ? source.root : QJsonDocument::fromJson(source.json).object();
    // Without a cache key: the model belongs to this animation alone, so nothing of it
    // outlives the view.
    const LottieLibrary &library = lottie();
    std::unique_ptr<Lottie_Animation_S, RendererDeleter> renderer(
        library.lottie_animation_from_data(source.json.constData(), "",
                                           source.resourceFolder.constData()));
    const size_t frameCount =
        renderer ? library.lottie_animation_get_totalframe(renderer.get()) : 0;
    if (frameCount == 0)
        return Unexpected(readError(path, tr("The file is not an animation.")));

    std::shared_ptr<LottieAnimation> animation(new LottieAnimation);
    animation->m_unpacked = std::move(source.unpacked);
    size_t width = 0;
    size_t height = 0;
    library.lottie_animation_get_size(renderer.get(), &width, &height);
    animation->m_size = QSize(int(width), int(height));
    animation->m_frameRate = root.value(QLatin1String("fr"))
                                 .toDouble(library.lottie_animation_get_framerate(renderer.get()));
    animation->m_startFrame = root.value(QLatin1String("ip")).toDouble(0);
    animation->m_endFrame =
        root.value(QLatin1String("op")).toDouble(animation->m_startFrame + double(frameCount));
    animation->m_frameCount = frameCount;
    animation->m_animation = std::move(renderer);
    return animation;
}

QString LottieAnimation::unpackFolder() const
{
    return m_unpacked ? m_unpacked->path() : QString();
}

QImage LottieAnimation::render(double frame, QSize pixels) const
{
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The renderer counts from the in point and holds its last frame past the end, so
    // the out point itself shows the last drawn frame rather than nothing.
    const double fromStart = std::floor(frame + 1e-6 - m_startFrame);
    const size_t index = size_t(std::clamp(fromStart, 0.0, double(m_frameCount - 1)));
    // Drawn whole, aspect kept, into the image's own rows.
    QMutexLocker lock(&m_drawing);
    lottie().lottie_animation_render(
        m_animation.get(), index, reinterpret_cast<uint32_t *>(image.bits()),
        size_t(pixels.width()), size_t(pixels.height()), size_t(image.bytesPerLine()));
    return image;
}

} // namespace Vorel
