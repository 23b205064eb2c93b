#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace Vorel {

// What a request to one of our URL schemes is answered with, decided without the web
// engine: a status as a small HTTP server would give it and, for 200, the file to send.
struct SchemeFile
{
    enum Status
    {
        ok = 200,
        forbidden = 403,  // the file lies outside the folder the request belongs to
        notFound = 404,   // nothing at the path (nor, where allowed, found by name)
        unreadable = 500, // something is there but it is not a file we can send
    };
    Status status = notFound;
    QByteArray path;  // canonical path of the file to send; empty unless ok
    QString mimeType; // empty unless ok
};

// How many folder levels below the root the name search looks: 1 is the root's own items.
inline constexpr int schemeNameSearchDepth = 3;

// Resolves `relativePath` (decoded path bytes, relative to `root`) to the file a page asked
// for. The answer is confined to `root` after every symbolic link is resolved, so neither
// ".." nor a link leads out of it, and only regular files are served: a folder, a device or a
// pipe (whose read would never end) is unreadable. With `searchesByName`, a path that names
// nothing is looked for by its last name, in any letter case, up to three levels below
// `root`; the file found passes the same confinement. Blocks on the file system: call it off
// the main thread.
SchemeFile
resolveSchemeFile(const QByteArray &root, const QByteArray &relativePath, bool searchesByName);

// Whether a path below a root has a component starting with "." (a hidden item, such as
// ".ssh" or ".env"); "." and ".." count as well.
bool hasHiddenComponent(const QByteArray &relativePath);

// The first regular file (or link to one) named `name` in any letter case at most `depth`
// levels below `folder`, nearer levels first; hidden items are skipped and linked folders
// are not entered. Its path as found (not resolved), or empty.
QByteArray findFileByName(const QByteArray &folder, const QByteArray &name, int depth);

// The type a file is sent with: WebAssembly and script modules by our own table, since pages
// refuse to run them under any other type; the rest by the shared MIME database.
QString schemeMimeType(const QByteArray &fileName);

// The page's and the model's addresses under the "viewer" scheme.
QUrl viewerIndexUrl();
// "viewer://app/model/" and the file's name percent-encoded byte for byte, so that spaces,
// "#" and "?" stay part of the name.
QUrl modelViewerUrl(const QUrl &fileUrl);

// Registers the "viewer" scheme with the web engine and readies the engine for this process;
// must run before the engine's first profile. Run before the QApplication is made, it also
// asks for the GL contexts the engine shares with the widgets. Later calls do nothing.
void registerViewerSchemes();

// Readies the web engine's flags before its first page: on a software GL renderer (Mesa's
// llvmpipe, as on a machine without a GPU) the engine would refuse WebGL by its block
// list, and the 3D page could draw nothing. Main thread, after the application exists;
// only the first call does anything, the engine reading its flags once.
void prepareWebEngine();

} // namespace Vorel
