#include "web/DocumentSchemeHandler.h"

#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"
#include "viewer/TextFile.h"
#include "web/DocumentLinks.h"
#include "web/NamedResources.h"
#include "web/SchemeFiles.h"

#include <QBuffer>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace Vorel {

namespace {

// The page on its way from a worker to the main thread; the device, when there is
// one, belongs to the main thread already.
struct Page
{
    QWebEngineUrlRequestJob::Error error = QWebEngineUrlRequestJob::NoError;
    std::shared_ptr<std::unique_ptr<QIODevice>> device =
        std::make_shared<std::unique_ptr<QIODevice>>();
    QSet<QByteArray> namedPaths; // framed: what the page names
};

// A framed page is read whole to learn what it names; one past this size is refused.
constexpr qint64 maxFramedPageBytes = 32 << 20;

// The HTML document itself, streamed by the engine. The user chose this file, so it
// is served even when it is a link to another folder; its neighbours are not.
Page openHtml(const QByteArray &path, QThread *mainThread)
{
    Page page;
    // Not blocking: a pipe put in the file's place must not hang the open.
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        page.error = !fd && errno == ENOENT ? QWebEngineUrlRequestJob::UrlNotFound
                                            : QWebEngineUrlRequestJob::RequestFailed;
        return page;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        page.error = QWebEngineUrlRequestJob::RequestFailed;
        return page;
    }
    fd.release();
    file->moveToThread(mainThread);
    *page.device = std::move(file);
    return page;
}

// The HTML document read whole, with what it names, for a page loaded fully.
Page openFramedHtml(const QByteArray &path, const QUrl &pageUrl, QThread *mainThread)
{
    Page page = openHtml(path, QThread::currentThread());
    if (page.error != QWebEngineUrlRequestJob::NoError)
        return page;
    QIODevice *file = page.device->get();
    if (file->size() > maxFramedPageBytes) {
        page.device->reset();
        page.error = QWebEngineUrlRequestJob::RequestFailed;
        return page;
    }
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(file->read(maxFramedPageBytes));
    buffer->open(QIODevice::ReadOnly);
    page.namedPaths = namedPathsInPage(buffer->data(), pageUrl);
    buffer->moveToThread(mainThread);
    *page.device = std::move(buffer);
    return page;
}

// A file that is no text, or cannot be read, gives the styled page with nothing in it.
Page renderMarkdown(const QUrl &document,
                    const MarkdownPageStyle &style,
                    QThread *mainThread,
                    const IoExecutor::Token &token)
{
    const auto text = loadTextFile(document);
    auto buffer = std::make_unique<QBuffer>();
    // A view closed meanwhile stops the render; its page goes nowhere.
    buffer->setData(renderMarkdownPage(text ? text->text : QString(), style,
                                       [&token] { return token.isCancelled(); }));
    buffer->open(QIODevice::ReadOnly);
    buffer->moveToThread(mainThread);
    Page page;
    *page.device = std::move(buffer);
    return page;
}

} // namespace

DocumentSchemeHandler::DocumentSchemeHandler(const QUrl &document, Content content, QObject *parent)
    : FolderSchemeHandler(documentFolderPath(document), parent)
    , m_document(document)
    , m_pagePath('/' + fileNameBytes(document))
    , m_content(content)
{
}

DocumentSchemeHandler::~DocumentSchemeHandler()
{
    for (const IoExecutor::Request &request : std::as_const(m_pageRequests))
        request.cancel();
}

QByteArray DocumentSchemeHandler::schemeName() { return QByteArrayLiteral("viewer-document"); }

void DocumentSchemeHandler::registerScheme()
{
    QWebEngineUrlScheme scheme(schemeName());
    // With a host, so relative addresses resolve against the document's folder.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Not marked secure: a fully loaded page keeps its plain-http images, as a browser
    // shows them for a local file. Not CORS-enabled: the engine would then let the
    // framed document's opaque origin read every file of the folder with a request of
    // its own. Images, classic scripts, style sheets and frames load without CORS;
    // fonts and script modules, which need it, do not.
    scheme.setFlags(QWebEngineUrlScheme::Flags());
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl DocumentSchemeHandler::addressOf(const QByteArray &relativePath)
{
    return QUrl::fromEncoded("viewer-document://document/" + relativePath.toPercentEncoding("/"));
}

QUrl DocumentSchemeHandler::pageUrl(const QUrl &document)
{
    // A name holds no "/", so the one address form serves it byte for byte.
    return addressOf(fileNameBytes(document));
}

QUrl DocumentSchemeHandler::frameUrl()
{
    return QUrl(QStringLiteral("viewer-document://document/"));
}

void DocumentSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const QByteArray path = decodedPath(url);
    if (m_isFramed) {
        // Framed, the frame page is all this scheme serves: the document and its files come
        // over the loopback server.
        if (path == "/") {
            serveFrame(job);
        } else {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            Q_EMIT requestAnswered(url, SchemeFile::notFound);
        }
    } else if (path == m_pagePath) {
        servePage(job);
    } else {
        FolderSchemeHandler::requestStarted(job);
    }
}

void DocumentSchemeHandler::setFramed(bool framed)
{
    m_isFramed = framed;
    if (!framed || m_server)
        return;
    m_server = new LoopbackPageServer(
        [this](const QByteArray &path, LoopbackPageServer::Reply reply) {
            answerFramed(path, std::move(reply));
        },
        this);
    connect(m_server, &LoopbackPageServer::requestAnswered, this,
            [this](const QByteArray &path, int status) {
                Q_EMIT requestAnswered(m_server->url(path), status);
            });
}

QUrl DocumentSchemeHandler::schemeUrl(const QUrl &url) const
{
    const std::optional<QByteArray> path = m_server ? m_server->relativePath(url) : std::nullopt;
    if (!path)
        return url;
    QUrl local = addressOf(*path);
    local.setFragment(url.fragment());
    return local;
}

void DocumentSchemeHandler::answerFramed(const QByteArray &path, LoopbackPageServer::Reply reply)
{
    if ('/' + path == m_pagePath) {
        auto work = [document = m_document, mainThread = thread()](const IoExecutor::Token &) {
            return openFramedHtml(localPathBytes(document), pageUrl(document), mainThread);
        };
        IoExecutor::shared().run(IoExecutor::Lane::Metadata, this, std::move(work),
                                 [this, reply](Page page) {
                                     if (page.error != QWebEngineUrlRequestJob::NoError) {
                                         reply({page.error == QWebEngineUrlRequestJob::UrlNotFound
                                                    ? 404
                                                    : 500,
                                                {},
                                                {}});
                                         return;
                                     }
                                     // Known before the engine parses the page and asks.
                                     m_namedPaths.unite(page.namedPaths);
                                     reply({200, QByteArrayLiteral("text/html"),
                                            std::shared_ptr<QIODevice>(page.device->release())});
                                 });
        return;
    }
    // Answered as a missing file is: a probe tells nothing of what is there.
    if (path.isEmpty() || !m_namedPaths.contains(path)) {
        reply({SchemeFile::notFound, {}, {}});
        return;
    }
    const Route route{documentFolderPath(m_document), path, false, true, true};
    openRoute(route, addressOf(path),
              [this, reply](SchemeFile::Status status, const QByteArray &mimeType,
                            std::unique_ptr<QIODevice> device,
                            const QSet<QByteArray> &namedPaths) {
                  // What a style sheet names is known before the engine reads it and asks.
                  m_namedPaths.unite(namedPaths);
                  reply({int(status), mimeType, std::shared_ptr<QIODevice>(device.release())});
              });
}

FolderSchemeHandler::Route DocumentSchemeHandler::route(const QUrl &url) const
{
    // A page beside the user's downloads must not reach ".ssh" or a project's ".env".
    Route route = FolderSchemeHandler::route(url);
    route.refusesHiddenNames = true;
    return route;
}

void DocumentSchemeHandler::serveFrame(QWebEngineUrlRequestJob *job)
{
    // The document fills the page. Without "allow-same-origin" its origin is opaque: it
    // cannot read the frame page, the folder's files or a sibling page it frames itself,
    // and without "allow-top-navigation" or "allow-popups" it cannot leave the frame.
    if (!m_server || !m_server->isListening()) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    const QByteArray source = m_server->url(fileNameBytes(m_document)).toEncoded();
    auto *page = new QBuffer(job);
    page->setData("<!doctype html><meta charset=\"utf-8\"><style>html,body{margin:0;height:100%;"
                  "overflow:hidden}iframe{display:block;border:0;width:100%;height:100%}</style>"
                  "<iframe sandbox=\"allow-scripts allow-forms\" src=\""
                  + QString::fromLatin1(source).toHtmlEscaped().toLatin1() + "\"></iframe>");
    page->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html"), page);
}

void DocumentSchemeHandler::servePage(QWebEngineUrlRequestJob *job)
{
    QPointer<QWebEngineUrlRequestJob> request(job);
    QThread *mainThread = thread();
    auto work = [document = m_document, content = m_content, style = m_style,
                 mainThread](const IoExecutor::Token &token) {
        return content == Content::markdown ? renderMarkdown(document, style, mainThread, token)
                                            : openHtml(localPathBytes(document), mainThread);
    };
    m_pageRequests += IoExecutor::shared().run(IoExecutor::Lane::Metadata, this, std::move(work),
                             [request](Page page) {
                                 // A job the page dropped is gone and gets no answer.
                                 if (!request)
                                     return;
                                 if (page.error != QWebEngineUrlRequestJob::NoError) {
                                     request->fail(page.error);
                                     return;
                                 }
                                 QIODevice *device = page.device->release();
                                 device->setParent(request);
                                 request->reply(QByteArrayLiteral("text/html"), device);
                             });
}

} // namespace Vorel
