#include "web/SchemeFiles.h"

#include "platform/AsciiText.h"
#include "platform/LocalPath.h"
#include "web/DocumentSchemeHandler.h"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWebEngineUrlScheme>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

// Inside the folder whose canonical path ends in `prefix` ("/root/"), and not the folder
// itself.
bool liesUnder(const QByteArray &path, const QByteArray &prefix)
{
    return path.size() > prefix.size() && path.startsWith(prefix);
}

// Letter case folded for ASCII always and for the rest of Unicode when both names are UTF-8;
// other bytes must match exactly, as a byte-wise fold could pair unrelated UTF-8 sequences.
bool sameNameIgnoringCase(const QByteArray &a, const QByteArray &b)
{
    if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return asciiLower(x) == asciiLower(y);
        }))
        return true;
    return isTextSafePath(a) && isTextSafePath(b)
           && QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

struct Entry
{
    QByteArray name;
    unsigned char type; // DT_* as lstat sees it
};

std::vector<Entry> readFolder(const QByteArray &folder)
{
    std::vector<Entry> entries;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return entries;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // hidden items, "." and ".."
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode)   ? DT_DIR
                   : S_ISLNK(st.st_mode) ? DT_LNK
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_UNKNOWN;
        }
        entries.push_back({QByteArray(entry->d_name), type});
    }
    ::closedir(dir);
    // The kernel's order differs between file systems; a sorted walk finds the same file
    // every time.
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return entries;
}

bool isRegularFile(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool hasHiddenComponent(const QByteArray &relativePath)
{
    for (const QByteArray &component : relativePath.split('/')) {
        if (component.startsWith('.'))
            return true;
    }
    return false;
}

QByteArray findFileByName(const QByteArray &folder, const QByteArray &name, int depth)
{
    if (name.isEmpty())
        return {};
    // Level by level, so a texture beside the model wins over a namesake further down.
    std::vector<QByteArray> level{folder};
    for (int d = 1; d <= depth && !level.empty(); ++d) {
        std::vector<QByteArray> next;
        for (const QByteArray &dir : level) {
            for (const Entry &entry : readFolder(dir)) {
                const QByteArray path = joinLocalPath(dir, entry.name);
                if (entry.type == DT_DIR) {
                    // Only real folders are entered: a linked folder may lead anywhere.
                    if (d < depth)
                        next.push_back(path);
                } else if ((entry.type == DT_REG || entry.type == DT_LNK)
                           && sameNameIgnoringCase(entry.name, name) && isRegularFile(path)) {
                    return path;
                }
            }
        }
        level = std::move(next);
    }
    return {};
}

SchemeFile
resolveSchemeFile(const QByteArray &root, const QByteArray &relativePath, bool searchesByName)
{
    SchemeFile result;
    const QByteArray rootPath = canonicalLocalPath(root);
    if (rootPath.isEmpty())
        return result; // notFound
    const QByteArray prefix = rootPath.endsWith('/') ? rootPath : rootPath + '/';

    // ".." is settled in the text first, so a path that climbs out is refused even when
    // nothing exists where it leads.
    const QByteArray wanted = cleanLocalPath(joinLocalPath(rootPath, relativePath));
    if (!liesUnder(wanted, prefix)) {
        result.status = SchemeFile::forbidden;
        return result;
    }
    QByteArray nameForType = localFileName(wanted);
    QByteArray found = canonicalLocalPath(wanted);
    if (found.isEmpty()) {
        if (!searchesByName)
            return result;
        const QByteArray hit = findFileByName(rootPath, nameForType, schemeNameSearchDepth);
        // What the search found is held to the same rule: a link in the model's folder may
        // point anywhere.
        found = canonicalLocalPath(hit);
        if (found.isEmpty())
            return result;
        nameForType = localFileName(hit);
    }
    // Links are resolved now: a link inside the root that points out of it ends here.
    if (!liesUnder(found, prefix)) {
        result.status = SchemeFile::forbidden;
        return result;
    }
    struct stat st;
    if (::stat(found.constData(), &st) != 0) {
        result.status = errno == ENOENT ? SchemeFile::notFound : SchemeFile::unreadable;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = SchemeFile::unreadable;
        return result;
    }
    result.status = SchemeFile::ok;
    result.path = found;
    result.mimeType = schemeMimeType(nameForType);
    return result;
}

QString schemeMimeType(const QByteArray &fileName)
{
    const int dot = fileName.lastIndexOf('.');
    const QByteArray ext = dot < 0 ? QByteArray() : fileName.mid(dot + 1).toLower();
    if (ext == "wasm")
        return QStringLiteral("application/wasm");
    if (ext == "js" || ext == "mjs")
        return QStringLiteral("text/javascript");
    // Only the extension counts: the content is the page's to judge.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QString::fromUtf8(fileName), QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name() : QStringLiteral("application/octet-stream");
}

QUrl viewerIndexUrl() { return QUrl(QStringLiteral("viewer://app/index.html")); }

QUrl modelViewerUrl(const QUrl &fileUrl)
{
    return QUrl::fromEncoded("viewer://app/model/" + fileNameBytes(fileUrl).toPercentEncoding(),
                             QUrl::StrictMode);
}

void registerViewerSchemes()
{
    // A test that makes web views of its own registers them before the application, and the
    // web viewers' plugin does again when it loads; the engine would refuse the second.
    if (!QWebEngineUrlScheme::schemeByName("viewer").name().isEmpty())
        return;
    QWebEngineUrlScheme scheme("viewer");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so the page is a secure context (WebAssembly, modules); CORS-enabled, so its
    // script modules and fetches of the model are allowed at all.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    DocumentSchemeHandler::registerScheme();

    // The web engine shares its GL contexts with the widgets'. Asked for before the
    // application exists, Qt makes the shared context itself; a program that loads the
    // engine later makes it just before (the viewer factory does).
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine's sandbox refuses to start as root, which would leave every web view dead;
    // as root the renderer runs unsandboxed (the pages we show have scripts confined to their
    // own scheme and no network).
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void prepareWebEngine()
{
    static bool isPrepared = false;
    if (std::exchange(isPrepared, true))
        return;
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface))
        return;
    const QByteArray renderer(
        reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER)));
    context.doneCurrent();
    if (!renderer.contains("llvmpipe") && !renderer.contains("softpipe"))
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--ignore-gpu-blocklist"))
        return;
    flags += flags.isEmpty() ? "--ignore-gpu-blocklist" : " --ignore-gpu-blocklist";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace Vorel
