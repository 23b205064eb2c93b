/*
 * Decides which viewer, if any, shows a file, from its type, its extension and, where reading is
 * allowed, a look at its bytes. The public calls all end in one ordered list of tests, and differ
 * in how they learn whether the file lies on a network mount and whether an application opens its
 * type. Files on network mounts are judged without opening them, unless the caller passes its own
 * choice. The call for many files runs on several threads, and each run of items keeps its own
 * caches, so no locks are needed.
 */
#include "viewer/ViewerKind.h"

#include "desktop/Applications.h"
#include "media/AnimatedImage.h"
#include "model/Parallel.h"
#include "platform/FileReading.h"
#include "platform/LocalPath.h"
#include "platform/MountTable.h"
#include "platform/UniqueFd.h"
#include "viewer/CodeLanguage.h"
#include "viewer/ContentTypes.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace Vorel {

namespace {

QSet<QString> setOf(std::initializer_list<const char *> entries)
{
    QSet<QString> set;
    for (const char *entry : entries)
        set.insert(QString::fromLatin1(entry));
    return set;
}

QString lowerExtension(const FileItem &item)
{
    // Only compared, so the name as text does; the record has it ready.
    const QString name = item.name.isEmpty() ? displayName(fileNameBytes(item.url())) : item.name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // Here a leading dot does count: ".json" gives "json". The sets of extensions below are in
    // lower case to match this result.
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Whether some installed application opens files of this type (over the type's
// ancestors), as the desktop-entry and mimeapps.list rules decide. The one place the
// classifier asks, so the source of that answer can change alone.
bool applicationOpensType(const QString &mimeType)
{
    // One instance for each thread, made at its first question, so the parallel runs of
    // viewerKinds() never share one.
    thread_local const std::unique_ptr<Applications> applications = Applications::create();
    return applications->defaultApplication(mimeType).has_value();
}

using ApplicationQuery = std::function<bool(const QString &mimeType)>;

// The first test that matches decides, so the order is part of the result: narrow tests such as
// SVG or Lottie stand before the broader image and JSON ones that could claim the same file.
std::optional<ViewerKind>
classify(const FileItem &item, ContentReading reading, const ApplicationQuery &applicationOpens)
{
    // A listed record may carry its name's guess at a type: the content settles it.
    if (reading == ContentReading::Allowed && item.isTypeOpen()) {
        // The caller's item is const, so the type is settled on a copy. The second pass relies on
        // decideTypeByContent() leaving the type no longer open; otherwise this would call itself
        // without end.
        FileItem decided = item;
        decideTypeByContent(decided);
        return classify(decided, reading, applicationOpens);
    }
    // 1, 2: folders and packages open in the panes; without a type nothing is known.
    if (item.isFolder || item.isPackage || !item.contentType())
        return std::nullopt;
    const QString &type = *item.contentType();
    const QString ext = lowerExtension(item);
    const bool mayRead = reading == ContentReading::Allowed;
    const auto is = [&type](ContentFamily family) { return conformsTo(type, family); };

    // A GIF counts as an animation even with a single frame. Other formats need their frames
    // counted, which means reading; when that is refused they go on to the tests below as still
    // images.
    if (isAnimatableImage(item)) {
        if (is(ContentFamily::Gif))
            return ViewerKind::animation;
        if (mayRead && hasSeveralFrames(item.url()))
            return ViewerKind::animation;
    }
    if (is(ContentFamily::Svg) || ext == QLatin1String("svg"))
        return ViewerKind::svg;
    if (ext == QLatin1String("ts")) {
        // Without reading, the type the name gives decides between video and source.
        const bool isStream =
            mayRead ? isMPEGTransportStream(item.url()) : is(ContentFamily::Audiovisual);
        return isStream ? ViewerKind::media : ViewerKind::text;
    }
    if (is(ContentFamily::Image))
        return ViewerKind::image;
    if (is(ContentFamily::Audiovisual) || vlcExtensions().contains(ext))
        return ViewerKind::media;
    if (is(ContentFamily::Pdf))
        return ViewerKind::pdf;
    if (ext == QLatin1String("lottie"))
        return ViewerKind::lottie;
    // Has to come before the plain JSON test. Without reading, a Lottie file named .json is shown
    // as JSON.
    if (ext == QLatin1String("json") && mayRead && looksLikeLottieJSON(item.url()))
        return ViewerKind::lottie;
    if (modelExtensions().contains(ext))
        return ViewerKind::model;
    if (archiveExtensions().contains(ext))
        return ViewerKind::archive;
    if (is(ContentFamily::Html) || ext == QLatin1String("htm") || ext == QLatin1String("html"))
        return ViewerKind::html;
    if (markdownExtensions().contains(ext))
        return ViewerKind::markdown;
    if (ext == QLatin1String("csv") || ext == QLatin1String("tsv") || is(ContentFamily::Csv))
        return ViewerKind::table;
    if (ext == QLatin1String("json") || is(ContentFamily::Json))
        return ViewerKind::json;
    if (is(ContentFamily::Font))
        return ViewerKind::font;
    if (richTextExtensions().contains(ext))
        return ViewerKind::richText;
    if (isPlainTextType(type) || codeLanguage(item.url()))
        return ViewerKind::text;
    // Asked only for types that no viewer above took. An application that can open the file is
    // preferred to the generic preview below, and the answer is then none.
    if (applicationOpens(type))
        return std::nullopt;
    if (is(ContentFamily::Generic) && !is(ContentFamily::Executable)
        && !is(ContentFamily::DiskImage))
        return ViewerKind::quickLook;
    return std::nullopt;
}

QString parentPath(const QUrl &url)
{
    const QByteArray path = localPathBytes(url);
    const qsizetype slash = path.lastIndexOf('/');
    // Both "/a.txt" (slash at 0) and a path with no slash (-1) give "/"; "/home/a.txt" gives
    // "/home".
    return QString::fromUtf8(slash <= 0 ? QByteArray("/") : path.left(slash));
}

} // namespace

std::optional<ViewerKind> viewerKind(const FileItem &item, ContentReading reading)
{
    return classify(item, reading, applicationOpensType);
}

std::optional<ViewerKind> viewerKind(const FileItem &item)
{
    const bool isRemote = MountTable::isNetworkPath(parentPath(item.url()));
    return viewerKind(item, isRemote ? ContentReading::Refused : ContentReading::Allowed);
}

QList<std::optional<ViewerKind>> viewerKinds(const QList<FileItem> &items)
{
    // Sized before the threads start, and each index is written by one run alone, so the writes
    // need no lock. The runs hold references to this list and to `items`, so parallelFor() must
    // not return before they are done.
    QList<std::optional<ViewerKind>> kinds(items.size());
    // Most of the time goes into opening files for their first bytes, so a large folder
    // is shared out in slices on a lane that may block; each slice keeps its own answers.
    constexpr qsizetype RunLength = 256;
    const auto classifyRun = [&items, &kinds](qsizetype start, qsizetype end) {
        // Files of one run often share a folder and a few types, so the mount table and the
        // applications are asked once for each distinct one. An answer of false is kept too.
        QHash<QString, bool> remoteFolders;
        QHash<QString, bool> openedTypes;
        const ApplicationQuery applicationOpens = [&openedTypes](const QString &type) {
            auto it = openedTypes.constFind(type);
            if (it == openedTypes.cend())
                it = openedTypes.insert(type, applicationOpensType(type));
            return *it;
        };
        for (qsizetype i = start; i < end; ++i) {
            const FileItem &item = items[i];
            const QString folder = parentPath(item.url());
            auto remote = remoteFolders.constFind(folder);
            if (remote == remoteFolders.cend())
                remote = remoteFolders.insert(folder, MountTable::isNetworkPath(folder));
            kinds[i] = classify(item, *remote ? ContentReading::Refused : ContentReading::Allowed,
                                applicationOpens);
        }
    };
    parallelFor(items.size(), RunLength, classifyRun, IoExecutor::Lane::Metadata);
    return kinds;
}

bool isMPEGTransportStream(const QUrl &url)
{
    const UniqueFd fd = openForReading(url);
    if (!fd)
        return false;
    // Transport stream packets are 188 bytes long and each starts with 0x47, so 189 bytes reach
    // the starts of the first two. Source text would need a "G" at both places to pass. A shorter
    // file is no stream.
    std::array<char, 189> head;
    if (readAt(fd.get(), 0, head.data(), qint64(head.size())) != qint64(head.size()))
        return false;
    return head[0] == 0x47 && head[188] == 0x47;
}

bool looksLikeLottieJSON(const QUrl &url)
{
    constexpr qint64 Part = 4096;
    const UniqueFd fd = openForReading(url);
    if (!fd)
        return false;
    // The keys of the outermost object may stand after a long list of layers, so the end is read
    // as well as the start. Of 10,000 bytes, 0 to 4095 and 5904 to 9999 are searched; a key found
    // only between them is missed.
    QByteArray text(2 * Part, Qt::Uninitialized);
    qint64 head = readAt(fd.get(), 0, text.data(), Part);
    if (head < 0)
        head = 0;
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    qint64 tail = 0;
    if (size > 2 * Part)
        tail = readAt(fd.get(), qint64(size) - Part, text.data() + head, Part);
    else if (head == Part)
        tail = readAt(fd.get(), Part, text.data() + head, Part); // a small file whole
    // Cuts off the part of the buffer that was never filled; a failed second read, given as a
    // negative number, counts as no bytes.
    text.resize(head + qMax<qint64>(0, tail));
    // The keys are ASCII, and no byte of a multi-byte UTF-8 character is, so matching
    // the raw bytes finds exactly what matching the decoded text would.
    for (const char *marker : {"\"v\"", "\"fr\"", "\"ip\"", "\"op\"", "\"layers\""}) {
        // All five keys must be there, as one alone, such as "v", is common in other JSON. The
        // quotes are part of the match, so "fr" inside a longer key does not count.
        if (!text.contains(marker))
            return false;
    }
    return true;
}

bool isPlainTextType(const QString &mimeType)
{
    return conformsTo(mimeType, ContentFamily::PlainText);
}

const QSet<QString> &modelExtensions()
{
    // Built at the first call and kept until the program ends, so the reference stays valid. C++
    // makes this first construction safe when several threads arrive together, as they may from
    // viewerKinds(); the sets below work the same way.
    static const QSet<QString> set =
        setOf({"glb", "gltf", "fbx", "obj", "stl", "ply", "usdz", "usd", "usda", "usdc"});
    return set;
}

const QSet<QString> &markdownExtensions()
{
    static const QSet<QString> set = setOf({"md", "markdown", "mdown", "mkd"});
    return set;
}

const QSet<QString> &vlcExtensions()
{
    static const QSet<QString> set =
        setOf({"mkv", "mka",  "avi",  "wmv", "wma",  "asf", "flv",  "f4v",  "webm", "ogg",
               "ogv", "oga",  "opus", "rm",  "rmvb", "vob", "divx", "xvid", "mpg",  "mpeg",
               "m2v", "m2ts", "mts",  "mxf", "ape",  "wv",  "tta",  "amr"});
    return set;
}

const QSet<QString> &richTextExtensions()
{
    static const QSet<QString> set = setOf({"rtf", "docx", "doc", "odt"});
    return set;
}

} // namespace Vorel
