#include "browser/SubfolderModels.h"

#include "model/FolderModel.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"

#include <QObject>
#include <QScopeGuard>
#include <QTimer>

namespace Vorel {

namespace {

// Above this many items a listing in another order is sorted in the background.
constexpr qsizetype synchronousSortLimit = 10000;

// Each followed folder holds a watch, of which the user's whole session has a few
// thousand: past this many open folders in one pane, more are shown as read.
constexpr qsizetype followedLimit = 256;

QByteArray cleanPath(const QUrl &url) { return standardizedLocalPath(url); }

// Whether `folder` is `deepest` or a folder above it.
bool isOnPathTo(const QByteArray &folder, const QByteArray &deepest)
{
    if (folder.isEmpty() || deepest.isEmpty())
        return false;
    if (folder == deepest || folder == "/")
        return true;
    return deepest.startsWith(folder) && deepest.at(folder.size()) == '/';
}

} // namespace

// One sub-folder on show, attached to its folder's shared model.
class SubfolderModels::Subfolder final : public FolderModelObserver
{
public:
    Subfolder(SubfolderModels &owner, const QUrl &folder, bool showHidden)
        : m_owner(owner)
        , m_folder(folder)
        , m_path(cleanPath(folder))
        , m_model(FolderModel::attach(folder, showHidden, *this))
    {
        // Changes the watch brought were merged into the folder's listing.
        QObject::connect(m_model, &FolderModel::entriesMerged, m_guard.get(), [this] {
            if (isFollowedNow())
                deliver();
        });
    }
    ~Subfolder()
    {
        m_sortRequest.cancel();
        FolderModel::detach(m_model, *this);
    }

    QUrl folder() const { return m_folder; }
    const QByteArray &path() const { return m_path; }
    FolderModel *model() const { return m_model; }
    bool isAwaited() const { return m_isAwaited; }
    // Whether its rows are being handed over: the view taking them may open the
    // next column meanwhile, which must not let go of this one under its feet.
    bool isDelivering() const { return m_isDelivering; }
    bool isFollowed() const { return m_isFollowed; }
    bool isLetGo() const { return m_isLetGo; }
    void markLetGo() { m_isLetGo = true; }

    void show(const FileSortOrder &order, const FolderSizes &sizes, bool isFollowed)
    {
        m_order = order;
        m_sizes = sizes;
        m_isAwaited = true;
        m_isLetGo = false;
        ++m_generation;
        // Asked again (a reload, a folder opened once more): read afresh, unless
        // the watch kept the listing current all along.
        const bool isAskedAgain = std::exchange(m_wasShown, true);
        const bool wasCurrent = m_isFollowed && isFollowed && m_model->isWatching();
        m_isFollowed = isFollowed;
        if (m_model->isLoading())
            return;
        if (!m_model->hasListing() || (isAskedAgain && !wasCurrent)) {
            m_model->load(order, sizes);
            return;
        }
        // Listed already for another view: handed over once the caller is done, as
        // a listing would be.
        QTimer::singleShot(0, m_guard.get(), [this, generation = m_generation] {
            if (generation == m_generation && m_isAwaited)
                deliver();
        });
    }

private:
    bool showsFolderListing() const override { return true; }
    // Whether the rows handed over are to follow the folder's changes now.
    bool isFollowedNow() const { return m_isFollowed && m_hasDelivered && !m_isLetGo; }

    void folderListed(FolderModel &) override
    {
        // Listed again (the watch lost track, another view asked): the rows as they
        // are now.
        if (m_isAwaited || isFollowedNow())
            deliver();
    }
    void entriesRead(const MergedEntries &) override {}

    void hand(const QList<FileItem> &items, bool isListed)
    {
        m_isDelivering = true;
        const auto delivered = qScopeGuard([this] { m_isDelivering = false; });
        m_owner.m_rowsArrived(m_folder, items, isListed);
    }

    void deliver()
    {
        m_isAwaited = false;
        m_hasDelivered = true;
        if (m_model->listingError()) {
            hand({}, false);
            return;
        }
        // A view of the folder may have it in this order already.
        const std::optional<QList<FileItem>> shared = m_model->itemsIn(m_order);
        QList<FileItem> items = shared.value_or(m_model->items());
        if (shared || items.size() <= synchronousSortLimit) {
            if (!shared)
                sortItems(items, m_order, m_sizes);
            hand(items, true);
            return;
        }
        // Sorting 100,000 records in another order takes longer than a frame.
        m_sortRequest.cancel();
        m_sortRequest = IoExecutor::shared().run(
            IoExecutor::Lane::Listing, m_guard.get(),
            [items = std::move(items), order = m_order,
             sizes = m_sizes](const IoExecutor::Token &) mutable {
                sortItems(items, order, sizes);
                return std::move(items);
            },
            [this, generation = m_generation](QList<FileItem> sorted) {
                if (generation == m_generation)
                    hand(sorted, true);
            });
    }

    SubfolderModels &m_owner;
    QUrl m_folder;
    QByteArray m_path;
    FolderModel *m_model;
    FileSortOrder m_order;
    FolderSizes m_sizes;
    bool m_isAwaited = false;
    bool m_isDelivering = false;
    bool m_wasShown = false;
    bool m_isFollowed = false;
    bool m_hasDelivered = false;
    bool m_isLetGo = false;
    // The context of its timers and background sorts, which go with it.
    std::unique_ptr<QObject> m_guard = std::make_unique<QObject>();
    quint64 m_generation = 0;
    IoExecutor::Request m_sortRequest;
};

SubfolderModels::SubfolderModels(RowsArrived rowsArrived)
    : m_rowsArrived(std::move(rowsArrived))
    , m_guard(std::make_unique<QObject>())
{
}

SubfolderModels::~SubfolderModels() = default;

void SubfolderModels::show(const QUrl &folder,
                           bool showHidden,
                           const FileSortOrder &order,
                           const FolderSizes &sizes,
                           bool isFollowed)
{
    letGoOffPath(folder);
    Subfolder *shown = nullptr;
    qsizetype followed = 0;
    for (const auto &held : m_folders) {
        if (held->path() == cleanPath(folder) && held->model()->showsHidden() == showHidden)
            shown = held.get();
        else if (held->isFollowed())
            ++followed;
    }
    if (followed >= followedLimit)
        isFollowed = false;
    if (shown == nullptr) {
        m_folders.push_back(std::make_unique<Subfolder>(*this, folder, showHidden));
        shown = m_folders.back().get();
    }
    shown->show(order, sizes, isFollowed);
}

void SubfolderModels::letGo(const QUrl &folder)
{
    const QByteArray path = cleanPath(folder);
    bool isDeferred = false;
    std::erase_if(m_folders, [&path, &isDeferred](const std::unique_ptr<Subfolder> &held) {
        if (!held->isFollowed() || held->path() != path)
            return false;
        // The view let go while taking its rows: dropped once that is done.
        if (held->isDelivering()) {
            held->markLetGo();
            isDeferred = true;
            return false;
        }
        return true;
    });
    if (isDeferred)
        QTimer::singleShot(0, m_guard.get(), [this] { dropLetGo(); });
}

void SubfolderModels::dropLetGo()
{
    std::erase_if(m_folders, [](const std::unique_ptr<Subfolder> &held) {
        return held->isLetGo() && !held->isDelivering();
    });
}

void SubfolderModels::letGoOffPath(const QUrl &folder)
{
    // A column right of the one now opened is gone; an expanded folder's rows went
    // out already. One whose rows are still awaited stays till they arrive.
    const QByteArray deepest = cleanPath(folder);
    std::erase_if(m_folders, [&deepest](const std::unique_ptr<Subfolder> &held) {
        return !held->isFollowed() && !held->isAwaited() && !held->isDelivering()
               && !isOnPathTo(held->path(), deepest);
    });
}

void SubfolderModels::clear() { m_folders.clear(); }

FolderModel *SubfolderModels::modelOf(const QUrl &folder) const
{
    const QByteArray path = cleanPath(folder);
    for (const auto &held : m_folders) {
        if (held->path() == path)
            return held->model();
    }
    return nullptr;
}

} // namespace Vorel
