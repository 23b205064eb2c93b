#include "browser/PaneViewController.h"

#include "browser/FileSearch.h"
#include "browser/FreeSpaceCache.h"
#include "browser/PaneDelegate.h"
#include "browser/PaneFooterView.h"
#include "browser/SearchRanking.h"
#include "model/ByteCountFormatter.h"
#include "model/DirectoryWatcher.h"
#include "model/FolderListing.h"
#include "model/Settings.h"
#include "model/TextFolding.h"
#include "model/ThumbnailCache.h"
#include "operations/ErrorAlert.h"
#include "platform/Applications.h"
#include "platform/DirectoryStream.h"
#include "platform/LocalPath.h"
#include "platform/MountTable.h"
#include "views/FileContentView.h"
#include "views/ListViewController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace Vorel {

namespace {

// Above this many items a re-sort runs in the background: sorting 100,000 names
// takes longer than a frame, and the listing's own sort already runs there.
constexpr qsizetype synchronousSortLimit = 10000;
// A sub-folder with more entries than this is read in the background, so that
// opening a huge folder in the outline never stalls the window.
constexpr int synchronousChildrenBudget = 2000;
// A search starts this long after the last keystroke, not at each one.
constexpr int searchDelayMs = 200;

QThreadPool &paneListingPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

Result<QList<FileItem>> listFolder(const QUrl &url, bool showHidden)
{
    if (const auto twin = systemTwinFolder(url))
        return readMergedFolderItems(url, *twin, showHidden);
    return readFolderItems(url, showHidden);
}

// Runs on a pool thread: the listing and its sort, off the main thread.
Result<QList<FileItem>>
listAndSort(const QUrl &url, bool showHidden, FileSortOrder order, FolderSizes sizes)
{
    Result<QList<FileItem>> items = listFolder(url, showHidden);
    if (items)
        sortItems(*items, order, sizes);
    return items;
}

QList<FileItem> sortedCopy(QList<FileItem> items, FileSortOrder order, FolderSizes sizes)
{
    sortItems(items, order, sizes);
    return items;
}

// Whether a sub-folder may be read while the window waits: a local file system
// and few enough entries. Counting stops at the budget.
bool isQuickToRead(const QUrl &folder)
{
    if (MountTable::isNetworkPath(displayPath(folder)))
        return false;
    auto stream = DirectoryStream::open(localPathBytes(folder));
    if (!stream)
        return true; // the read fails at once and shows no children
    int count = 0;
    const auto listed = stream->forEach(
        [&count](const DirectoryStream::Entry &) { return ++count <= synchronousChildrenBudget; });
    return listed && count <= synchronousChildrenBudget;
}

// Freeing 100,000 records takes longer than a frame; a list the pane lets go of
// is freed on a pool thread (the records' shared data is reference-counted
// atomically, so the last owner may be any thread).
void releaseOffMainThread(QList<FileItem> &&items)
{
    if (items.size() < 5000)
        return;
    QThreadPool::globalInstance()->start([list = std::move(items)]() mutable { list = {}; });
}

QUrl standardized(const QUrl &url) { return urlFromLocalPath(cleanLocalPath(localPathBytes(url))); }

QUrl withLinksResolved(const QUrl &url)
{
    const QByteArray canonical = canonicalLocalPath(localPathBytes(url));
    return canonical.isEmpty() ? url : urlFromLocalPath(canonical);
}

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
    , m_searchDebounce(new QTimer(this))
    , m_scopeBar(new SearchScopeBar(this))
{
    m_searchDebounce->setSingleShot(true);
    m_searchDebounce->setInterval(searchDelayMs);
    connect(m_searchDebounce, &QTimer::timeout, this, &PaneViewController::startSearch);
    m_scopeBar->onScopeChange = [self = QPointer<PaneViewController>(this)](SearchScope scope) {
        if (self)
            self->setSearchScope(scope);
    };
    Q_ASSERT(m_services.settings != nullptr);
    Settings &settings = *m_services.settings;
    m_sortOrder.foldersFirst = settings.foldersFirst();
    m_loadedWithHidden = settings.showHiddenFiles();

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
    // The folder view outlives this body as a child widget; it must not call back.
    if (m_content != nullptr)
        m_content->setHost(nullptr);
}

void PaneViewController::setFilterText(const QString &text)
{
    if (text == m_filterText)
        return;
    scheduleSearch(text);
}

void PaneViewController::scheduleSearch(const QString &text)
{
    m_filterText = text;
    if (!trimmedSpacesAndTabs(text).isEmpty()) {
        if (!m_searchRoot) {
            m_searchRoot = m_location;
            m_sortByRelevance = true;
        }
        if (!showsSearch())
            applyFilterAndSort();
        m_searchDebounce->start(); // restarts the wait when already pending
        updateStatusText();
        return;
    }
    if (showsSearch()) {
        endSearch();
    } else {
        m_searchRoot.reset();
        applyFilterAndSort();
    }
}

void PaneViewController::startSearch()
{
    const QString query = trimmedSpacesAndTabs(m_filterText);
    if (query.isEmpty())
        return;
    stopSearch();
    // A folder load finishing now would overwrite the results.
    cancelFolderWork();
    m_searchFinished = false;
    const QUrl root = m_searchRoot.value_or(m_location);
    const FileSearch::Scope scope = m_searchScope == SearchScope::thisComputer
                                        ? FileSearch::Scope::computer()
                                        : FileSearch::Scope::inFolder(root);
    // What is shown already and matches stays while the walk finds it again.
    QList<FileItem> seed;
    if (m_searchScope == SearchScope::thisFolder) {
        for (const FileItem &item : std::as_const(m_allItems)) {
            if (containsFolded(item.displayName, query))
                seed.append(item);
        }
    }
    const QPointer<PaneViewController> self(this);
    m_fileSearch = std::make_unique<FileSearch>(
        query, scope, m_services.settings->showHiddenFiles(), std::move(seed),
        [self](const QList<FileItem> &items, bool finished) {
            if (self)
                self->applySearchResults(items, finished);
        });
    m_fileSearch->start();
    beginSearchDisplay();
}

void PaneViewController::stopSearch()
{
    m_searchDebounce->stop();
    if (m_fileSearch) {
        m_fileSearch->cancel();
        m_fileSearch.reset();
    }
}

void PaneViewController::resetSearchMode()
{
    stopSearch();
    m_searchRoot.reset();
    m_searchFinished = false;
}

void PaneViewController::endSearch()
{
    resetSearchMode();
    showLocationsForSearch();
    reload();
    updateStatusText();
    Q_EMIT searchUpdated();
    if (m_delegate != nullptr)
        m_delegate->paneStateDidChange(*this);
}

void PaneViewController::showLocationsForSearch()
{
    if (m_content == nullptr)
        return;
    if (!showsSearch()) {
        m_content->setShowsLocation(false, std::nullopt);
        return;
    }
    // Below the root the column shows the way down from it; the whole computer
    // has no root to start from.
    std::optional<QUrl> root;
    if (m_searchScope != SearchScope::thisComputer)
        root = m_searchRoot.value_or(m_location);
    m_content->setShowsLocation(true, root);
}

void PaneViewController::beginSearchDisplay()
{
    showLocationsForSearch();
    updateStatusText();
    Q_EMIT searchUpdated();
    if (m_delegate != nullptr)
        m_delegate->paneStateDidChange(*this);
}

void PaneViewController::applySearchResults(const QList<FileItem> &items, bool finished)
{
    QList<FileItem> previous = std::exchange(m_allItems, items);
    m_allItemsOrder.reset();
    m_searchFinished = m_searchFinished || finished;
    applyFilterAndSort();
    if (!m_pendingSelection.isEmpty() && m_content != nullptr) {
        m_content->selectItems(m_pendingSelection);
        if (finished)
            m_pendingSelection.clear();
    }
    releaseOffMainThread(std::move(previous));
    Q_EMIT searchUpdated();
}

void PaneViewController::setSearchScope(SearchScope scope)
{
    m_searchScope = scope;
    if (!m_filterText.isEmpty())
        startSearch();
    updateStatusText();
}

QString PaneViewController::searchStatusText() const
{
    if (!showsSearch() && m_filterText.isEmpty())
        return {};
    const QLocale locale;
    const qsizetype count = m_visibleItems.size();
    if (showsSearch() && !m_searchFinished)
        return tr("Searching\u2026 %1 found").arg(locale.toString(count));
    return count == 1 ? tr("1 result") : tr("%1 results").arg(locale.toString(count));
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
    const QString path = QDir::cleanPath(m_searchRoot.value_or(m_location).toLocalFile());
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    if (m_listingError && (!showsSearch() || m_visibleItems.isEmpty())) {
        // A folder that cannot be read must not look like an empty one.
        if (m_listingError->code == Error::Code::PermissionDenied)
            text = tr("You don't have permission to see the contents of \u201C%1\u201D.").arg(name);
        else
            text = m_listingError->message;
    } else if (!showsSearch() && !isLoading() && m_visibleItems.isEmpty()
               && trimmedSpacesAndTabs(m_filterText).isEmpty()) {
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
    return QWidget::eventFilter(watched, event);
}

void PaneViewController::reportFailure(const Error &error) { showErrorAlert(error, window()); }

void PaneViewController::refreshFreeSpace()
{
    m_freeSpace->invalidate();
    updateStatusText();
}

void PaneViewController::installContentView()
{
    if (m_content != nullptr) {
        m_content->setHost(nullptr);
        delete m_content->widget();
        m_content = nullptr;
    }
    // The list view stands in for the icon, column and gallery views until they exist.
    auto *list = new ListViewController(m_services.settings, m_contentContainer);
    list->setHost(this);
    if (ThumbnailCache *cache = m_services.thumbnails) {
        list->setThumbnailLookup([list, cache](const FileItem &item, double size, qreal scale) {
            // An image in memory comes back before requestThumbnail returns; a later
            // one only repaints the row, which then finds it in memory.
            auto isAnswering = std::make_shared<bool>(true);
            auto image = std::make_shared<QImage>();
            const QUrl url = item.url;
            cache->requestThumbnail(item, size, scale, list,
                                    [isAnswering, image, list, url](const QImage &arrived) {
                                        if (*isAnswering)
                                            *image = arrived;
                                        else
                                            list->thumbnailArrived(url);
                                    });
            *isAnswering = false;
            QPixmap pixmap = QPixmap::fromImage(*image);
            pixmap.setDevicePixelRatio(scale);
            return pixmap;
        });
    }
    m_contentContainer->layout()->addWidget(list);
    m_content = list;
    applySelectionColours();
    m_placeholder->raise();
    showLocationsForSearch();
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
        for (const FileItem &item : m_content->selectedItems())
            selection.insert(item.url);
        hadFocus = m_content->focusView()->hasFocus();
    }
    m_viewMode = mode;
    m_columnFolder.reset();
    installContentView();
    m_content->showItems(m_visibleItems, m_location);
    m_content->selectItems(selection);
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
        m_columnFolder.reset();
        m_folderSizes.clear();
        m_filterText.clear();
        // What was said of the folder left is no longer true; the listing says anew.
        m_listingError.reset();
        m_placeholder->hide();
        // Another folder ends search mode, also one still waiting to start.
        if (showsSearch() || m_searchRoot) {
            resetSearchMode();
            showLocationsForSearch();
        }
    }
    if (m_loadWatcher != nullptr) {
        m_loadWatcher->disconnect(this);
        m_loadWatcher->deleteLater();
        m_loadWatcher = nullptr;
    }
    m_loadedWithHidden = m_services.settings->showHiddenFiles();

    const quint64 generation = ++m_loadGeneration;
    const FileSortOrder order = m_sortOrder;
    m_loadWatcher = new QFutureWatcher<Result<QList<FileItem>>>(this);
    connect(m_loadWatcher, &QFutureWatcherBase::finished, this,
            [this, generation, url, selecting, order] {
                if (generation != m_loadGeneration)
                    return;
                auto *watcher = m_loadWatcher;
                m_loadWatcher = nullptr;
                watcher->deleteLater();
                // Moved on meanwhile: a newer load owns the pane.
                if (url != m_location)
                    return;
                Result<QList<FileItem>> result = watcher->result();
                m_listingError.reset();
                if (result) {
                    QList<FileItem> previous = std::exchange(m_allItems, std::move(*result));
                    m_allItemsOrder = order;
                    applyFilterAndSort();
                    if (m_content != nullptr)
                        m_content->selectItems(selecting | m_pendingSelection);
                    m_pendingSelection.clear();
                    updateStatusText();
                    releaseOffMainThread(std::move(previous));
                } else {
                    m_listingError = result.error();
                    m_allItems.clear();
                    m_allItemsOrder.reset();
                    applyFilterAndSort();
                    m_footer->setStatusText(result.error().message);
                }
                updatePlaceholder();
                Q_EMIT folderLoaded(url);
            });
    m_loadWatcher->setFuture(QtConcurrent::run(&paneListingPool(), listAndSort, url,
                                               m_loadedWithHidden, order, m_folderSizes));

    if (changed) {
        if (m_services.shell != nullptr)
            m_services.shell->addRecentFolder(url);
        if (!m_watcher)
            m_watcher = std::make_unique<DirectoryWatcher>([this] {
                // Results are not the folder: a change in it must not replace them.
                if (!showsSearch())
                    reload();
            });
        m_watcher->watch(url);
        m_footer->setPath(url);
        if (m_delegate != nullptr)
            m_delegate->paneStateDidChange(*this);
    }
}

void PaneViewController::reload()
{
    QSet<QUrl> selection;
    if (m_content != nullptr) {
        for (const FileItem &item : m_content->selectedItems())
            selection.insert(item.url);
    }
    if (showsSearch()) {
        // The results are not the folder's listing: they are gathered again (with
        // their new tags or sizes), and the selection comes back with them.
        m_pendingSelection = selection;
        startSearch();
        return;
    }
    loadFolder(m_location, selection, std::nullopt);
}

void PaneViewController::navigateTo(const QUrl &url, const QSet<QUrl> &selecting)
{
    const QUrl target = standardized(url);
    if (showsSearch() || m_searchRoot) {
        m_filterText.clear();
        if (target == m_location) {
            endSearch();
            if (!selecting.isEmpty())
                selectURLs(selecting);
            return;
        }
        resetSearchMode();
    }
    if (!m_filterText.isEmpty()) {
        m_filterText.clear();
        if (target == m_location)
            applyFilterAndSort();
    }
    if (target == m_location) {
        if (!selecting.isEmpty() && m_content != nullptr)
            m_content->selectItems(selecting);
        return;
    }
    m_backStack.append(m_location);
    m_forwardStack.clear();
    loadFolder(target, selecting, std::nullopt);
}

void PaneViewController::goBack()
{
    // Going back from search results returns to the folder itself.
    if (showsSearch()) {
        m_filterText.clear();
        endSearch();
        return;
    }
    if (m_backStack.isEmpty())
        return;
    const QUrl previous = m_backStack.takeLast();
    const QUrl left = m_location;
    m_forwardStack.append(left);
    loadFolder(previous, {left}, std::nullopt);
}

void PaneViewController::goForward()
{
    if (m_forwardStack.isEmpty())
        return;
    const QUrl next = m_forwardStack.takeLast();
    m_backStack.append(m_location);
    loadFolder(next, {}, std::nullopt);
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
    const bool shown =
        std::any_of(m_visibleItems.cbegin(), m_visibleItems.cend(),
                    [&urls](const FileItem &item) { return urls.contains(item.url); });
    if (shown || m_viewMode == ViewMode::Columns) {
        if (m_content != nullptr)
            m_content->selectItems(urls);
        return;
    }
    m_pendingSelection = urls;
}

void PaneViewController::cancelFolderWork()
{
    if (m_loadWatcher != nullptr) {
        m_loadWatcher->disconnect(this);
        m_loadWatcher->deleteLater();
        m_loadWatcher = nullptr;
    }
    ++m_loadGeneration;
}

void PaneViewController::applyFilterAndSort()
{
    if (showsSearch() && m_sortByRelevance) {
        // A few thousand results at most: ranked here, on every change of them.
        m_allItems = rankSearchResults(std::move(m_allItems), m_filterText,
                                       m_searchRoot.value_or(m_location));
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
            const quint64 generation = ++m_sortGeneration;
            const quint64 listing = m_loadGeneration;
            auto *watcher = new QFutureWatcher<QList<FileItem>>(this);
            connect(watcher, &QFutureWatcherBase::finished, this,
                    [this, watcher, generation, listing, order] {
                        watcher->deleteLater();
                        // A newer listing or a newer sort makes this one stale.
                        if (generation != m_sortGeneration || listing != m_loadGeneration)
                            return;
                        QList<FileItem> previous = std::exchange(m_allItems, watcher->result());
                        m_allItemsOrder = order;
                        showVisibleItems();
                        releaseOffMainThread(std::move(previous));
                    });
            watcher->setFuture(QtConcurrent::run(&paneListingPool(), sortedCopy, m_allItems, order,
                                                 m_folderSizes));
            return;
        }
    }
    showVisibleItems();
}

void PaneViewController::showVisibleItems()
{
    QList<FileItem> previous = std::move(m_visibleItems);
    // Every search result matches already; they are not filtered again.
    const QString filter = showsSearch() ? QString() : trimmedSpacesAndTabs(m_filterText);
    if (filter.isEmpty()) {
        m_visibleItems = m_allItems;
    } else {
        const QString needle = foldedForMatching(filter);
        m_visibleItems.clear();
        for (const FileItem &item : std::as_const(m_allItems)) {
            if (foldedForMatching(item.displayName).contains(needle))
                m_visibleItems.append(item);
        }
    }
    if (m_content != nullptr)
        m_content->showItems(m_visibleItems, m_location);
    updateStatusText();
    updatePlaceholder();
    releaseOffMainThread(std::move(previous));
}

QString PaneViewController::paneStatusText() const
{
    // "0 items" would call an unreadable folder empty.
    if (m_listingError && !showsSearch())
        return m_listingError->message;
    const QLocale locale;
    const qsizetype count = m_visibleItems.size();
    const QString countText =
        count == 1 ? tr("1 item") : tr("%1 items").arg(locale.toString(count));
    QStringList parts;
    if (showsSearch())
        parts.append(searchStatusText());
    const QList<FileItem> selected =
        m_content != nullptr ? m_content->selectedItems() : QList<FileItem>();
    if (selected.isEmpty()) {
        parts.append(countText);
    } else {
        qint64 total = 0;
        for (const FileItem &item : selected) {
            if (item.size)
                total += *item.size;
            else if (const auto size = m_folderSizes.constFind(item.url);
                     size != m_folderSizes.cend())
                total += *size;
        }
        parts.append(tr("%1 of %2 selected").arg(locale.toString(selected.size()), countText));
        if (total > 0)
            parts.last() += QStringLiteral(", ") + byteCountFormatter().format(total);
    }
    if (!m_filterText.isEmpty() && !showsSearch())
        parts.append(tr("filtered"));
    if (const auto freeSpace = m_freeSpace->text(m_location))
        parts.append(*freeSpace);
    return parts.join(u", ");
}

void PaneViewController::updateStatusText()
{
    m_footer->setStatusText(paneStatusText());
    updateScopeBar();
}

void PaneViewController::updateScopeBar()
{
    if (!showsSearch()) {
        m_scopeBar->setVisible(!m_filterText.isEmpty());
        if (m_filterText.isEmpty())
            return;
    } else {
        m_scopeBar->show();
    }
    const QString rootPath = QDir::cleanPath(displayPath(m_searchRoot.value_or(m_location)));
    const QString rootName = QFileInfo(rootPath).fileName();
    m_scopeBar->setFolderScopeLabel(u'\u201C' + (rootName.isEmpty() ? rootPath : rootName)
                                    + u'\u201D');
    m_scopeBar->setSelectedScope(m_searchScope);
    m_scopeBar->setScopesVisible(true);
    m_scopeBar->setTitle(tr("Search:"));
    m_scopeBar->setStatus(searchStatusText());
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

void PaneViewController::preferencesChanged(const QString &)
{
    updateFooterRows();
    const Settings &settings = *m_services.settings;
    // Every extension is always shown on Linux, so only hidden files force a reload.
    if (settings.showHiddenFiles() != m_loadedWithHidden) {
        if (showsSearch()) {
            // A listing must not replace the results: the search runs again with
            // the new setting instead.
            m_loadedWithHidden = settings.showHiddenFiles();
            startSearch();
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
    FileOperations *operations = m_services.fileOperations;
    if (items.size() == 1) {
        const FileItem &item = items.first();
        if (item.isAlias && operations != nullptr) {
            if (const auto target = operations->resolveOpenTarget(item.url);
                target && operations->isRealFolder(*target)) {
                navigateTo(*target);
                return;
            }
        }
        if (item.isFolder) {
            navigateTo(withLinksResolved(item.url));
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
            navigateTo(withLinksResolved(items.first().url));
        return;
    }
    const bool useViewer = m_services.settings->useBuiltInViewer();
    std::optional<Error> failure;
    for (const FileItem &file : std::as_const(files)) {
        // A link whose original is gone opens nothing; say so instead of nothing.
        if (file.isAlias && operations != nullptr && !operations->resolveOpenTarget(file.url)) {
            if (!failure)
                failure = makeError(Error::Code::NoSuchFile,
                                    tr("The item \u201C%1\u201D can\u2019t be opened because the "
                                       "original item can\u2019t be found.")
                                        .arg(file.displayName),
                                    QString(), file.url.toLocalFile());
            continue;
        }
        if (useViewer && m_services.viewer != nullptr && m_services.viewer->hasViewerKind(file)) {
            m_services.viewer->openViewer(file, m_visibleItems);
            continue;
        }
        if (const auto opened = Applications::create()->openWithDefaultApplications({file.url});
            !opened && !failure) {
            failure = makeError(
                opened.error().code,
                tr("The document \u201C%1\u201D can\u2019t be opened.").arg(file.displayName),
                opened.error().message, file.url.toLocalFile());
        }
    }
    if (failure)
        reportFailure(*failure);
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
    m_sortByRelevance = false;
    applyFilterAndSort();
}

void PaneViewController::selectionDidChange()
{
    updateStatusText();
    if (m_delegate != nullptr)
        m_delegate->paneSelectionDidChange(*this);
}

void PaneViewController::commitRename(const FileItem &item, const QString &newName)
{
    if (newName == item.displayName)
        return;
    QString finalName = newName;
    const QString extension = QFileInfo(item.name).suffix();
    if (item.hasHiddenExtension && !extension.isEmpty()
        && QFileInfo(newName).suffix().compare(extension, Qt::CaseInsensitive) != 0)
        finalName += u'.' + extension;
    if (m_services.fileOperations == nullptr)
        return;
    if (const auto renamed = m_services.fileOperations->renameItem(item, finalName, this))
        m_pendingSelection = {*renamed}; // selected once the watcher's reload lists it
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
    const bool showHidden = m_services.settings->showHiddenFiles();
    const QUrl url = folder.url;
    if (isQuickToRead(url)) {
        Result<QList<FileItem>> children = listFolder(url, showHidden);
        if (!children)
            return QList<FileItem>();
        sortItems(*children, m_sortOrder, m_folderSizes);
        return *children;
    }
    // A network mount or a very large folder: the rows come when the read is done.
    auto *watcher = new QFutureWatcher<Result<QList<FileItem>>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, url] {
        watcher->deleteLater();
        Result<QList<FileItem>> children = watcher->result();
        if (m_content != nullptr)
            m_content->showFolderChildren(url, children ? *children : QList<FileItem>());
    });
    watcher->setFuture(QtConcurrent::run(&paneListingPool(), listAndSort, url, showHidden,
                                         m_sortOrder, m_folderSizes));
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

} // namespace Vorel
