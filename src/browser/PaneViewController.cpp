#include "browser/PaneViewController.h"

#include "browser/BrowserWindowController.h"
#include "browser/FolderProbe.h"
#include "browser/FreeSpaceCache.h"
#include "browser/PaneDelegate.h"
#include "browser/PaneFolderSizes.h"
#include "browser/PaneFooterView.h"
#include "browser/PaneOpener.h"
#include "browser/PanePlaceholder.h"
#include "browser/PaneViews.h"
#include "browser/PathBar.h"
#include "browser/QuickLookPanel.h"
#include "browser/SearchRanking.h"
#include "browser/SelectionBytes.h"
#include "model/FolderModel.h"
#include "model/Settings.h"
#include "model/TextFolding.h"
#include "platform/LocalPath.h"
#include "views/FileContentView.h"
#include "widgets/ErrorAlert.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace Vorel {

namespace {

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
    , m_placeholder(new PanePlaceholder(m_contentContainer))
    , m_footer(new PaneFooterView(this))
    , m_scopeBar(new SearchScopeBar(this))
    , m_search(std::make_unique<PaneSearch>(static_cast<PaneSearchHost &>(*this), *m_scopeBar))
    , m_opener(new PaneOpener(services, *this, [this] { return m_items.visible(); }))
    , m_selectionBytes(new SelectionBytes(this))
{
    connect(m_opener, &PaneOpener::waitingChanged, this, [this](const QString &status) {
        if (status.isEmpty())
            updateStatusText();
        else
            m_footer->setStatusText(status);
    });
    connect(m_opener, &PaneOpener::navigationRequested, this, &PaneViewController::navigateTo);
    connect(m_opener, &PaneOpener::failed, this, [this](const Error &error) {
        m_focusesWhenOpened = false;
        reportFailure(error);
    });
    connect(m_selectionBytes, &SelectionBytes::added, this, &PaneViewController::updateStatusText);
    m_folderSizeJobs = new PaneFolderSizes(m_services.folderSizes, this);
    connect(m_folderSizeJobs, &PaneFolderSizes::folderSizesArrived, this,
            &PaneViewController::applyFolderSizes);
    connect(m_folderSizeJobs, &PaneFolderSizes::nestedSizesArrived, this,
            &PaneViewController::applyNestedFolderSizes);
    connect(m_folderSizeJobs, &PaneFolderSizes::jobEnded, this, [this] {
        if (m_content != nullptr)
            m_content->refreshFolderSizes();
    });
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
    updateFooterRows();
    installContentView();
    loadFolder(m_location, {}, true);
}

PaneViewController::~PaneViewController()
{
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

void PaneViewController::dropShownItems() { m_items.clear(); }

void PaneViewController::showResults(QList<FileItem> items,
                                     ResultsList list,
                                     bool finished,
                                     bool selectsPending)
{
    if (list == ResultsList::newer)
        m_items.showNewerResults(std::move(items));
    else
        m_items.showResults(std::move(items));
    applyFilterAndSort();
    if (selectsPending)
        m_items.selectPending(finished);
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
    if (QWidget *view = m_content != nullptr ? m_content->focusView() : nullptr)
        Vorel::applySelectionColours(*view, palette(), m_isActive);
}

QString PaneViewController::placeholderText() const { return m_placeholder->shownText(); }

void PaneViewController::updatePlaceholder()
{
    QString text;
    // As every name is shown: an invalid byte or a line feed in it is an escape.
    const QString name = displayNameOrPath(m_search->root().value_or(m_location));
    if (m_items.listingError() && (!showsSearch() || m_items.visible().isEmpty())) {
        // A folder that cannot be read must not look like an empty one.
        if (m_items.listingError()->code == Error::Code::PermissionDenied)
            text = tr("You don't have permission to see the contents of \u201C%1\u201D.").arg(name);
        else
            text = m_items.listingError()->message;
    } else if (!showsSearch() && !m_items.awaitsRows() && m_items.visible().isEmpty()
               && trimmedSpacesAndTabs(m_search->text()).isEmpty()) {
        text = tr("Folder is empty");
    }
    m_placeholder->showText(text);
}

bool PaneViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The Trash shown here takes focus like a folder view: the pane becomes the active one.
    // The event's type first: the events a Trash view sends while it is destroyed reach
    // here too, when it is no Trash view any more and must not be read as one.
    if (event->type() == QEvent::FocusIn && m_trashView && watched == m_trashView->view())
        activatePane();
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
    FileContentView *view =
        makeFolderView(m_viewMode, m_services.settings, m_services.thumbnails, m_contentContainer);
    view->setHost(this);
    m_contentContainer->layout()->addWidget(view->widget());
    m_content = view;
    nameFileView();
    applySelectionColours();
    m_placeholder->raise();
    m_search->showLocations();
    const IconSizeRange range = IconSizeRange::of(m_viewMode);
    const double size = iconSizeForViewMode();
    m_content->setIconSize(size);
    m_footer->setSliderRange(range.minimum, range.maximum);
    m_footer->setSliderValue(size);
}

void PaneViewController::nameFileView()
{
    if (m_content == nullptr || m_content->focusView() == nullptr)
        return;
    const QStringList folders = m_footer->pathBar()->componentTexts();
    m_content->focusView()->setAccessibleName(
        folders.isEmpty() ? tr("Files") : tr("Files in %1").arg(folders.constLast()));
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
    // The folders the old view showed beside the pane's go with it.
    m_subfolders.clear();
    installContentView();
    m_content->showItems(m_items.visible(), m_location);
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
        m_focusesWhenOpened = false;
        cancelWaitingOpen(); // the user went elsewhere meanwhile
        m_columnFolder.reset();
        m_folderSizeJobs->leaveFolder();
        m_subfolders.clear();
        // What was said of the folder left is no longer true; the listing says anew.
        m_items.forgetListingError();
        m_placeholder->hide();
        m_search->leave();
    }
    m_listsHidden = m_services.settings->showHiddenFiles();
    m_items.showFolder(url, m_listsHidden, changed, selecting);

    if (changed) {
        if (m_services.shell != nullptr)
            m_services.shell->addRecentFolder(url);
        m_footer->setPath(url);
        nameFileView();
        if (m_delegate != nullptr)
            m_delegate->paneStateDidChange(*this);
    }
}

void PaneViewController::listingShown()
{
    updateStatusText();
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
    m_items.selectWhenListed(items, rename);
}

void PaneViewController::refreshItems(const QList<QUrl> &urls)
{
    if (!showsSearch()) {
        reload();
        return;
    }
    m_items.refreshRows(urls);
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
    probeFolder(this, m_location, std::move(fallBack), patience);
}

void PaneViewController::navigateTo(const QUrl &url, const QSet<QUrl> &selecting)
{
    const QUrl target = standardizedLocalUrl(url);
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
    // The window's own focus widget: while a prompt that led here is closing, the window
    // is not active yet and the application's focus widget is none.
    const QWidget *focused = window() != nullptr ? window()->focusWidget() : nullptr;
    const bool hadFocus = m_trashView->isAncestorOf(focused) || focused == m_trashView
                          || std::exchange(m_focusesWhenOpened, false);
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
    const QByteArray path = standardizedLocalPath(m_location);
    if (path == "/")
        return;
    navigateTo(urlFromLocalPath(parentLocalPath(path)), {m_location});
}

void PaneViewController::selectURLs(const QSet<QUrl> &urls)
{
    // An item inside a folder open in the list is no row of the pane's folder: the
    // list selects it where it shows, or as soon as its folder lists it.
    if (m_viewMode == ViewMode::List && m_content != nullptr) {
        const bool isInOpenFolder = std::any_of(urls.cbegin(), urls.cend(), [this](const QUrl &url) {
            return m_subfolders.modelOf(
                       url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash))
                   != nullptr;
        });
        if (isInOpenFolder) {
            m_content->selectItems(urls);
            return;
        }
    }
    m_items.select(urls);
}

void PaneViewController::cancelFolderWork()
{
    m_items.cancelListing();
    // The sizes found stay; the job resumes for the rest when the folder shows again.
    m_folderSizeJobs->cancelAll();
}

void PaneViewController::applyFilterAndSort()
{
    if (m_search->ranksResults()) {
        // A few thousand results at most: ranked here, on every change of them.
        m_items.showRanked([this](QList<FileItem> results) {
            return rankSearchResults(std::move(results), m_search->text(),
                                     m_search->root().value_or(m_location));
        });
        return;
    }
    m_items.arrange();
}

const FolderSizes &PaneViewController::knownFolderSizes() const
{
    return m_folderSizeJobs->known();
}

QString PaneViewController::shownFilter() const { return trimmedSpacesAndTabs(m_search->text()); }

void PaneViewController::rowsChanged(bool isWhole)
{
    ++m_rowsChanges;
    forgetShownRenames();
    updateStatusText();
    updatePlaceholder();
    if (isWhole)
        updateFolderSizes();
    // What is shown changed (a new folder, search results, a reload, a file on show
    // in the preview): the window's preview follows it, whether or not the
    // selection did.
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
    m_folderSizeJobs->update(mayComputeFolderSizes(), m_location, m_items.visible(),
                             m_folderSizeJobs->known());
}

bool PaneViewController::isComputingFolderSizes() const { return m_folderSizeJobs->isComputing(); }

void PaneViewController::startNestedFolderSizes(const QList<FileItem> &children, const QUrl &parent)
{
    m_folderSizeJobs->startNested(mayComputeFolderSizes(), m_location, children, parent,
                                  m_folderSizeJobs->known());
}

void PaneViewController::applyFolderSizes(const QHash<QString, qint64> &sizes,
                                          const QUrl &folder,
                                          bool isFinal)
{
    if (showsSearch() || !m_folderSizeJobs->storeSizes(sizes, folder, m_items.all()))
        return;
    m_items.model()->setFolderSizes(m_folderSizeJobs->known());
    if (m_content != nullptr)
        m_content->refreshFolderSizes();
    updateStatusText();
    // Reordered once per scanned folder, not at every running total.
    if (isFinal && m_sortOrder.key == SortKey::Size) {
        m_items.forgetOrder();
        applyFilterAndSort();
    }
}

void PaneViewController::applyNestedFolderSizes(const QHash<QString, qint64> &sizes,
                                                const QList<FileItem> &items)
{
    if (!m_folderSizeJobs->storeNestedSizes(sizes, items))
        return;
    m_items.model()->setFolderSizes(m_folderSizeJobs->known());
    if (m_content != nullptr)
        m_content->refreshFolderSizes();
}

QString PaneViewController::paneStatusText() const
{
    if (showsTrash())
        return m_trashView->statusText();
    // "0 items" would call an unreadable folder empty.
    if (m_items.listingError() && !showsSearch())
        return m_items.listingError()->message;
    QStringList parts;
    if (showsSearch())
        parts.append(m_search->statusText());
    parts.append(m_selectionBytes->statusText(m_content != nullptr ? m_content->selectedItems()
                                                                   : QList<FileItem>(),
                                              m_items.visible().size(), m_folderSizeJobs->known(),
                                              m_selectionChanges, m_folderSizeJobs->changeCount()));
    if (!m_search->text().isEmpty() && !showsSearch())
        parts.append(tr("filtered"));
    if (const auto freeSpace = m_freeSpace->text(m_location))
        parts.append(*freeSpace);
    return parts.join(u", ");
}

void PaneViewController::updateStatusText()
{
    m_footer->setStatusText(paneStatusText());
    m_search->updateScopeBar();
}

double PaneViewController::iconSizeForViewMode() const
{
    const IconSizeRange range = IconSizeRange::of(m_viewMode);
    return range.clamped(m_services.settings->doubleValue(range.key));
}

void PaneViewController::changeIconSize(double size)
{
    const IconSizeRange range = IconSizeRange::of(m_viewMode);
    m_services.settings->setValue(range.key, range.clamped(size));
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
    // Return right after a rename opens the item under its new name.
    afterRenames([this, items] { m_opener->open(itemsForCommands(items)); });
}

void PaneViewController::afterRenames(std::function<void()> act)
{
    if (!isRenaming()) {
        act();
        return;
    }
    connect(
        this, &PaneViewController::renamesFinished, this,
        [this, act = std::move(act)] { afterRenames(act); }, Qt::SingleShotConnection);
}

void PaneViewController::goToPath(const QUrl &url) { m_opener->goToPath(url); }

void PaneViewController::cancelWaitingOpen() { m_opener->cancel(); }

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
    // An item selected is read for its type even on a slow mount, where rows merely
    // seen are not; a selection of a whole folder reads nothing more than its rows.
    constexpr qsizetype typedSelectionLimit = 32;
    if (m_content != nullptr) {
        const QList<FileItem> selected = m_content->selectedItems();
        if (selected.size() <= typedSelectionLimit) {
            for (const FileItem &item : selected)
                FolderModel::decideTypeOnceSeen(item, true);
        }
    }
    m_items.selectionChanged();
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
    // the reload came first). Commands meanwhile act on the renamed item.
    const QUrl from = item.url();
    m_renames.insert(from, std::nullopt);
    m_services.fileOperations->renameItem(item, finalName, this,
                                          [this, from](const std::optional<QUrl> &renamed) {
                                              if (renamed)
                                                  m_renames.insert(from, *renamed);
                                              else
                                                  m_renames.remove(from);
                                              forgetShownRenames();
                                              if (renamed)
                                                  selectURLs({*renamed});
                                              if (!isRenaming())
                                                  Q_EMIT renamesFinished();
                                          });
}

bool PaneViewController::isRenaming() const
{
    return std::any_of(m_renames.cbegin(), m_renames.cend(),
                       [](const std::optional<QUrl> &renamed) { return !renamed; });
}

bool PaneViewController::selectsAllRows() const
{
    return m_content != nullptr && m_content->selectsAllRows() && m_renames.isEmpty();
}

QList<FileItem> PaneViewController::itemsForCommands(QList<FileItem> items) const
{
    if (m_renames.isEmpty())
        return items;
    for (FileItem &item : items) {
        const auto renamed = m_renames.constFind(item.url());
        if (renamed == m_renames.cend() || !renamed.value())
            continue;
        item.setUrl(*renamed.value());
        item.name = displayName(fileNameBytes(*renamed.value()));
    }
    return items;
}

void PaneViewController::forgetShownRenames()
{
    if (m_renames.isEmpty())
        return;
    // Once the rows no longer hold the old name, a row of that name is another item.
    // By name first: a URL is made only for a row that may be one of them.
    QSet<QString> names;
    for (auto it = m_renames.cbegin(); it != m_renames.cend(); ++it)
        names.insert(displayName(fileNameBytes(it.key())));
    QSet<QUrl> shown;
    for (const FileItem &row : m_items.all()) {
        if (names.contains(row.name) && m_renames.contains(row.url()))
            shown.insert(row.url());
    }
    for (auto it = m_renames.begin(); it != m_renames.end();) {
        if (it.value() && !shown.contains(it.key()))
            it = m_renames.erase(it);
        else
            ++it;
    }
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
    // The list's open folders show their rows for as long as they are open, so
    // they follow their folder's changes as the pane's own folder does.
    m_subfolders.show(folder.url(), m_services.settings->showHiddenFiles(), m_sortOrder,
                      m_folderSizeJobs->known(), m_viewMode == ViewMode::List);
    return std::nullopt;
}

void PaneViewController::letGoOfFolderChildren(const QUrl &folder) { m_subfolders.letGo(folder); }

void PaneViewController::showFolderChildren(const QUrl &folder,
                                            const QList<FileItem> &children,
                                            bool isListed)
{
    if (m_content != nullptr)
        m_content->showFolderChildren(folder, children);
    if (isListed)
        startNestedFolderSizes(children, folder);
}

bool PaneViewController::changeFolderChildren(const QUrl &folder,
                                              const QList<FileItem> &children,
                                              const RowChanges &changes)
{
    if (m_content == nullptr || !m_content->changeFolderChildren(folder, children, changes))
        return false;
    // Only the rows that came or changed may be folders whose sizes are not known.
    QList<FileItem> touched;
    for (const InsertedRows &run : changes.inserted)
        touched.append(run.items);
    for (const auto &changed : changes.changed)
        touched.append(changed.second);
    if (!touched.isEmpty())
        startNestedFolderSizes(touched, folder);
    return true;
}

std::optional<qint64> PaneViewController::cachedFolderSize(const QUrl &folder) const
{
    const auto found = m_folderSizeJobs->known().constFind(folder);
    if (found == m_folderSizeJobs->known().cend())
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

bool PaneViewController::focusOtherPane()
{
    return m_delegate != nullptr && m_delegate->focusOtherPane(*this);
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
