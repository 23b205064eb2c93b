#include "web/ModelSchemeHandler.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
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
    const QByteArray path = decodedPath(url);
    if (path.startsWith("/model/"))
        return {m_modelFolder, path.mid(7), true};
    return {m_viewer3DFolder, path.mid(1), false};
}

void ModelSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    // The channel's script ships inside the web channel library, not as a file.
    if (decodedPath(job->requestUrl()) == "/qwebchannel.js") {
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
    FolderSchemeHandler::requestStarted(job);
}

QByteArray ModelSchemeHandler::installedViewer3DFolder()
{
    // Looked up once: the folders beside the program do not move while it runs.
    static const QByteArray folder = [] {
        const QString exeDir = QCoreApplication::applicationDirPath();
        for (const QString &candidate : {exeDir + QStringLiteral("/Viewer3D"),
                                         exeDir + QStringLiteral("/../share/vorel/Viewer3D")}) {
            if (QFileInfo(candidate + QStringLiteral("/index.html")).isFile())
                return QFile::encodeName(QFileInfo(candidate).absoluteFilePath());
        }
        return QByteArray();
    }();
    return folder;
}

} // namespace Vorel
