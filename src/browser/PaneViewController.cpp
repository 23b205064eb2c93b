#include "browser/PaneViewController.h"

#include "browser/BrowserWindowController.h"
#include "browser/FreeSpaceCache.h"
#include "browser/PaneDelegate.h"
#include "browser/PaneFolderSizes.h"
#include "browser/PaneFooterView.h"
#include "browser/PathBar.h"
#include "browser/QuickLookPanel.h"
#include "browser/RenamePrompt.h"
#include "browser/SearchRanking.h"
#include "browser/TrashModel.h"
#include "desktop/Applications.h"
#include "guimodel/ThumbnailCache.h"
#include "model/ByteCountFormatter.h"
#include "model/FolderListing.h"
#include "model/FolderModel.h"
#include "model/Settings.h"
#include "model/TextFolding.h"
#include "operations/FinderActions.h"
#include "platform/ApplicationIndexService.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "views/ColumnViewController.h"
#include "views/FileContentView.h"
#include "views/GalleryViewController.h"
#include "views/IconViewController.h"
#include "views/ListViewController.h"
#include "widgets/ErrorAlert.h"

#include <QApplication>
#include <QTreeView>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <type_traits>

namespace Vorel {

namespace {

// Above this many items a re-sort runs in the background: sorting 100,000 names
// takes longer than a frame, and the listing's own sort already runs there.
constexpr qsizetype synchronousSortLimit = 10000;
// Filtering more names than this at each keystroke would hold the window (names
// beyond ASCII are decomposed and folded one by one): it runs on a worker.
constexpr qsizetype synchronousFilterLimit = 5000;

// Where opening one folder or link leads, read off the main thread: the
// folder with its links resolved, or none when it is not a folder after all.
std::optional<QUrl> folderToOpen(const QUrl &url)
{
    const QByteArray path = localPathBytes(url);
    if (path.isEmpty())
        return std::nullopt;
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved) == nullptr)
        return std::nullopt;
    struct stat info;
    if (::stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return urlFromLocalPath(QByteArray(resolved));
}

// Freeing 100,000 records takes longer than a frame; a list the pane lets go of
// is freed on a pool thread (the records' shared data is reference-counted
// atomically, so the last owner may be any thread).
void releaseOffMainThread(QList<FileItem> &&items)
{
    if (items.size() < 5000)
        return;
    IoExecutor::shared().post(IoExecutor::Lane::Compute,
                              [list = std::move(items)]() mutable { list = {}; });
}

// The items whose names hold `filter` (trimmed, not blank), in their order.
QList<FileItem> filteredItems(const QList<FileItem> &items, const QString &filter)
{
    const QString needle = foldedForMatching(filter);
    QList<FileItem> matching;
    for (const FileItem &item : items) {
        if (containsFoldedNeedle(item.displayName(), needle))
            matching.append(item);
    }
    return matching;
}

QUrl standardized(const QUrl &url) { return urlFromLocalPath(cleanLocalPath(localPathBytes(url))); }

struct IconSizeRange
{
    QLatin1StringView key;
    int minimum;
    int maximum;
};

IconSizeRange iconSizeRange(ViewMode mode)
{
    switch (mode) {
    case ViewMode::Icons:
        return {SettingsKey::iconSize, 32, 512};
    case ViewMode::List:
    case ViewMode::Columns:
        return {SettingsKey::listIconSize, 16, 64};
    case ViewMode::Gallery:
        return {SettingsKey::galleryIconSize, 32, 160};
    }
    return {SettingsKey::listIconSize, 16, 64};
}

double clampIconSize(double size, const IconSizeRange &range)
{
    if (!(size > range.minimum))
        return range.minimum;
    return std::min(size, double(range.maximum));
}

} // namespace

PaneViewController::PaneViewController(const QUrl &url,
                                       ViewMode viewMode,
                                       const PaneServices &services,
                                       QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_location(url)
    , m_viewMode(viewMode)
    , m_freeSpace(new FreeSpaceCache(this))
    , m_contentContainer(new QWidget(this))
    , m_activeMark(new QWidget(this))
    , m_placeholder(new QLabel(m_contentContainer))
    , m_footer(new PaneFooterView(this))
    , m_scopeBar(new SearchScopeBar(this))
    , m_search(std::make_unique<PaneSearch>(static_cast<PaneSearchHost &>(*this), *m_scopeBar))
    , m_cancelOpen(new QShortcut(QKeySequence(Qt::Key_Escape), this))
{
    m_cancelOpen->setContext(Qt::WidgetWithChildrenShortcut);
    m_cancelOpen->setEnabled(false);
    connect(m_cancelOpen, &QShortcut::activated, this, &PaneViewController::cancelWaitingOpen);
    m_folderSizeJobs = new PaneFolderSizes(m_services.folderSizes, this);
    connect(m_folderSizeJobs, &PaneFolderSizes::folderSizesArrived, this,
            &PaneViewController::applyFolderSizes);
    connect(m_folderSizeJobs, &PaneFolderSizes::nestedSizesArrived, this,
            &PaneViewController::applyNestedFolderSizes);
    connect(m_folderSizeJobs, &PaneFolderSizes::jobEnded, this, [this] {
        if (m_content != nullptr)
            m_content->refreshFolderSizes();
    });
    connect(m_search.get(), &PaneSearch::updated, this, &PaneViewController::searchUpdated);
    Q_ASSERT(m_services.settings != nullptr);
    Settings &settings = *m_services.settings;
    m_sortOrder.foldersFirst = settings.foldersFirst();
    m_listsHidden = settings.showHiddenFiles();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *containerLayout = new QVBoxLayout(m_contentContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    m_scopeBar->hide();
    m_activeMark->setObjectName(QStringLiteral("activePaneMark"));
    m_activeMark->setFixedHeight(2);
    m_activeMark->setAutoFillBackground(true);
    setShowsActiveMark(false);
    layout->addWidget(m_activeMark);
    layout->addWidget(m_scopeBar);
    layout->addWidget(m_contentContainer, 1);
    layout->addWidget(m_footer);

    connect(m_footer, &PaneFooterView::navigateRequested, this,
            [this](const QUrl &folder) { navigateTo(folder); });
    connect(m_footer, &PaneFooterView::iconSizeChanged, this, &PaneViewController::changeIconSize);
    connect(&settings, &Settings::changed, this, &PaneViewController::preferencesChanged);
    connect(m_freeSpace, &FreeSpaceCache::changed, this, [this](const QUrl &folder) {
        if (folder == m_location)
            updateStatusText();
    });
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    m_placeholder->setTextFormat(Qt::PlainText); // errors name the folder
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setContentsMargins(24, 24, 24, 24);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    {
        QPalette palette = m_placeholder->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, QPalette::WindowText,
                             palette.color(group, QPalette::PlaceholderText));
        m_placeholder->setPalette(palette);
    }
    m_placeholder->hide();
    m_contentContainer->installEventFilter(this);
    updateFooterRows();
    installContentView();
    loadFolder(m_location, {}, true);
}

PaneViewController::~PaneViewController()
{
    FolderModel::detach(std::exchange(m_model, nullptr), *this);
    m_bytesRequest.cancel();
    cancelWaitingOpen();
    // The folder view outlives this body as a child widget; it must not call back.
    if (m_content != nullptr)
        m_content->setHost(nullptr);
}

void PaneViewController::setFilterText(const QString &text)
{
    if (text == m_search->text())
        return;
    m_search->schedule(text);
}

bool PaneViewController::searchesHiddenFiles() const
{
    return m_services.settings->showHiddenFiles();
}

void PaneViewController::dropShownItems()
{
    QList<FileItem> previous = std::exchange(m_allItems, {});
    m_allItemsOrder.reset();
    releaseOffMainThread(std::move(previous));
}

void PaneViewController::showResults(QList<FileItem> items, bool finished, bool selectsPending)
{
    QList<FileItem> previous = std::exchange(m_allItems, std::move(items));
    m_allItemsOrder.reset();
    applyFilterAndSort();
    if (selectsPending && !m_pendingSelection.isEmpty() && m_content != nullptr) {
        m_content->selectItems(m_pendingSelection);
        if (finished)
            m_pendingSelection.clear();
    }
    releaseOffMainThread(std::move(previous));
}

void PaneViewController::searchModeChanged()
{
    if (m_delegate != nullptr)
        m_delegate->paneStateDidChange(*this);
}

void PaneViewController::showResultLocations(bool shows, const std::optional<QUrl> &root)
{
    if (m_content != nullptr)
        m_content->setShowsLocation(shows, root);
}

QString PaneViewController::paneTitle() const
{
    if (showsTrash())
        return tr("Trash");
    if (const auto title = m_search->smartTitle())
        return *title;
    // The text as typed, spaces and all.
    if (showsSearch())
        return tr("Searching \u201C") + m_search->text() + tr("\u201D");
    const QString path = QDir::cleanPath(displayPath(m_location));
    if (path == QDir::homePath())
        return QFileInfo(path).fileName();
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

void PaneViewController::setActive(bool active)
{
    m_isActive = active;
    m_footer->setActive(active);
    applySelectionColours();
}

void PaneViewController::setShowsActiveMark(bool shows)
{
    QPalette palette = m_activeMark->palette();
    palette.setColor(QPalette::Window, shows ? palette.color(QPalette::Active, QPalette::Highlight)
                                             : Qt::transparent);
    m_activeMark->setPalette(palette);
    m_activeMark->setProperty("shown", shows);
}

bool PaneViewController::showsActiveMark() const
{
    return m_activeMark->property("shown").toBool();
}

void PaneViewController::applySelectionColours()
{
    QWidget *view = m_content != nullptr ? m_content->focusView() : nullptr;
    if (view == nullptr)
        return;
    QPalette palette = view->palette();
    const QPalette standard = this->palette();
    const QColor strong = standard.color(QPalette::Active, QPalette::Highlight);
    QColor quiet = standard.color(QPalette::Inactive, QPalette::Highlight);
    QColor quietText = standard.color(QPalette::Inactive, QPalette::HighlightedText);
    // Styles that keep one highlight for every group still get a quieter one.
    if (quiet == strong) {
        const QColor base = standard.color(QPalette::Active, QPalette::Base);
        quiet = QColor::fromRgbF(0.3f * strong.redF() + 0.7f * base.redF(),
                                 0.3f * strong.greenF() + 0.7f * base.greenF(),
                                 0.3f * strong.blueF() + 0.7f * base.blueF());
        quietText = standard.color(QPalette::Active, QPalette::Text);
    }
    // A view without the keyboard paints in the inactive group even in the front
    // window, so the other pane gets the quiet colours in both groups.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight,
                         m_isActive ? standard.color(group, QPalette::Highlight) : quiet);
        palette.setColor(group, QPalette::HighlightedText,
                         m_isActive ? standard.color(group, QPalette::HighlightedText) : quietText);
    }
    view->setPalette(palette);
}

QString PaneViewController::placeholderText() const
{
    return m_placeholder->isHidden() ? QString() : m_placeholder->text();
}

void PaneViewController::updatePlaceholder()
{
    QString text;
    const QString path = QDir::cleanPath(m_search->root().value_or(m_location).toLocalFile());
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    if (m_listingError && (!showsSearch() || m_visibleItems.isEmpty())) {
        // A folder that cannot be read must not look like an empty one.
        if (m_listingError->code == Error::Code::PermissionDenied)
            text = tr("You don't have permission to see the contents of \u201C%1\u201D.").arg(name);
        else
            text = m_listingError->message;
    } else if (!showsSearch() && !(m_model != nullptr && m_model->isLoading()) && !m_awaitsShown
               && m_visibleItems.isEmpty()
               && trimmedSpacesAndTabs(m_search->text()).isEmpty()) {
        text = tr("Folder is empty");
    }
    m_placeholder->setText(text);
    m_placeholder->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        m_placeholder->setGeometry(m_contentContainer->rect());
        m_placeholder->raise();
    }
}

bool PaneViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_contentContainer && event->type() == QEvent::Resize)
        m_placeholder->setGeometry(m_contentContainer->rect());
    // The Trash shown here takes focus like a folder view: the pane becomes the active one.
    if (m_trashView && watched == m_trashView->view() && event->type() == QEvent::FocusIn)
        activatePane();
    return QWidget::eventFilter(watched, event);
}

void PaneViewController::reportFailure(const Error &error) { showErrorAlert(error, window()); }

void PaneViewController::refreshFreeSpace()
{
    m_freeSpace->invalidate();
    updateStatusText();
}

template <typename View> ThumbnailSource PaneViewController::thumbnailSourceFor(View *view)
{
    ThumbnailCache *cache = m_services.thumbnails;
    if (cache == nullptr)
        return {};
    return [view, cache](const FileItem &item, double size, qreal scale) {
        // An image in memory comes back before requestThumbnail returns; a later
        // one repaints the cell that shows its URL then, which finds it in memory.
        auto isAnswering = std::make_shared<bool>(true);
        auto image = std::make_shared<QImage>();
        const QUrl url = item.url();
        cache->requestThumbnail(item, size, scale, view,
                                [isAnswering, image, view, url](const QImage &arrived) {
                                    if (*isAnswering)
                                        *image = arrived;
                                    else
                                        view->thumbnailArrived(url);
                                });
        *isAnswering = false;
        QPixmap pixmap = QPixmap::fromImage(*image);
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    };
}

void PaneViewController::installContentView()
{
    if (m_content != nullptr) {
        m_content->setHost(nullptr);
        delete m_content->widget();
        m_content = nullptr;
    }
    const RenamePrompter promptForName = [](const FileItem &item, QWidget *window,
                                            std::function<void(const QString &)> onRename) {
        presentRenamePrompt(item, window, std::move(onRename));
    };
    FileContentView *view = nullptr;
    switch (m_viewMode) {
    case ViewMode::Icons: {
        auto *icons = new IconViewController(m_contentContainer);
        icons->setThumbnailSource(thumbnailSourceFor(icons));
        view = icons;
        break;
    }
    case ViewMode::Gallery: {
        auto *gallery = new GalleryViewController(m_contentContainer);
        gallery->setThumbnailSource(thumbnailSourceFor(gallery));
        gallery->setRenamePrompter(promptForName);
        view = gallery;
        break;
    }
    case ViewMode::Columns: {
        auto *columns = new ColumnViewController(m_contentContainer);
        columns->setRenamePrompter(promptForName);
        view = columns;
        break;
    }
    case ViewMode::List: {
        auto *list = new ListViewController(m_services.settings, m_contentContainer);
        list->setThumbnailLookup(thumbnailSourceFor(list));
        view = list;
        break;
    }
    }
    view->setHost(this);
    m_contentContainer->layout()->addWidget(view->widget());
    m_content = view;
    applySelectionColours();
    m_placeholder->raise();
    m_search->showLocations();
    const IconSizeRange range = iconSizeRange(m_viewMode);
    const double size = iconSizeForViewMode();
    m_content->setIconSize(size);
    m_footer->setSliderRange(range.minimum, range.maximum);
    m_footer->setSliderValue(size);
}

void PaneViewController::setViewMode(ViewMode mode)
{
    if (mode == m_viewMode)
        return;
    QSet<QUrl> selection;
    bool hadFocus = false;
    if (m_content != nullptr) {
        for (const QList<FileItem> selectedNow = m_content->selectedItems();
             const FileItem &item : selectedNow)
            selection.insert(item.url());
        hadFocus = m_content->focusView()->hasFocus();
    }
    m_viewMode = mode;
    m_columnFolder.reset();
    installContentView();
    m_content->showItems(m_visibleItems, m_location);
    m_content->selectItems(selection);
    updateFolderSizes();
    if (hadFocus && window() != nullptr)
        m_content->focusView()->setFocus();
}

void PaneViewController::loadFolder(const QUrl &url,
                                    const QSet<QUrl> &selecting,
                                    std::optional<bool> isNewFolder)
{
    const bool changed = isNewFolder.value_or(url != m_location);
    m_location = url;
    if (changed) {
        leaveTrash();
        cancelWaitingOpen(); // the user went elsewhere meanwhile
        m_columnFolder.reset();
        m_folderSizeJobs->leaveFolder();
        m_folderSizes.clear();
        ++m_folderSizeChanges;
        // What was said of the folder left is no longer true; the listing says anew.
        m_listingError.reset();
        m_placeholder->hide();
        m_search->leave();
    }
    m_listsHidden = m_services.settings->showHiddenFiles();
    // Only the newest load's listing is taken, so its selection is the one kept.
    m_selectingWhenListed = selecting;
    showFolderModel(url, changed);

    if (changed) {
        if (m_services.shell != nullptr)
            m_services.shell->addRecentFolder(url);
        m_footer->setPath(url);
        if (m_delegate != nullptr)
            m_delegate->paneStateDidChange(*this);
    }
}

void PaneViewController::showFolderModel(const QUrl &url, bool isNewFolder)
{
    FolderModel *model = FolderModel::attach(url, m_listsHidden, *this);
    const bool isSwitched = model != m_model;
    if (isSwitched)
        FolderModel::detach(std::exchange(m_model, model), *this);
    m_awaitsListing = true;
    m_awaitsShown = false;
    // Another view shows the folder already: its listing, or the one under way,
    // serves this pane too, kept current by the one watch.
    const bool joinsOthers =
        (isSwitched || isNewFolder) && model->observerCount() > 1
        && (model->isLoading() || (model->hasListing() && !model->listingError()));
    if (!joinsOthers) {
        model->load(m_sortOrder, m_folderSizes);
        return;
    }
    if (model->isLoading())
        return;
    // Shown once the caller is done, as a listing would be.
    m_awaitsShown = true;
    QTimer::singleShot(0, this, [this, model] {
        if (m_model == model && std::exchange(m_awaitsShown, false))
            showListing();
    });
}

void PaneViewController::folderListed(FolderModel &model)
{
    if (&model != m_model)
        return;
    m_awaitsShown = false;
    // Results are not the folder: a listing must not replace them.
    if (showsSearch()) {
        m_awaitsListing = false;
        return;
    }
    showListing();
}

void PaneViewController::showListing()
{
    // A listing another view asked for (or the watch) keeps this pane's selection.
    QSet<QUrl> selecting = m_selectingWhenListed;
    if (!std::exchange(m_awaitsListing, false)) {
        selecting.clear();
        if (m_content != nullptr) {
            for (const QList<FileItem> selectedNow = m_content->selectedItems();
                 const FileItem &item : selectedNow)
                selecting.insert(item.url());
        }
    }
    m_listingError = m_model->listingError();
    if (!m_listingError) {
        QList<FileItem> previous = std::exchange(m_allItems, m_model->items());
        m_allItemsOrder = m_model->itemsOrder();
        applyFilterAndSort();
        if (m_content != nullptr)
            m_content->selectItems(selecting | m_pendingSelection);
        m_pendingSelection.clear();
        updateStatusText();
        releaseOffMainThread(std::move(previous));
    } else {
        m_allItems.clear();
        m_allItemsOrder.reset();
        applyFilterAndSort();
        m_footer->setStatusText(m_listingError->message);
    }
    updatePlaceholder();
    Q_EMIT folderLoaded(m_location);
}

void PaneViewController::reload()
{
    QSet<QUrl> selection;
    if (m_content != nullptr) {
        for (const QList<FileItem> selectedNow = m_content->selectedItems();
             const FileItem &item : selectedNow)
            selection.insert(item.url());
    }
    // Results are not the folder's listing: a listing must not replace them.
    if (showsSearch())
        return;
    loadFolder(m_location, selection, std::nullopt);
}

void PaneViewController::reloadAndSelect(const QList<QUrl> &items, bool rename)
{
    if (items.isEmpty() || showsSearch())
        return;
    // The reload cancels any listing under way, so the next one to arrive was read
    // after the items were made.
    reload();
    const QUrl location = m_location;
    m_model->whenListed(this, [this, location, items, rename] {
        if (m_location != location)
            return;
        if (!rename) {
            // After the listing: the reload keeps the old selection, which these replace.
            selectURLs(QSet<QUrl>(items.cbegin(), items.cend()));
            return;
        }
        const QUrl &item = items.first();
        const bool isShown =
            std::any_of(m_visibleItems.cbegin(), m_visibleItems.cend(),
                        [&item](const FileItem &shown) { return shown.url() == item; });
        // In column view the item may sit in a deeper column, which the listing
        // of the pane's own folder does not show.
        if (!isShown && m_viewMode != ViewMode::Columns)
            return;
        selectURLs({item});
        if (m_content != nullptr)
            m_content->beginRename(item);
    });
}

void PaneViewController::refreshItems(const QList<QUrl> &urls)
{
    if (!showsSearch()) {
        reload();
        return;
    }
    // Results are not a listing to read again: each changed row is read on its own,
    // off the main thread, and replaced where it stands.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [urls](const IoExecutor::Token &) {
            QList<FileItem> fresh;
            for (const QUrl &url : urls) {
                if (auto item = readFileItem(url)) {
                    // The views tell an unchanged row by the URL's shared data; a row read
                    // again gets a URL of its own (equal, not shared) to be redrawn.
                    item->setUrl(urlFromLocalPath(localPathBytes(url)));
                    fresh.append(std::move(*item));
                }
            }
            return fresh;
        },
        [this](const QList<FileItem> &fresh) {
            if (!showsSearch())
                return;
            QHash<QUrl, FileItem> byUrl;
            for (const FileItem &item : fresh)
                byUrl.insert(item.url(), item);
            QSet<QUrl> changed;
            const auto replaced = [&byUrl, &changed](QList<FileItem> items) {
                for (FileItem &item : items) {
                    if (const auto found = byUrl.constFind(item.url()); found != byUrl.cend()) {
                        item = *found;
                        changed.insert(item.url());
                    }
                }
                return items;
            };
            m_allItems = replaced(m_allItems);
            QList<FileItem> visible = replaced(m_visibleItems);
            if (!changed.isEmpty())
                presentVisibleItems(std::move(visible), &changed);
        });
}

void PaneViewController::replaceMissingFolder(const QUrl &preferred,
                                              std::chrono::milliseconds patience)
{
    const QUrl folder = m_location;
    whenFolderMissing(
        [this, folder, preferred, patience] {
            if (m_location != folder)
                return;
            const QUrl home = QUrl::fromLocalFile(QDir::homePath());
            const QUrl next = preferred.isEmpty() || preferred == folder ? home : preferred;
            loadFolder(next, {}, true);
            // The folder for new windows may be gone as well; home is the last resort.
            if (next != home)
                replaceMissingFolder(home, patience);
        },
        patience);
}

void PaneViewController::whenFolderMissing(std::function<void()> fallBack,
                                           std::chrono::milliseconds patience)
{
    const QUrl folder = m_location;
    auto isDecided = std::make_shared<bool>(false);
    const IoExecutor::Request probe = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path = localPathBytes(folder)](const IoExecutor::Token &) {
            struct stat info;
            return !path.isEmpty() && ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
        },
        [isDecided, fallBack](bool isFolder) {
            if (std::exchange(*isDecided, true))
                return;
            if (!isFolder)
                fallBack();
        });
    QTimer::singleShot(patience, this, [isDecided, probe, fallBack]() mutable {
        if (std::exchange(*isDecided, true))
            return;
        probe.cancel();
        fallBack();
    });
}

void PaneViewController::navigateTo(const QUrl &url, const QSet<QUrl> &selecting)
{
    const QUrl target = standardized(url);
    if (showsTrash() && target == m_location) {
        leaveTrash();
        if (!selecting.isEmpty() && m_content != nullptr)
            m_content->selectItems(selecting);
        return;
    }
    if (m_search->isInSearchMode()) {
        m_search->clearText();
        if (target == m_location) {
            m_search->end();
            if (!selecting.isEmpty())
                selectURLs(selecting);
            return;
        }
        m_search->reset();
    }
    if (!m_search->text().isEmpty()) {
        m_search->clearText();
        if (target == m_location)
            applyFilterAndSort();
    }
    if (target == m_location) {
        if (!selecting.isEmpty() && m_content != nullptr)
            m_content->selectItems(selecting);
        return;
    }
    m_history.leave(m_location);
    loadFolder(target, selecting, std::nullopt);
}

void PaneViewController::goBack()
{
    // Going back from the Trash returns to the folder it was shown over.
    if (showsTrash()) {
        leaveTrash();
        return;
    }
    // Going back from search results returns to the folder itself.
    if (showsSearch()) {
        m_search->clearText();
        m_search->end();
        return;
    }
    const QUrl left = m_location;
    if (const auto previous = m_history.goBack(left))
        loadFolder(*previous, {left}, std::nullopt);
}

void PaneViewController::showTrash(const TrashViewServices &services)
{
    if (m_trashView) {
        m_trashView->reload();
        m_trashView->view()->setFocus();
        return;
    }
    cancelWaitingOpen();
    m_trashView = new TrashView(services, this);
    m_trashView->view()->installEventFilter(this);
    connect(m_trashView, &TrashView::selectedItemsRead, this, [this] {
        updateStatusText();
        if (m_delegate != nullptr)
            m_delegate->paneSelectionDidChange(*this);
    });
    connect(m_trashView, &TrashView::listed, this, &PaneViewController::updateStatusText);
    connect(m_trashView, &TrashView::quickLookRequested, this, [this](bool toggles) {
        if (m_delegate == nullptr)
            return;
        const QuickLookPanel *panel = QuickLookPanel::existing();
        if (toggles || panel == nullptr || !panel->isVisible())
            m_delegate->toggleQuickLook();
    });
    auto *box = static_cast<QVBoxLayout *>(layout());
    box->insertWidget(box->indexOf(m_contentContainer), m_trashView, 1);
    m_contentContainer->hide();
    m_scopeBarWasShown = m_scopeBar->isVisibleTo(this);
    m_scopeBar->hide();
    // The list takes the keys, as the folder's view had them: hidden, it would hand them
    // on to whatever comes next, the search field.
    m_trashView->view()->setFocus();
    // The path row and the status row describe what is shown, not the folder behind it.
    m_footer->pathBar()->showPlace(tr("Trash"));
    updateStatusText();
    if (m_delegate != nullptr)
        m_delegate->paneStateDidChange(*this);
}

void PaneViewController::leaveTrash()
{
    if (!m_trashView)
        return;
    const bool hadFocus = m_trashView->isAncestorOf(QApplication::focusWidget());
    delete m_trashView.data();
    m_footer->setPath(m_location);
    updateStatusText();
    m_contentContainer->show();
    if (m_scopeBarWasShown)
        m_scopeBar->show();
    if (hadFocus && m_content != nullptr && m_content->focusView() != nullptr)
        m_content->focusView()->setFocus();
    if (m_delegate != nullptr)
        m_delegate->paneStateDidChange(*this);
}

void PaneViewController::goForward()
{
    if (const auto next = m_history.goForward(m_location))
        loadFolder(*next, {}, std::nullopt);
}

void PaneViewController::goToEnclosingFolder()
{
    const QByteArray path = cleanLocalPath(localPathBytes(m_location));
    if (path == "/")
        return;
    navigateTo(urlFromLocalPath(parentLocalPath(path)), {m_location});
}

void PaneViewController::selectURLs(const QSet<QUrl> &urls)
{
    // Nothing to wait for: selecting nothing (Deselect All, a pattern that matched
    // nothing) clears the selection now, and any selection a load was to make.
    if (urls.isEmpty()) {
        m_pendingSelection.clear();
        if (m_content != nullptr)
            m_content->selectItems({});
        return;
    }
    // By name first: items keep no URL of their own, and making 100,000 to compare
    // would hold up the window.
    QSet<QString> names;
    for (const QUrl &url : urls)
        names.insert(displayName(fileNameBytes(url)));
    const bool shown = std::any_of(
        m_visibleItems.cbegin(), m_visibleItems.cend(), [&urls, &names](const FileItem &item) {
            return names.contains(item.name) && urls.contains(item.url());
        });
    if (shown || m_viewMode == ViewMode::Columns) {
        if (m_content != nullptr)
            m_content->selectItems(urls);
        return;
    }
    m_pendingSelection = urls;
}

bool PaneViewController::isLoading() const
{
    return m_awaitsShown
           || (m_model != nullptr && (m_model->isLoading() || m_model->isAwaitingWatch()));
}

void PaneViewController::cancelFolderWork()
{
    // A listing other views wait for goes on; this pane no longer takes it.
    if (m_model != nullptr && m_model->observerCount() == 1)
        m_model->cancel();
    m_awaitsListing = false;
    m_awaitsShown = false;
    // The sizes found stay; the job resumes for the rest when the folder shows again.
    m_folderSizeJobs->cancelAll();
}

bool PaneViewController::isWatchingFolder() const
{
    return m_model != nullptr && m_model->isWatching();
}

bool PaneViewController::showsFolderListing() const { return !showsSearch(); }

bool PaneViewController::holdsListing(const QList<FileItem> &listing) const
{
    return !showsSearch() && m_allItems.constData() == listing.constData()
           && m_allItems.size() == listing.size();
}

std::optional<QList<FileItem>> PaneViewController::entriesRead(const MergedEntries &merged)
{
    if (showsSearch())
        return std::nullopt;
    QSet<QUrl> named;
    for (const auto &entry : std::as_const(merged.entries))
        named.insert(entry.first);
    // Worked out from the model's listing as it was when the update began; a sort
    // since then made another list, which gets the entries here instead.
    const bool isCurrent = merged.isBaseOf(m_allItems);
    const bool inOrder = m_allItemsOrder == m_sortOrder;
    // The list handed back to the model: still the model's, in its order.
    std::optional<QList<FileItem>> edited;
    if (!isCurrent) {
        applyListingEdits(m_allItems,
                          listingEdits(m_allItems, merged.entries, m_allItemsOrder, m_folderSizes));
        showChangedItems(named, inOrder);
    } else if (merged.items) {
        releaseOffMainThread(std::exchange(m_allItems, *merged.items));
        showChangedItems(named, inOrder);
    } else if (!editItemsInView(merged.edits, named, inOrder)) {
        applyListingEdits(m_allItems, merged.edits);
        if (m_allItemsOrder == merged.order)
            edited = m_allItems;
        showChangedItems(named, inOrder);
    } else if (m_allItemsOrder == merged.order) {
        edited = m_allItems;
    }
    const auto &entries = merged.entries;
    // A selection asked for before its items existed applies once they are listed.
    if (!m_pendingSelection.isEmpty() && m_content != nullptr) {
        const bool arrived =
            std::any_of(entries.cbegin(), entries.cend(), [this](const auto &entry) {
                return m_pendingSelection.contains(entry.first);
            });
        if (arrived) {
            QSet<QUrl> selection = std::exchange(m_pendingSelection, {});
            for (const QList<FileItem> selectedNow = m_content->selectedItems();
                 const FileItem &item : selectedNow)
                selection.insert(item.url());
            m_content->selectItems(selection);
        }
    }
    Q_EMIT entriesUpdated(m_location);
    return edited;
}

void PaneViewController::showChangedItems(const QSet<QUrl> &named, bool inOrder)
{
    if (inOrder)
        showVisibleItems(&named); // in order already: only the named rows change
    else
        applyFilterAndSort();
}

bool PaneViewController::editItemsInView(const ListingEdits &edits,
                                         const QSet<QUrl> &named,
                                         bool inOrder)
{
    // Unfiltered, the view shows the listing itself: it takes the steps on the
    // one list they all share, which is then neither copied nor walked.
    const bool showsListing =
        inOrder && m_content != nullptr && m_visibleItems.constData() == m_allItems.constData()
        && m_visibleItems.size() == m_allItems.size()
        && (showsSearch() || trimmedSpacesAndTabs(m_search->text()).isEmpty());
    if (!showsListing)
        return false;
    QList<FileItem> items = std::move(m_allItems);
    m_visibleItems = {};
    if (!m_content->editItems(items, edits)) {
        applyListingEdits(items, edits);
        m_content->showUpdatedItems(items, m_location, named);
    }
    m_allItems = items;
    m_visibleItems = std::move(items);
    updateStatusText();
    updatePlaceholder();
    // A file on show in the preview may be one of those that changed.
    if (m_delegate != nullptr)
        m_delegate->paneSelectionDidChange(*this);
    return true;
}

template <typename Job, typename Done> void PaneViewController::runSortJob(Job job, Done done)
{
    using Result = std::invoke_result_t<Job &>;
    const quint64 generation = ++m_sortGeneration;
    const QPointer<FolderModel> model = m_model;
    const quint64 listing = model ? model->generation() : 0;
    auto *watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, model, listing, done = std::move(done)] {
                watcher->deleteLater();
                // A newer listing or a newer sort makes this one stale.
                if (generation != m_sortGeneration || model != m_model
                    || (model && listing != model->generation()))
                    return;
                done(watcher->result());
            });
    watcher->setFuture(IoExecutor::shared().future(IoExecutor::Lane::Listing, std::move(job)));
}

void PaneViewController::applyFilterAndSort()
{
    if (m_search->ranksResults()) {
        // A few thousand results at most: ranked here, on every change of them.
        m_allItems = rankSearchResults(std::move(m_allItems), m_search->text(),
                                       m_search->root().value_or(m_location));
        m_allItemsOrder.reset();
        ++m_sortGeneration; // a background sort under way is stale now
        showVisibleItems();
        return;
    }
    if (m_allItemsOrder != m_sortOrder) {
        const FileSortOrder order = m_sortOrder;
        if (m_allItems.size() <= synchronousSortLimit) {
            sortItems(m_allItems, order, m_folderSizes);
            m_allItemsOrder = order;
        } else {
            // Only the order comes back, not a second list of 100,000 records;
            // the worker lets go of the list first, so that the records are
            // then moved where they stand.
            runSortJob(
                [items = m_allItems, order, sizes = m_folderSizes]() mutable {
                    std::vector<qsizetype> sorted = sortedOrder(items, order, sizes);
                    items = {};
                    return sorted;
                },
                [this, order](const std::vector<qsizetype> &sorted) {
                    applySortedOrder(sorted, order);
                });
            return;
        }
    }
    showVisibleItems();
}

void PaneViewController::applySortedOrder(const std::vector<qsizetype> &sorted,
                                          const FileSortOrder &order)
{
    // A listing whose rows came or went meanwhile is sorted again.
    if (qsizetype(sorted.size()) != m_allItems.size()) {
        applyFilterAndSort();
        return;
    }
    // Held by the pane twice, by the view when unfiltered and by the folder's model:
    // each lets go before the records move, or the first move would copy the whole
    // list. The model takes the list back in its new order.
    const bool isLent = m_model != nullptr && !showsSearch() && m_model->lendListing(m_allItems);
    QList<FileItem> items = std::move(m_allItems);
    const bool showsListing =
        m_visibleItems.constData() == items.constData() && m_visibleItems.size() == items.size();
    if (showsListing)
        m_visibleItems = {};
    if (showsListing && m_content != nullptr && m_content->reorderItems(items, sorted)) {
        m_allItemsOrder = order;
        m_allItems = items;
        m_visibleItems = std::move(items);
        shareListingOrder();
        ++m_filterGeneration; // a filter under way is stale now
        updateStatusText();
        updatePlaceholder();
        updateFolderSizes();
        if (m_delegate != nullptr)
            m_delegate->paneSelectionDidChange(*this);
        return;
    }
    if (items.isDetached()) {
        reorderItems(items, sorted);
        m_allItemsOrder = order;
        m_allItems = std::move(items);
        showVisibleItems();
        return;
    }
    // Still read elsewhere (the view, a job indexing it): here the first record
    // moved would copy the whole list on the main thread. A worker makes the
    // list in its new order instead.
    m_allItems = items;
    if (showsListing)
        m_visibleItems = std::move(items);
    if (isLent)
        m_model->adoptListing(m_allItems, m_allItemsOrder);
    runSortJob([items = m_allItems, sorted] { return reorderedItems(items, sorted); },
               [this, order](QList<FileItem> reordered) {
                   QList<FileItem> previous = std::exchange(m_allItems, std::move(reordered));
                   m_allItemsOrder = order;
                   showVisibleItems();
                   releaseOffMainThread(std::move(previous));
               });
}

void PaneViewController::shareListingOrder()
{
    if (m_model != nullptr && !showsSearch() && !m_listingError && m_allItemsOrder)
        m_model->adoptListing(m_allItems, m_allItemsOrder);
}

void PaneViewController::showVisibleItems(const QSet<QUrl> *changed)
{
    shareListingOrder();
    // Every search result matches already; they are not filtered again.
    const QString filter = showsSearch() ? QString() : trimmedSpacesAndTabs(m_search->text());
    const quint64 generation = ++m_filterGeneration; // a filter under way is stale now
    if (filter.isEmpty()) {
        presentVisibleItems(m_allItems, changed);
        return;
    }
    if (m_allItems.size() <= synchronousFilterLimit) {
        presentVisibleItems(filteredItems(m_allItems, filter), changed);
        return;
    }
    auto *watcher = new QFutureWatcher<QList<FileItem>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, filter, base = m_allItems.constData(),
             size = m_allItems.size()] {
                watcher->deleteLater();
                // A newer filter, listing or search makes this one stale.
                if (generation == m_filterGeneration && !showsSearch()
                    && m_allItems.constData() == base && m_allItems.size() == size
                    && trimmedSpacesAndTabs(m_search->text()) == filter)
                    presentVisibleItems(watcher->result(), nullptr);
            });
    watcher->setFuture(
        IoExecutor::shared().future(IoExecutor::Lane::Listing, [items = m_allItems, filter] {
            return filteredItems(items, filter);
        }));
}

void PaneViewController::presentVisibleItems(QList<FileItem> visible, const QSet<QUrl> *changed)
{
    QList<FileItem> previous = std::exchange(m_visibleItems, std::move(visible));
    if (m_content != nullptr) {
        if (changed != nullptr)
            m_content->showUpdatedItems(m_visibleItems, m_location, *changed);
        else
            m_content->showItems(m_visibleItems, m_location);
    }
    updateStatusText();
    updatePlaceholder();
    releaseOffMainThread(std::move(previous));
    updateFolderSizes();
    // What is shown changed (a new folder, search results, a reload): the window's
    // preview follows it, whether or not the selection did.
    if (m_delegate != nullptr)
        m_delegate->paneSelectionDidChange(*this);
}

bool PaneViewController::mayComputeFolderSizes() const
{
    return m_services.settings->calculateFolderSizes() && m_viewMode == ViewMode::List
           && !showsSearch();
}

void PaneViewController::updateFolderSizes()
{
    m_folderSizeJobs->update(mayComputeFolderSizes(), m_location, m_visibleItems, m_folderSizes);
}

bool PaneViewController::isComputingFolderSizes() const { return m_folderSizeJobs->isComputing(); }

void PaneViewController::startNestedFolderSizes(const QList<FileItem> &children, const QUrl &parent)
{
    m_folderSizeJobs->startNested(mayComputeFolderSizes(), m_location, children, parent,
                                  m_folderSizes);
}

void PaneViewController::applyFolderSizes(const QHash<QString, qint64> &sizes,
                                          const QUrl &folder,
                                          bool isFinal)
{
    if (showsSearch() || m_allItems.isEmpty())
        return;
    const QByteArray folderPath = cleanLocalPath(localPathBytes(folder));
    bool stored = false;
    for (const FileItem &item : std::as_const(m_allItems)) {
        if (item.size)
            continue; // files know their size: only folders are looked up
        const auto size = sizes.constFind(item.name);
        if (size == sizes.cend()
            || parentLocalPath(cleanLocalPath(localPathBytes(item.url()))) != folderPath)
            continue;
        m_folderSizes.insert(item.url(), *size);
        ++m_folderSizeChanges;
        stored = true;
    }
    if (!stored)
        return;
    m_model->setFolderSizes(m_folderSizes);
    if (m_content != nullptr)
        m_content->refreshFolderSizes();
    updateStatusText();
    // Reordered once per scanned folder, not at every running total.
    if (isFinal && m_sortOrder.key == SortKey::Size) {
        m_allItemsOrder.reset();
        applyFilterAndSort();
    }
}

void PaneViewController::applyNestedFolderSizes(const QHash<QString, qint64> &sizes,
                                                const QList<FileItem> &items)
{
    bool stored = false;
    for (const FileItem &item : items) {
        if (m_folderSizes.contains(item.url()))
            continue;
        if (const auto size = sizes.constFind(item.name); size != sizes.cend()) {
            m_folderSizes.insert(item.url(), *size);
            ++m_folderSizeChanges;
            stored = true;
        }
    }
    if (!stored)
        return;
    m_model->setFolderSizes(m_folderSizes);
    if (m_content != nullptr)
        m_content->refreshFolderSizes();
}

QString PaneViewController::paneStatusText() const
{
    if (showsTrash())
        return trashStatusText();
    // "0 items" would call an unreadable folder empty.
    if (m_listingError && !showsSearch())
        return m_listingError->message;
    const QLocale locale;
    const qsizetype count = m_visibleItems.size();
    const QString countText =
        count == 1 ? tr("1 item") : tr("%1 items").arg(locale.toString(count));
    QStringList parts;
    if (showsSearch())
        parts.append(m_search->statusText());
    const QList<FileItem> selected =
        m_content != nullptr ? m_content->selectedItems() : QList<FileItem>();
    if (selected.isEmpty()) {
        parts.append(countText);
    } else {
        const std::optional<qint64> total = selectedBytes(selected);
        parts.append(tr("%1 of %2 selected").arg(locale.toString(selected.size()), countText));
        if (total && *total > 0)
            parts.last() += QStringLiteral(", ") + byteCountFormatter().format(*total);
    }
    if (!m_search->text().isEmpty() && !showsSearch())
        parts.append(tr("filtered"));
    if (const auto freeSpace = m_freeSpace->text(m_location))
        parts.append(*freeSpace);
    return parts.join(u", ");
}

namespace {

// Selections up to this size are added up on the spot.
constexpr qsizetype bytesOnTheSpot = 2000;

// The bytes of `items`: files by their size, folders by the size counted for them.
std::optional<qint64> addUpBytes(const QList<FileItem> &items,
                                 const FolderSizes &folderSizes,
                                 const IoExecutor::Token *token)
{
    qint64 total = 0;
    qsizetype done = 0;
    for (const FileItem &item : items) {
        if (token != nullptr && ++done % 4096 == 0 && token->isCancelled())
            return std::nullopt;
        if (item.size)
            total += *item.size;
        else if (const auto size = folderSizes.constFind(item.url()); size != folderSizes.cend())
            total += *size;
    }
    return total;
}

} // namespace

std::optional<qint64> PaneViewController::selectedBytes(const QList<FileItem> &selected) const
{
    if (selected.size() <= bytesOnTheSpot)
        return addUpBytes(selected, m_folderSizes, nullptr);
    const SelectedBytes wanted{selected.constData(), selected.size(), m_selectionChanges,
                               m_folderSizeChanges, 0};
    const auto same = [&wanted](const SelectedBytes &other) {
        return other.data == wanted.data && other.size == wanted.size
               && other.selectionChange == wanted.selectionChange
               && other.folderSizeChange == wanted.folderSizeChange;
    };
    if (m_selectedBytes && same(*m_selectedBytes))
        return m_selectedBytes->bytes;
    if (m_pendingBytes && same(*m_pendingBytes) && m_bytesRequest.isActive())
        return std::nullopt;
    // A million records take tens of milliseconds to walk: the status shows the count
    // at once and the bytes when the background has added them up.
    m_bytesRequest.cancel();
    m_pendingBytes = wanted;
    auto *self = const_cast<PaneViewController *>(this);
    m_bytesRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, self,
        [selected, sizes = m_folderSizes](const IoExecutor::Token &token) {
            return addUpBytes(selected, sizes, &token);
        },
        [self, wanted](std::optional<qint64> bytes) {
            if (!bytes)
                return;
            self->m_pendingBytes.reset();
            SelectedBytes added = wanted;
            added.bytes = *bytes;
            self->m_selectedBytes = added;
            self->updateStatusText();
        });
    return std::nullopt;
}

QString PaneViewController::trashStatusText() const
{
    const QLocale locale;
    const qsizetype count = m_trashView->model().rowCount();
    const QString countText =
        count == 1 ? tr("1 item") : tr("%1 items").arg(locale.toString(count));
    const QList<TrashEntry> selected = m_trashView->selectedEntries();
    if (selected.isEmpty())
        return countText;
    qint64 total = 0;
    for (const TrashEntry &entry : selected)
        total += entry.size.value_or(0);
    QString text = tr("%1 of %2 selected").arg(locale.toString(selected.size()), countText);
    if (total > 0)
        text += QStringLiteral(", ") + byteCountFormatter().format(total);
    return text;
}

void PaneViewController::updateStatusText()
{
    m_footer->setStatusText(paneStatusText());
    m_search->updateScopeBar();
}

double PaneViewController::iconSizeForViewMode() const
{
    const IconSizeRange range = iconSizeRange(m_viewMode);
    return clampIconSize(m_services.settings->doubleValue(range.key), range);
}

void PaneViewController::changeIconSize(double size)
{
    const IconSizeRange range = iconSizeRange(m_viewMode);
    m_services.settings->setValue(range.key, clampIconSize(size, range));
    const double applied = iconSizeForViewMode();
    if (m_content != nullptr)
        m_content->setIconSize(applied);
    m_footer->setSliderRange(range.minimum, range.maximum);
    m_footer->setSliderValue(applied);
}

void PaneViewController::updateFooterRows()
{
    m_footer->setFooterRowsVisible(m_services.settings->showPathBar(),
                                   m_services.settings->showStatusBar());
}

void PaneViewController::preferencesChanged(const QString &key)
{
    updateFooterRows();
    if (key == SettingsKey::calculateFolderSizes) {
        updateFolderSizes();
        if (m_content != nullptr)
            m_content->refreshFolderSizes();
    }
    const Settings &settings = *m_services.settings;
    // Every extension is always shown on Linux, so only hidden files force a reload.
    if (settings.showHiddenFiles() != m_listsHidden) {
        if (showsSearch()) {
            // A listing must not replace the results: the search runs again with
            // the new setting instead.
            m_listsHidden = settings.showHiddenFiles();
            m_search->start();
        } else {
            reload();
        }
    } else if (settings.foldersFirst() != m_sortOrder.foldersFirst) {
        m_sortOrder.foldersFirst = settings.foldersFirst();
        applyFilterAndSort();
    }
}

void PaneViewController::openItems(const QList<FileItem> &items)
{
    cancelWaitingOpen();
    // Where one folder or link leads, where several folders lead, and whether a
    // link to a file still has its original take a read of the file system that a
    // dead mount can stall: the pane says it is waiting, stays usable, and Escape
    // or moving elsewhere gives up.
    std::optional<FileItem> toResolve;
    if (items.size() == 1 && (items.first().isAlias || items.first().isFolder))
        toResolve = items.first();
    else if (!items.isEmpty()
             && std::none_of(items.cbegin(), items.cend(),
                             [](const FileItem &item) { return !item.isFolder; }))
        toResolve = items.first();
    QList<QUrl> links;
    for (const FileItem &item : items) {
        if (item.isAlias && !item.isFolder)
            links.append(item.url());
    }
    if (!toResolve && links.isEmpty()) {
        openResolved(items, std::nullopt, {});
        return;
    }
    setWaitingToOpen(toResolve ? toResolve->displayName()
                               : displayName(fileNameBytes(links.first())));
    struct Targets
    {
        std::optional<QUrl> folder;
        QSet<QUrl> dangling; // links whose original is gone
    };
    m_openRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url = toResolve ? toResolve->url() : QUrl(), links](const IoExecutor::Token &token) {
            Targets targets;
            if (!url.isEmpty())
                targets.folder = folderToOpen(url);
            for (const QUrl &link : links) {
                if (token.isCancelled())
                    break;
                if (!resolveOpenTargetNow(link))
                    targets.dangling.insert(link);
            }
            return targets;
        },
        [this, items](const Targets &targets) {
            cancelWaitingOpen();
            openResolved(items, targets.folder, targets.dangling);
        });
}

void PaneViewController::goToPath(const QUrl &url)
{
    cancelWaitingOpen();
    const QByteArray name = fileNameBytes(url);
    setWaitingToOpen(name.isEmpty() ? displayPath(url) : displayName(name));
    m_openRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path = localPathBytes(url)](const IoExecutor::Token &) -> std::optional<bool> {
            struct stat info;
            if (path.isEmpty() || ::stat(path.constData(), &info) != 0)
                return std::nullopt;
            return S_ISDIR(info.st_mode);
        },
        [this, url](std::optional<bool> isFolder) {
            cancelWaitingOpen();
            if (!isFolder) {
                reportFailure(errorFromErrno(ENOENT, displayPath(url)));
                return;
            }
            if (*isFolder)
                navigateTo(url);
            else // the file shown selected in its folder
                navigateTo(url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash), {url});
        });
}

void PaneViewController::setWaitingToOpen(const QString &name)
{
    m_footer->setStatusText(tr("Opening \u201C%1\u201D\u2026").arg(name));
    m_isWaitingToOpen = true;
    m_cancelOpen->setEnabled(true);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

void PaneViewController::cancelWaitingOpen()
{
    if (!m_isWaitingToOpen)
        return;
    m_isWaitingToOpen = false;
    m_openRequest.cancel();
    m_openRequest = {};
    m_cancelOpen->setEnabled(false);
    QGuiApplication::restoreOverrideCursor();
    updateStatusText();
}

void PaneViewController::openResolved(const QList<FileItem> &items,
                                      const std::optional<QUrl> &folder,
                                      const QSet<QUrl> &dangling)
{
    if (items.size() == 1) {
        const FileItem &item = items.first();
        // A link to a folder goes into the folder; one to a file, or a link that
        // leads nowhere, opens as a file.
        if (item.isAlias && folder) {
            navigateTo(*folder);
            return;
        }
        if (item.isFolder && !item.isAlias) {
            navigateTo(folder.value_or(item.url()));
            return;
        }
    }
    QList<FileItem> files;
    for (const FileItem &item : items) {
        if (!item.isFolder)
            files.append(item);
    }
    if (files.isEmpty()) {
        if (!items.isEmpty())
            navigateTo(folder.value_or(items.first().url()));
        return;
    }
    const bool useViewer = m_services.settings->useBuiltInViewer();
    std::optional<Error> failure;
    QList<FileItem> toLaunch;
    for (const FileItem &file : std::as_const(files)) {
        // A link whose original is gone opens nothing; say so instead of nothing.
        if (dangling.contains(file.url())) {
            if (!failure)
                failure = makeError(Error::Code::NoSuchFile,
                                    tr("The item \u201C%1\u201D can\u2019t be opened because the "
                                       "original item can\u2019t be found.")
                                        .arg(file.displayName()),
                                    QString(), file.url().toLocalFile());
            continue;
        }
        if (useViewer && m_services.viewer != nullptr && m_services.viewer->hasViewerKind(file)) {
            m_services.viewer->openViewer(file, m_visibleItems);
            continue;
        }
        toLaunch.append(file);
    }
    if (failure)
        reportFailure(*failure);
    if (toLaunch.isEmpty())
        return;
    // Typing the files, reading the desktop entries and starting the programs touch
    // the disks: off the main thread. The first failure is shown.
    // The kept index spares a read of every desktop entry per open.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [toLaunch, index = ApplicationIndexService::currentIndex()](
            const IoExecutor::Token &) -> std::optional<Error> {
            const auto applications = index ? Applications::create(index) : Applications::create();
            for (const FileItem &file : toLaunch) {
                if (const auto opened = applications->openWithDefaultApplications({file.url()});
                    !opened)
                    return makeError(opened.error().code,
                                     tr("The document \u201C%1\u201D can\u2019t be opened.")
                                         .arg(file.displayName()),
                                     opened.error().message, file.url().toLocalFile());
            }
            return std::nullopt;
        },
        [this](std::optional<Error> failed) {
            if (failed)
                reportFailure(*failed);
        });
}

QUrl PaneViewController::currentFolder() const
{
    if (m_viewMode == ViewMode::Columns && m_columnFolder)
        return *m_columnFolder;
    return m_location;
}

QUrl PaneViewController::backgroundDropFolder() const
{
    // The searched folder is not what the results show: dropping there would put the
    // items somewhere the user cannot see.
    return showsSearch() ? QUrl() : currentFolder();
}

void PaneViewController::renameSelectedItems()
{
    if (m_delegate == nullptr)
        return;
    m_delegate->renameItems(m_content != nullptr ? m_content->selectedItems() : QList<FileItem>(),
                            *this);
}

void PaneViewController::setSort(SortKey key, bool ascending)
{
    m_sortOrder.key = key;
    m_sortOrder.ascending = ascending;
    // A chosen order replaces relevance until the next search begins.
    m_search->setSortsByRelevance(false);
    applyFilterAndSort();
}

void PaneViewController::selectionDidChange()
{
    ++m_selectionChanges;
    updateStatusText();
    if (m_delegate != nullptr)
        m_delegate->paneSelectionDidChange(*this);
}

void PaneViewController::commitRename(const FileItem &item, const QString &newName)
{
    if (newName == item.displayName())
        return;
    QString finalName = newName;
    const QString extension = QFileInfo(item.name).suffix();
    if (item.hasHiddenExtension && !extension.isEmpty()
        && QFileInfo(newName).suffix().compare(extension, Qt::CaseInsensitive) != 0)
        finalName += u'.' + extension;
    if (m_services.fileOperations == nullptr)
        return;
    // The rename waits on the disk in the background; the row keeps its old name until
    // the watcher's reload lists the new one, which is selected then (or at once, when
    // the reload came first).
    m_services.fileOperations->renameItem(item, finalName, this,
                                          [this](const std::optional<QUrl> &renamed) {
                                              if (renamed)
                                                  selectURLs({*renamed});
                                          });
}

bool PaneViewController::acceptDroppedURLs(const QList<QUrl> &urls, const QUrl &folder, bool copy)
{
    if (urls.isEmpty() || m_services.fileOperations == nullptr)
        return false;
    // The pane, not its top-level frame: the frame holds several windows as tabs.
    m_services.fileOperations->transferIntoFolder(
        urls, folder, copy ? TransferKind::copy : TransferKind::move, this);
    return true;
}

std::optional<QList<FileItem>> PaneViewController::folderChildren(const FileItem &folder)
{
    // Always in the background: whether a folder is quick to read is itself a
    // read that a dead mount stalls. The rows come when the read is done.
    const QUrl url = folder.url();
    IoExecutor::shared().run(
        IoExecutor::Lane::Listing, this,
        [url, showHidden = m_services.settings->showHiddenFiles(), order = m_sortOrder,
         sizes = m_folderSizes](const IoExecutor::Token &) {
            return readSortedListing(url, showHidden, order, sizes);
        },
        [this, url](Result<QList<FileItem>> children) {
            if (m_content != nullptr)
                m_content->showFolderChildren(url, children ? *children : QList<FileItem>());
            if (children)
                startNestedFolderSizes(*children, url);
        });
    return std::nullopt;
}

std::optional<qint64> PaneViewController::cachedFolderSize(const QUrl &folder) const
{
    const auto found = m_folderSizes.constFind(folder);
    if (found == m_folderSizes.cend())
        return std::nullopt;
    return *found;
}

void PaneViewController::activatePane()
{
    if (m_delegate != nullptr)
        m_delegate->setActivePane(*this);
}

QMenu *PaneViewController::contextMenuForItems(const QList<FileItem> &items, QWidget *parent)
{
    if (m_delegate == nullptr)
        return new QMenu(parent);
    return m_delegate->contextMenuForPane(*this, items, parent);
}

void PaneViewController::focusOtherPane()
{
    if (m_delegate != nullptr)
        m_delegate->focusOtherPane(*this);
}

void PaneViewController::toggleQuickLook()
{
    if (m_delegate != nullptr)
        m_delegate->toggleQuickLook();
}

bool PaneViewController::hideQuickLook()
{
    return m_delegate != nullptr && m_delegate->hideQuickLook();
}

} // namespace Vorel
