#include "webviewers/ModelViewerView.h"

#include "platform/LocalPath.h"
#include "web/ModelSchemeHandler.h"
#include "web/SchemeFiles.h"
#include "web/SchemeOnlyInterceptor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace Vorel {

namespace {

QString defaultFailureText() { return ModelViewerView::tr("This model can’t be shown."); }

} // namespace

void ModelPageBridge::post(const QJsonValue &message) { Q_EMIT messagePosted(message); }

ModelViewerView::ModelViewerView(const QUrl &fileUrl, QWidget *parent)
    : ModelViewerView(fileUrl, ModelSchemeHandler::installedViewer3DFolder(), parent)
{
}

ModelViewerView::ModelViewerView(const QUrl &fileUrl,
                                 const QByteArray &viewer3DFolder,
                                 QWidget *parent)
    : QWidget(parent)
    , m_fileUrl(fileUrl)
{
    prepareWebEngine();
    // A profile of its own, in memory only: the page keeps nothing, and what it may reach
    // is settled before anything loads.
    m_profile = new QWebEngineProfile(this);
    m_profile->setUrlRequestInterceptor(new SchemeOnlyInterceptor("viewer", m_profile));
    m_schemeHandler =
        new ModelSchemeHandler(parentLocalPath(localPathBytes(fileUrl)), viewer3DFolder, m_profile);
    m_profile->installUrlSchemeHandler("viewer", m_schemeHandler);

    m_webView = new QWebEngineView(this);
    m_page = new QWebEnginePage(m_profile, m_webView);
    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, true);
    m_webView->setPage(m_page);
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);

    m_bridge = new ModelPageBridge(this);
    connect(m_bridge, &ModelPageBridge::messagePosted, this, &ModelViewerView::handleMessage);
    m_channel = new QWebChannel(m_page);
    m_channel->registerObject(QStringLiteral("viewer"), m_bridge);
    m_page->setWebChannel(m_channel);

    m_statusBox = new QWidget(this);
    m_spinner = new QProgressBar(m_statusBox);
    m_spinner->setRange(0, 0); // busy, with no amount to show
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(48);
    m_status = new QLabel(tr("Loading model…"), m_statusBox);
    // The page's messages are shown as they are, never read as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    auto *statusRow = new QHBoxLayout(m_statusBox);
    statusRow->addWidget(m_spinner);
    statusRow->addWidget(m_status);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView, 0, 0);
    layout->addWidget(m_statusBox, 0, 0, Qt::AlignCenter);
    m_statusBox->raise();

    // A page that never becomes ready (a missing or broken page folder) must not leave the
    // spinner turning for ever.
    m_loadLimit.setSingleShot(true);
    m_loadLimit.setInterval(loadLimitMs);
    connect(&m_loadLimit, &QTimer::timeout, this, [this] {
        if (!m_isReady)
            fail(QString());
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok && !m_isReady && !m_isStopped)
            fail(QString());
    });
    // Nor a page that was told to open the model and never says how that went.
    m_replyLimit.setSingleShot(true);
    m_replyLimit.setInterval(replyLimitMs);
    connect(&m_replyLimit, &QTimer::timeout, this, [this] {
        if (m_state == State::loading && !m_isStopped)
            fail(tr("This model took too long to load."));
    });
    m_loadLimit.start();
    m_page->load(viewerIndexUrl());
}

ModelViewerView::~ModelViewerView()
{
    // The page must go before the profile it was made with.
    delete m_webView;
    m_webView = nullptr;
}

QString ModelViewerView::statusText() const { return m_status->text(); }

bool ModelViewerView::isStatusShown() const { return !m_statusBox->isHidden(); }

bool ModelViewerView::isSpinnerShown() const
{
    return !m_statusBox->isHidden() && !m_spinner->isHidden();
}

void ModelViewerView::handleMessage(const QJsonValue &message)
{
    if (m_isStopped || !message.isObject())
        return;
    const QJsonObject body = message.toObject();
    const QJsonValue type = body.value(QLatin1String("type"));
    if (!type.isString())
        return;
    if (type.toString() == QLatin1String("ready")) {
        // Again after every reload of the page: each time it gets the model anew.
        m_isReady = true;
        m_loadLimit.stop();
        // Without WebGL the page could only fail later, with no reason to give.
        const QPointer<ModelViewerView> self(this);
        m_page->runJavaScript(
            QStringLiteral("(() => { const c = document.createElement('canvas');"
                           " return !!(c.getContext('webgl2') || c.getContext('webgl')); })()"),
            [self](const QVariant &hasWebGL) {
                if (!self || self->m_isStopped)
                    return;
                if (hasWebGL.toBool())
                    self->openModel();
                else
                    self->fail(tr("3D models need WebGL, which this display doesn’t provide."));
            });
    } else if (type.toString() == QLatin1String("loaded")) {
        m_replyLimit.stop();
        m_statusBox->hide();
        m_state = State::shown;
        Q_EMIT stateChanged(m_state);
    } else if (type.toString() == QLatin1String("error")) {
        const QJsonValue text = body.value(QLatin1String("message"));
        if (body.value(QLatin1String("reason")) == QLatin1String("draco"))
            fail(tr("This model’s meshes are compressed with Draco, which Vorel can’t read."));
        else
            fail(text.isString() ? text.toString() : QString());
    }
}

void ModelViewerView::openModel()
{
    const QJsonArray arguments{modelViewerUrl(m_fileUrl).toString(QUrl::FullyEncoded),
                               displayName(fileNameBytes(m_fileUrl))};
    // Arguments as JSON, so no name can break out of the call.
    QByteArray list = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    list = list.mid(1, list.size() - 2);
    m_page->runJavaScript(QStringLiteral("window.viewer?.open(%1)").arg(QString::fromUtf8(list)));
    if (m_state == State::loading)
        m_replyLimit.start();
}

void ModelViewerView::fail(const QString &message)
{
    m_loadLimit.stop();
    m_replyLimit.stop();
    m_spinner->hide();
    m_status->setText(message.isEmpty() ? defaultFailureText() : message);
    m_statusBox->show();
    m_state = State::failed;
    Q_EMIT stateChanged(m_state);
}

void ModelViewerView::stopViewer()
{
    if (m_isStopped)
        return;
    m_isStopped = true;
    m_loadLimit.stop();
    m_replyLimit.stop();
    // The page can no longer call in; the empty page ends its scripts and its requests.
    m_channel->deregisterObject(m_bridge);
    m_page->setHtml(QString());
}

} // namespace Vorel
