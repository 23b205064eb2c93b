#include "webviewers/WebDocumentView.h"

#include "web/SchemeFiles.h"

#include "desktop/Applications.h"
#include "platform/ApplicationIndexService.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "web/DocumentSchemeHandler.h"
#include "web/LocalFileInterceptor.h"
#include "web/MarkdownPage.h"
#include "web/SchemeOnlyInterceptor.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <unistd.h>

namespace Vorel {

namespace {

// Takes a link the page asks to follow; true when a person's click or key asked for it
// (it is then handed out, or dropped), false for a script's navigation.
using LinkHandler = std::function<bool(const QUrl &)>;

// A document's page: a clicked link is handed out and never followed here. The engine
// reports a script's navigation as a clicked link too; that one stays in the view. A
// link meant for a new window (a target of its own) gets a page of the kind `newWindow`,
// never shown, whose first navigation is the link, handed out alike or dropped.
class DocumentPage final : public QWebEnginePage
{
public:
    enum class Role
    {
        document,
        newWindow
    };

    DocumentPage(QWebEngineProfile *profile, Role role, LinkHandler onLink, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_role(role)
        , m_onLink(std::move(onLink))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool) override
    {
        if (m_role == Role::newWindow) {
            if (!m_isDone) {
                m_isDone = true;
                (void)m_onLink(url);
                deleteLater();
            }
            return false;
        }
        if (type != NavigationTypeLinkClicked)
            return true;
        return !m_onLink(url);
    }

    QWebEnginePage *createWindow(WebWindowType) override
    {
        return new DocumentPage(profile(), Role::newWindow, m_onLink, this);
    }

private:
    Role m_role;
    LinkHandler m_onLink;
    bool m_isDone = false;
};

// Starting a program reads desktop entries and may wait on the disk: never on the main
// thread. Failures are not reported, as with any link a page offers.
class SystemLinkOpener final : public DocumentLinkOpener
{
public:
    explicit SystemLinkOpener(std::function<void(const QUrl &)> reveal)
        : m_reveal(std::move(reveal))
    {
    }

    void openExternally(const QUrl &url) override
    {
        IoExecutor::shared().post(
            IoExecutor::Lane::Metadata, [url, index = ApplicationIndexService::currentIndex()] {
                const auto apps = index ? Applications::create(index) : Applications::create();
                if (url.isLocalFile()) {
                    (void)apps->openWithDefaultApplications({url});
                    return;
                }
                const QString type = QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
                if (const auto app = apps->defaultApplication(type))
                    (void)apps->launch(*app, {url});
            });
    }

    void reveal(const QUrl &fileUrl) override
    {
        if (m_reveal)
            m_reveal(fileUrl);
    }

    void openInWebBrowser(const QUrl &fileUrl) override
    {
        IoExecutor::shared().post(
            IoExecutor::Lane::Metadata, [fileUrl, index = ApplicationIndexService::currentIndex()] {
                const auto apps = index ? Applications::create(index) : Applications::create();
                // The desktop's web browser is whatever opens https addresses.
                if (const auto app =
                        apps->defaultApplication(QStringLiteral("x-scheme-handler/https")))
                    (void)apps->launch(*app, {fileUrl});
            });
    }

private:
    std::function<void(const QUrl &)> m_reveal;
};

bool s_loadsFullyWithoutSandbox = false;

// The bar above the page: its note, then its buttons at the trailing edge, on one row
// where the width allows (a viewer window) and on two in a narrow column (the preview),
// the note wrapped, so that nothing is cut.
class SafetyBar final : public QWidget
{
public:
    SafetyBar(QLabel *note, const QList<QPushButton *> &buttons, QWidget *parent)
        : QWidget(parent)
        , m_note(note)
        , m_buttons(buttons)
        , m_grid(new QGridLayout(this))
    {
        m_note->setParent(this);
        for (QPushButton *button : buttons)
            button->setParent(this);
        m_grid->setContentsMargins(14, 6, 14, 6);
        arrange(true);
    }

    // As narrow as the buttons side by side, which is how narrow it is once wrapped.
    QSize minimumSizeHint() const override
    {
        return {buttonsRowWidth(), QWidget::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        arrange(event->size().width() >= oneRowWidth());
    }

private:
    int spacing() const { return std::max(m_grid->horizontalSpacing(), 6); }

    // The margins and the buttons side by side, each followed by its spacing.
    int buttonsRowWidth() const
    {
        const QMargins margins = m_grid->contentsMargins();
        int width = margins.left() + margins.right();
        for (const QPushButton *button : m_buttons)
            width += button->sizeHint().width() + spacing();
        return width;
    }

    // With the note beside the buttons on one line, whatever its wrapping now.
    int oneRowWidth() const
    {
        return buttonsRowWidth() + m_note->fontMetrics().horizontalAdvance(m_note->text())
               + 2 * spacing();
    }

    void arrange(bool oneRow)
    {
        // Laid out once already (the note is in the grid) and as asked: nothing to do.
        if (m_grid->indexOf(m_note) >= 0 && oneRow == m_isOneRow)
            return;
        m_isOneRow = oneRow;
        m_grid->removeWidget(m_note);
        for (QPushButton *button : std::as_const(m_buttons))
            m_grid->removeWidget(button);
        for (int column = 0; column <= m_buttons.size(); ++column)
            m_grid->setColumnStretch(column, 0);
        m_note->setWordWrap(!oneRow);
        if (oneRow) {
            m_grid->addWidget(m_note, 0, 0);
            m_grid->setColumnStretch(1, 1);
            for (int i = 0; i < m_buttons.size(); ++i)
                m_grid->addWidget(m_buttons[i], 0, i + 2);
        } else {
            m_grid->addWidget(m_note, 0, 0, 1, int(m_buttons.size()) + 1);
            m_grid->setColumnStretch(0, 1);
            for (int i = 0; i < m_buttons.size(); ++i)
                m_grid->addWidget(m_buttons[i], 1, i + 1);
        }
    }

    QLabel *m_note;
    QList<QPushButton *> m_buttons;
    QGridLayout *m_grid;
    bool m_isOneRow = true;
};

} // namespace

bool WebDocumentView::engineIsSandboxed()
{
    if (::geteuid() == 0 || !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    // The engine takes no options from the command line (the application is given
    // none), only from this variable.
    return !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}

void WebDocumentView::setLoadsFullyWithoutSandbox(bool allowed)
{
    s_loadsFullyWithoutSandbox = allowed;
}

bool WebDocumentView::canLoadFully()
{
    // Without its sandbox, a flaw in the engine that a page's script reaches is a flaw in
    // a process with all of this user's (or root's) rights.
    return s_loadsFullyWithoutSandbox || engineIsSandboxed();
}

std::shared_ptr<DocumentLinkOpener>
WebDocumentView::systemOpener(std::function<void(const QUrl &fileUrl)> reveal)
{
    return std::make_shared<SystemLinkOpener>(std::move(reveal));
}

WebDocumentView::WebDocumentView(const QUrl &url,
                                 Content content,
                                 std::shared_ptr<DocumentLinkOpener> opener,
                                 QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_content(content)
    , m_opener(opener ? std::move(opener) : systemOpener({}))
{
    auto *label = new QLabel(canLoadFully()
                                 ? tr("Scripts and online content are off for safety.")
                                 : tr("Scripts and online content are off: pages can’t be loaded "
                                      "fully while Vorel runs as root."));
    label->setTextFormat(Qt::PlainText);
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    label->setPalette(secondary);
    auto *loadFullyButton = new QPushButton(tr("Load Page Fully"));
    loadFullyButton->setObjectName(QStringLiteral("loadFully"));
    loadFullyButton->setEnabled(canLoadFully());
    auto *browserButton = new QPushButton(tr("Open in Browser"));
    browserButton->setObjectName(QStringLiteral("openInBrowser"));
    m_bar = new SafetyBar(label, {loadFullyButton, browserButton}, this);
    m_bar->setObjectName(QStringLiteral("safetyBar"));
    connect(loadFullyButton, &QPushButton::clicked, this, &WebDocumentView::loadFully);
    connect(browserButton, &QPushButton::clicked, this, &WebDocumentView::openInBrowser);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    loadDocument(false);
}

WebDocumentView::~WebDocumentView() { dropWebView(); }

void WebDocumentView::dropWebView()
{
    // The page goes with its view, and must be gone before its profile.
    delete m_webView.data();
    delete m_profile.data();
}

void WebDocumentView::loadDocument(bool allowScripts)
{
    m_isFull = allowScripts;
    // Loads are serialised by replacing: a newer load ends the older one at once, so
    // one web view remains whichever would have finished first.
    dropWebView();

    // Off the record: nothing a page stores outlives the view. The gate and the
    // document's scheme are in place before the page exists, so no load can go
    // out without them.
    prepareWebEngine();
    auto *profile = new QWebEngineProfile(this);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // Safe: nothing but the document's own scheme (no http, https or file request
    // leaves the page). Full: the network, but still no local file outside the folder.
    if (allowScripts)
        profile->setUrlRequestInterceptor(new LocalFileInterceptor(profile));
    else
        profile->setUrlRequestInterceptor(
            new SchemeOnlyInterceptor(DocumentSchemeHandler::schemeName(), profile));
    auto *handler = new DocumentSchemeHandler(m_url,
                                              m_content == Content::markdown
                                                  ? DocumentSchemeHandler::Content::markdown
                                                  : DocumentSchemeHandler::Content::html,
                                              profile);
    handler->setPageStyle(MarkdownPageStyle::fromPalette(palette()));
    profile->installUrlSchemeHandler(DocumentSchemeHandler::schemeName(), handler);
    QWebEngineSettings *settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, allowScripts);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    m_profile = profile;
    m_handler = handler;

    auto *view = new QWebEngineView(this);
    auto *page = new DocumentPage(
        profile, DocumentPage::Role::document, [this](const QUrl &url) { return takeLink(url); },
        view);
    // The same switch on the page itself, in case a profile default is not inherited.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, allowScripts);
    page->setBackgroundColor(palette().color(QPalette::Base));
    view->setPage(page);
    page->setZoomFactor(m_zoomFactor);
    connect(page, &QWebEnginePage::loadFinished, this, &WebDocumentView::pageLoaded);
    // Reported for links in the document's frame too, and only for the pointer's moves:
    // a script cannot name the link a person points at.
    m_hoveredLink.clear();
    m_clickedLink.clear();
    connect(page, &QWebEnginePage::linkHovered, this,
            [this](const QString &url) { m_hoveredLink = QUrl(url); });
    m_webView = view;
    // A person's clicks and keys reach the engine through the view's child widgets.
    m_hasFreshInput = false;
    view->installEventFilter(this);
    for (QWidget *child : view->findChildren<QWidget *>())
        child->installEventFilter(this);
    static_cast<QVBoxLayout *>(layout())->addWidget(view, 1);
    m_bar->setVisible(m_content == Content::html && !allowScripts);
    // Loaded fully, the document's scripts run in a frame of an origin of its own.
    handler->setFramed(allowScripts);
    page->load(allowScripts ? DocumentSchemeHandler::frameUrl()
                            : DocumentSchemeHandler::pageUrl(m_url));
}

void WebDocumentView::loadFully()
{
    if (m_isStopped || m_content != Content::html || !canLoadFully())
        return;
    loadDocument(true);
}

void WebDocumentView::openInBrowser() { m_opener->openInWebBrowser(m_url); }

void WebDocumentView::stopViewer()
{
    m_isStopped = true;
    if (!m_webView)
        return;
    // An empty page ends the document's media, scripts and loads. Inline data, since
    // the offline gate lets nothing else through.
    QWebEnginePage *page = m_webView->page();
    page->setAudioMuted(true);
    page->triggerAction(QWebEnginePage::Stop);
    page->load(QUrl(QStringLiteral("data:text/html,")));
}

void WebDocumentView::setZoom(qreal factor)
{
    // The engine's own range is 0.25 to 5.
    m_zoomFactor = std::clamp(factor, 0.25, 5.0);
    if (m_webView)
        m_webView->page()->setZoomFactor(m_zoomFactor);
}

void WebDocumentView::zoomIn() { setZoom(m_zoomFactor * 1.25); }

void WebDocumentView::zoomOut() { setZoom(m_zoomFactor / 1.25); }

void WebDocumentView::zoomToActualSize() { setZoom(1.0); }

void WebDocumentView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A Markdown page takes its colours from the palette: made again when it changes.
    if (event->type() != QEvent::PaletteChange || m_isStopped || !m_webView || !m_handler)
        return;
    m_webView->page()->setBackgroundColor(palette().color(QPalette::Base));
    // Joining a parent changes the palette too, mostly to the same colours.
    const MarkdownPageStyle style = MarkdownPageStyle::fromPalette(palette());
    if (m_content == Content::markdown && !(style == m_handler->pageStyle())) {
        m_handler->setPageStyle(style);
        m_webView->page()->triggerAction(QWebEnginePage::Reload);
    }
}

bool WebDocumentView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            child->installEventFilter(this);
        break;
    case QEvent::MouseButtonRelease:
        noteInput();
        m_clickedLink = m_hoveredLink;
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            noteInput();
            m_clickedLink.clear();
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void WebDocumentView::noteInput()
{
    m_hasFreshInput = true;
    m_inputClock.start();
}

bool WebDocumentView::takeLink(const QUrl &url)
{
    // The engine hands a script's "location = …" over as a clicked link: only one that
    // follows a person's click or Return, one per input, goes to another application.
    constexpr qint64 inputReachMs = 2000;
    if (!m_hasFreshInput || m_inputClock.elapsed() > inputReachMs)
        return false;
    // Loaded fully, the page's scripts can navigate on any click or key of their own
    // choosing: only the link the click landed on goes out (a focused link's Return, which
    // no script can be told from, stays in the view).
    if (m_isFull && (m_clickedLink.isEmpty() || m_clickedLink.adjusted(QUrl::NormalizePathSegments)
                                                    != url.adjusted(QUrl::NormalizePathSegments)))
        return false;
    m_hasFreshInput = false;
    linkActivated(url);
    return true;
}

void WebDocumentView::linkActivated(const QUrl &clicked)
{
    // Loaded fully, the document's own links lead to the loopback server: they are its
    // folder's files.
    const QUrl url = m_handler ? m_handler->schemeUrl(clicked) : clicked;
    // A link to the page itself (an emptied script link comes out so) has nothing to open.
    if (m_isStopped || url == DocumentSchemeHandler::pageUrl(m_url)
        || url == DocumentSchemeHandler::frameUrl())
        return;
    switch (linkTarget(url)) {
    case LinkTarget::ignored:
        return;
    case LinkTarget::application:
        m_opener->openExternally(url);
        return;
    case LinkTarget::localFile:
        break;
    }
    const QByteArray path = linkedLocalPath(url, documentFolderPath(m_url));
    if (path.isEmpty())
        return;
    std::weak_ptr<DocumentLinkOpener> opener = m_opener;
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path](const IoExecutor::Token &) { return classifyLocalLink(path); },
        [opener, path](LocalLink link) {
            const auto target = opener.lock();
            if (!target)
                return;
            if (link == LocalLink::open)
                target->openExternally(urlFromLocalPath(path));
            else if (link == LocalLink::reveal)
                target->reveal(urlFromLocalPath(path));
        });
}

} // namespace Vorel
