#pragma once

#include "viewerui/ViewerProtocols.h"

#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QProgressBar;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace Vorel {

class ModelSchemeHandler;

// The object the 3D page reaches as "viewer" through the web channel. It holds the view
// weakly, and the view takes it off the channel when it stops, so that a page outliving
// either cannot call into a view being torn down.
class ModelPageBridge final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    // A message from the page: an object with a text "type" ("ready", "loaded", "error")
    // and, for "error", an optional text "message".
    void post(const QJsonValue &message);

Q_SIGNALS:
    void messagePosted(const QJsonValue &message);
};

// A 3D model shown by our own page ("Viewer3D") in a web view that reaches nothing but the
// "viewer" scheme: the page and its scripts from the page's folder, the model and the files
// it names from the model's folder. A spinner and "Loading model…" stay until the page
// reports the model shown or not.
class ModelViewerView final : public QWidget, public StoppableViewer
{
    Q_OBJECT
public:
    enum class State
    {
        loading,
        shown,
        failed
    };

    explicit ModelViewerView(const QUrl &fileUrl, QWidget *parent = nullptr);
    // The page from `viewer3DFolder` (path bytes) in place of the installed one.
    ModelViewerView(const QUrl &fileUrl,
                    const QByteArray &viewer3DFolder,
                    QWidget *parent = nullptr);
    ~ModelViewerView() override;

    void stopViewer() override;

    State state() const { return m_state; }
    QString statusText() const;
    bool isStatusShown() const;
    bool isSpinnerShown() const;
    QWebEngineView *webView() const { return m_webView; }
    ModelSchemeHandler *schemeHandler() const { return m_schemeHandler; }

    // How long the page has to become ready before the model counts as not shown.
    static constexpr int loadLimitMs = 60000;
    // How long the page has to report a model it was told to open; a report that comes
    // later still shows the model.
    static constexpr int replyLimitMs = 60000;
    void setReplyLimitMs(int milliseconds) { m_replyLimit.setInterval(milliseconds); }

Q_SIGNALS:
    void stateChanged(Vorel::ModelViewerView::State state);

private:
    void handleMessage(const QJsonValue &message);
    void openModel();
    void fail(const QString &message);

    QUrl m_fileUrl;
    QWebEngineProfile *m_profile = nullptr;
    ModelSchemeHandler *m_schemeHandler = nullptr;
    QWebEngineView *m_webView = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    ModelPageBridge *m_bridge = nullptr;
    QWidget *m_statusBox = nullptr;
    QProgressBar *m_spinner = nullptr;
    QLabel *m_status = nullptr;
    QTimer m_loadLimit;
    QTimer m_replyLimit;
    State m_state = State::loading;
    bool m_isReady = false;
    bool m_isStopped = false;
};

} // namespace Vorel
