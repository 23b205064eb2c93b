#pragma once

#include <QByteArray>
#include <QUrl>

namespace Vorel {

// Where a link clicked in a document goes. Links never navigate the document's own
// view: they are handed to the desktop, and only where that is safe.
enum class LinkTarget
{
    ignored,     // script and inline-data addresses, and schemes we do not hand out
    application, // web and mail addresses, to the application the desktop chooses
    localFile,   // a file on this computer: opened unless it could run something
};

LinkTarget linkTarget(const QUrl &url);

// The folder a document's relative links and files are taken from: its own, as named.
QByteArray documentFolderPath(const QUrl &document);

// The local path a link names: a file URL's own path, or for the document scheme the
// path below the document's folder, with "." and ".." taken out. Empty when the link
// names no local file.
QByteArray linkedLocalPath(const QUrl &url, const QByteArray &documentFolder);

// What a clicked link to a local file may do.
enum class LocalLink
{
    missing, // nothing there: the click does nothing
    open,    // a document: opened in its application
    reveal,  // a folder, a program or a launcher: shown in a browser window, never opened,
             // since opening it would run it (or hand it to whatever runs its type)
};

// Looks at the file (links followed): blocks on the file system.
LocalLink classifyLocalLink(const QByteArray &path);

// Who acts on a document's links and its "Open in Browser". The view decides which of
// these a click is; the opener only carries it out.
class DocumentLinkOpener
{
public:
    virtual ~DocumentLinkOpener() = default;
    // A web or mail address, or a local document, in the application the desktop
    // chooses for it.
    virtual void openExternally(const QUrl &url) = 0;
    // A local folder, program or launcher, shown in a browser window with the item selected.
    virtual void reveal(const QUrl &fileUrl) = 0;
    // The document file in the desktop's default web browser.
    virtual void openInWebBrowser(const QUrl &fileUrl) = 0;
};

} // namespace Vorel
