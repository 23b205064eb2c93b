/*
 * Serves the page that displays a 3D model. requestStarted() sorts each request three ways: the
 * web channel script comes from Qt's resources, a .glb or .gltf under "/model/" goes to
 * serveModel(), and the rest goes to the base handler. serveModel() decodes on a worker and falls
 * back to the base handler when there is nothing to decode. Requests finished here are reported
 * through requestAnswered or requestDropped.
 */
#include "web/ModelSchemeHandler.h"

#include "web/DracoModels.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

namespace Vorel {

ModelSchemeHandler::ModelSchemeHandler(const QByteArray &modelFolder,
                                       const QByteArray &viewer3DFolder,
                                       QObject *parent)
    : FolderSchemeHandler(viewer3DFolder, parent)
    , m_modelFolder(modelFolder)
    , m_viewer3DFolder(viewer3DFolder)
{
}

FolderSchemeHandler::Route ModelSchemeHandler::route(const QUrl &url) const
{
    // "/model/" is seven bytes, so "/model/tex/a.png" becomes "tex/a.png" in the model's folder,
    // while "/index.html" becomes "index.html" in the page's folder.
    const QByteArray path = decodedPath(url);
    if (path.startsWith("/model/"))
        return {m_modelFolder, path.mid(7), true};
    return {m_viewer3DFolder, path.mid(1), false};
}

void ModelSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    // The channel's script ships inside the web channel library, not as a file.
    if (decodedPath(job->requestUrl()) == "/qwebchannel.js") {
        // The job owns the file, since the engine goes on reading from it after this function
        // returns.
        auto *script = new QFile(QStringLiteral(":/qtwebchannel/qwebchannel.js"), job);
        if (script->open(QIODevice::ReadOnly)) {
            job->reply("text/javascript", script);
            Q_EMIT requestAnswered(job->requestUrl(), 200);
        } else {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            Q_EMIT requestAnswered(job->requestUrl(), 404);
        }
        return;
    }
    const QByteArray path = decodedPath(job->requestUrl());
    // Folded for the extension test only: "/model/Car.GLB" is taken, but "/Model/" would not
    // match.
    const QByteArray lower = path.toLower();
    if (path.startsWith("/model/") && (lower.endsWith(".glb") || lower.endsWith(".gltf"))) {
        serveModel(job);
        return;
    }
    FolderSchemeHandler::requestStarted(job);
}

void ModelSchemeHandler::serveModel(QWebEngineUrlRequestJob *job)
{
    // The page's glTF reader has no Draco decoder: a model whose meshes are compressed is
    // decoded here, on a worker, and the page gets the same model with plain buffers.
    const Route route = this->route(job->requestUrl());
    const QUrl url = job->requestUrl();
    // The engine may delete the job while the worker runs; the pointer then turns null, and the
    // copied URL is what is left to report.
    QPointer<QWebEngineUrlRequestJob> asked(job);
    m_models.append(IoExecutor::shared().run(
        IoExecutor::Lane::Decoding, this,
        [root = route.root, relative = route.relativePath](const IoExecutor::Token &) {
            // An unresolved file yields an empty optional rather than an error, so the base
            // handler gives the answer for it.
            const SchemeFile file = resolveSchemeFile(root, relative, true);
            if (file.status != SchemeFile::ok)
                return Result<std::optional<QByteArray>>(std::optional<QByteArray>());
            return plainModelFromDraco(root, file.path);
        },
        [this, asked, url](const Result<std::optional<QByteArray>> &plain) {
            if (!asked) {
                Q_EMIT requestDropped(url);
                return;
            }
            if (!plain) {
                asked->fail(QWebEngineUrlRequestJob::RequestFailed);
                Q_EMIT requestAnswered(url, 500);
                return;
            }
            if (!*plain) {
                // The base version is named on purpose: this class's own override would send the
                // job back to serveModel() without end.
                FolderSchemeHandler::requestStarted(asked);
                return;
            }
            auto *buffer = new QBuffer(asked);
            // Filled before it is opened, because QBuffer ignores setData() while open.
            buffer->setData(**plain);
            buffer->open(QIODevice::ReadOnly);
            asked->reply("model/gltf-binary", buffer);
            Q_EMIT requestAnswered(url, 200);
        }));
    // Requests answered are let go; a handler that goes cancels those under way.
    m_models.removeIf([](const IoExecutor::Request &request) { return !request.isActive(); });
}

ModelSchemeHandler::~ModelSchemeHandler()
{
    // The result callbacks capture this handler, so those still pending must not outlive it.
    for (IoExecutor::Request &request : m_models)
        request.cancel();
}

QByteArray ModelSchemeHandler::installedViewer3DFolder()
{
    // Looked up once: the folders beside the program do not move while it runs.
    static const QByteArray folder = [] {
        const QString exeDir = QCoreApplication::applicationDirPath();
        for (const QString &candidate : {exeDir + QStringLiteral("/Viewer3D"),
                                         exeDir + QStringLiteral("/../share/vorel/Viewer3D")}) {
            // The first candidate holding an index.html wins; an empty result is kept for the
            // whole run as well.
            if (QFileInfo(candidate + QStringLiteral("/index.html")).isFile())
                return QFile::encodeName(QFileInfo(candidate).absoluteFilePath());
        }
        return QByteArray();
    }();
    return folder;
}

} // namespace Vorel
