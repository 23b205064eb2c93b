#pragma once

#include "platform/IoExecutor.h"
#include "web/SchemeFiles.h"

#include <QByteArray>
#include <QIODevice>
#include <QSet>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <memory>

class QWebEngineUrlRequestJob;

namespace Vorel {

// Serves a page's requests from folders on disk, like a small HTTP server confined to them.
// Where a request leads is the route's to decide; which file answers it is
// resolveSchemeFile's, run off the main thread together with opening the file. The open file
// is handed to the engine, whose IO thread streams it, so no file is read into memory and the
// main thread never waits on the disk. A request the page has dropped (the job gone) is
// never answered.
class FolderSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    struct Route
    {
        QByteArray root;         // the folder the request is confined to
        QByteArray relativePath; // decoded path bytes below it
        bool searchesByName = false;
        // Hidden items are never served, asked for by name or reached through a link.
        bool refusesHiddenNames = false;
        // A style sheet is read whole (up to a cap), and what it names comes with it.
        bool readsStyleSheets = false;
    };

    // Serves every path of the scheme from `root` (path bytes), without name search.
    explicit FolderSchemeHandler(const QByteArray &root, QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // Answers `job` with the file `route` names: the file, or fail() with RequestDenied (403),
    // UrlNotFound (404) or RequestFailed (500).
    void serve(QWebEngineUrlRequestJob *job, const Route &route);

    // The URL's path as the bytes it percent-encodes, so names that are not UTF-8 survive.
    static QByteArray decodedPath(const QUrl &url);

Q_SIGNALS:
    // A request was answered with `status` (200, 403, 404 or 500).
    void requestAnswered(const QUrl &url, int status);
    // The page gave up on a request before its answer was ready; it stays unanswered.
    void requestDropped(const QUrl &url);

protected:
    // Where `url` leads; by default every path below the root given at construction.
    virtual Route route(const QUrl &url) const;
    // Opens the file `route` names off the main thread and hands it to `done` on the main
    // thread: a device only with `ok`, belonging to the main thread, and for a style sheet
    // read under `readsStyleSheets` the root-relative paths it names. `url` is the request's.
    using Opened = std::function<void(SchemeFile::Status status,
                                      const QByteArray &mimeType,
                                      std::unique_ptr<QIODevice> device,
                                      const QSet<QByteArray> &namedPaths)>;
    void openRoute(const Route &route, const QUrl &url, Opened done);

private:
    QByteArray m_root;
};

} // namespace Vorel
