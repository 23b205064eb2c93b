#pragma once

#include "platform/IoExecutor.h"
#include "web/FolderSchemeHandler.h"

#include <QList>

namespace Vorel {

// The "viewer" scheme of one model's page: "viewer://app/model/…" is served from the model's
// folder, where a buffer or texture the model names under a wrong path or letter case is
// looked for by name, and every other path from the page's own folder. A glTF model whose
// meshes are compressed with Draco is served decoded, as a GLB of plain buffers.
class ModelSchemeHandler final : public FolderSchemeHandler
{
    Q_OBJECT
public:
    ModelSchemeHandler(const QByteArray &modelFolder,
                       const QByteArray &viewer3DFolder,
                       QObject *parent = nullptr);
    ~ModelSchemeHandler() override;

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // The page's folder installed with the program: "Viewer3D" beside the executable, or in
    // the data folder of an installed tree ("../share/vorel/Viewer3D"); empty when neither.
    static QByteArray installedViewer3DFolder();

protected:
    Route route(const QUrl &url) const override;

private:
    void serveModel(QWebEngineUrlRequestJob *job);

    QList<IoExecutor::Request> m_models; // models being read and decoded
    QByteArray m_modelFolder;
    QByteArray m_viewer3DFolder;
};

} // namespace Vorel
