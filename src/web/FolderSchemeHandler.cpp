#include "web/FolderSchemeHandler.h"

#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"
#include "web/NamedResources.h"
#include "web/SchemeFiles.h"

#include <QBuffer>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QWebEngineUrlRequestJob>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace Vorel {

namespace {

// A file opened on a worker, on its way to the main thread; whoever drops it last closes it.
struct OpenedFile
{
    SchemeFile file;
    std::shared_ptr<std::unique_ptr<QIODevice>> device;
    QSet<QByteArray> namedPaths; // what a style sheet read whole names
};

// A style sheet larger than this is no page's own: it is refused rather than read whole.
constexpr qint64 maxStyleSheetBytes = 4 << 20;

OpenedFile
openSchemeFile(const FolderSchemeHandler::Route &route, const QUrl &url, QThread *mainThread)
{
    OpenedFile opened{{}, std::make_shared<std::unique_ptr<QIODevice>>(), {}};
    if (route.refusesHiddenNames && hasHiddenComponent(route.relativePath)) {
        opened.file.status = SchemeFile::forbidden;
        return opened;
    }
    opened.file = resolveSchemeFile(route.root, route.relativePath, route.searchesByName);
    if (opened.file.status != SchemeFile::ok)
        return opened;
    if (route.refusesHiddenNames) {
        // Where a link inside the folder leads counts too.
        QByteArray root = canonicalLocalPath(route.root);
        if (!root.endsWith('/'))
            root += '/';
        if (!opened.file.path.startsWith(root)
            || hasHiddenComponent(opened.file.path.mid(root.size()))) {
            opened.file = SchemeFile{SchemeFile::forbidden, {}, {}};
            return opened;
        }
    }
    // Not blocking: if a pipe took the file's place since it was resolved, open must not
    // wait for a writer. The open file is checked again for the same reason.
    UniqueFd fd(::open(opened.file.path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        opened.file.status = !fd && errno == ENOENT ? SchemeFile::notFound : SchemeFile::unreadable;
        return opened;
    }
    auto device = std::make_unique<QFile>();
    if (!device->open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        opened.file.status = SchemeFile::unreadable;
        return opened;
    }
    fd.release();
    if (route.readsStyleSheets && opened.file.mimeType == u"text/css") {
        if (st.st_size > maxStyleSheetBytes) {
            opened.file.status = SchemeFile::unreadable;
            return opened;
        }
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(device->read(maxStyleSheetBytes));
        buffer->open(QIODevice::ReadOnly);
        opened.namedPaths = namedPathsInStyleSheet(buffer->data(), url);
        buffer->moveToThread(mainThread);
        *opened.device = std::move(buffer);
        return opened;
    }
    // The job it is handed to lives on the main thread and will own it.
    device->moveToThread(mainThread);
    *opened.device = std::move(device);
    return opened;
}

} // namespace

FolderSchemeHandler::FolderSchemeHandler(const QByteArray &root, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_root(root)
{
}

QByteArray FolderSchemeHandler::decodedPath(const QUrl &url)
{
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

FolderSchemeHandler::Route FolderSchemeHandler::route(const QUrl &url) const
{
    QByteArray path = decodedPath(url);
    if (path.startsWith('/'))
        path.remove(0, 1);
    return {m_root, path, false};
}

void FolderSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    serve(job, route(job->requestUrl()));
}

void FolderSchemeHandler::openRoute(const Route &route, const QUrl &url, Opened done)
{
    QThread *mainThread = thread();
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [route, url, mainThread](const IoExecutor::Token &) {
            return openSchemeFile(route, url, mainThread);
        },
        [done = std::move(done)](OpenedFile opened) {
            done(opened.file.status, opened.file.mimeType.toUtf8(), std::move(*opened.device),
                 opened.namedPaths);
        });
}

void FolderSchemeHandler::serve(QWebEngineUrlRequestJob *job, const Route &route)
{
    QPointer<QWebEngineUrlRequestJob> request(job);
    const QUrl url = job->requestUrl();
    openRoute(route, url,
              [this, request, url](SchemeFile::Status status, const QByteArray &mimeType,
                                   std::unique_ptr<QIODevice> device, const QSet<QByteArray> &) {
                  // The engine deletes a job whose request was cancelled (a page closed, a
                  // fetch aborted); it must get no answer after that.
                  if (!request) {
                      Q_EMIT requestDropped(url);
                      return;
                  }
                  switch (status) {
                  case SchemeFile::ok: {
                      // The engine reads it on its IO thread until the job ends.
                      QIODevice *owned = device.release();
                      owned->setParent(request);
                      request->reply(mimeType, owned);
                      break;
                  }
                  case SchemeFile::forbidden:
                      request->fail(QWebEngineUrlRequestJob::RequestDenied);
                      break;
                  case SchemeFile::notFound:
                      request->fail(QWebEngineUrlRequestJob::UrlNotFound);
                      break;
                  case SchemeFile::unreadable:
                      request->fail(QWebEngineUrlRequestJob::RequestFailed);
                      break;
                  }
                  Q_EMIT requestAnswered(url, int(status));
              });
}

} // namespace Vorel
