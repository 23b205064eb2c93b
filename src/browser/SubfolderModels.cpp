#include "browser/SubfolderModels.h"

#include "model/FolderArrangement.h"
#include "model/FolderModel.h"
#include "platform/LocalPath.h"

#include <QObject>
#include <QScopeGuard>
#include <QTimer>

namespace Vorel {

namespace {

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

// One sub-folder on show, attached to its folder's arrangement in the pane's order.
class SubfolderModels::Subfolder final : public ArrangementObserver
{
public:
    Subfolder(SubfolderModels &owner, const QUrl &folder, bool showHidden, const FileSortOrder &order)
        : m_owner(owner)
        , m_folder(folder)
        , m_path(cleanPath(folder))
        , m_showHidden(showHidden)
    {
        m_arrangement = FolderArrangement::attach(folder, showHidden, {order, QString()}, *this,
                                                  nullptr);
    }
    ~Subfolder() { FolderArrangement::detach(m_arrangement, *this); }

    QUrl folder() const { return m_folder; }
    const QByteArray &path() const { return m_path; }
    bool showsHidden() const { return m_showHidden; }
    FolderModel *model() const { return m_arrangement->model(); }
    FolderArrangement *arrangement() const { return m_arrangement; }
    bool isAwaited() const { return m_isAwaited; }
    // Whether its rows are being handed over: the view taking them may open the
    // next column meanwhile, which must not let go of this one under its feet.
    bool isDelivering() const { return m_isDelivering; }
    bool isFollowed() const { return m_isFollowed; }
    bool isLetGo() const { return m_isLetGo; }
    void markLetGo() { m_isLetGo = true; }

    void show(const FileSortOrder &order, const FolderSizes &sizes, bool isFollowed)
    {
        m_sizes = sizes;
        m_isAwaited = true;
        m_isLetGo = false;
        ++m_generation;
        FolderModel *model = m_arrangement->model();
        // Asked again (a reload, a folder opened once more): read afresh, unless
        // the watch kept the listing current all along.
        const bool isAskedAgain = std::exchange(m_wasShown, true);
        const bool wasCurrent = m_isFollowed && isFollowed && model->isWatching();
        m_isFollowed = isFollowed;
        // Another order is another arrangement, which a view showing the folder in
        // that order shares.
        if (!(m_arrangement->key().order == order))
            m_arrangement = FolderArrangement::attach(m_folder, m_showHidden, {order, QString()},
                                                      *this, m_arrangement);
        // Orders by size are sorted again with the sizes known now, as each time
        // the folder is shown.
        if (order.key == SortKey::Size)
            m_arrangement->forgetOrder();
        if (model->isLoading())
            return;
        if (!model->hasListing() || (isAskedAgain && !wasCurrent)) {
            model->load(order, sizes);
            return;
        }
        // Listed already for another view: handed over once the caller is done, as
        // a listing would be.
        QTimer::singleShot(0, m_guard.get(), [this, generation = m_generation] {
            if (generation != m_generation || !m_isAwaited)
                return;
            // Rows another view arranged already are handed over as they are; others
            // once they are arranged (rowsArranged).
            if (m_arrangement->isPresented())
                handWhole();
            else if (!m_arrangement->isArranging())
                m_arrangement->arrange();
        });
    }

private:
    // Whether the rows handed over are to follow the folder's changes now.
    bool isFollowedNow() const { return m_hasDelivered && !m_isLetGo; }

    // ArrangementObserver
    bool showsFolderListing() const override { return true; }
    const FolderSizes &knownFolderSizes() const override { return m_sizes; }
    void rowsArranged(FolderArrangement &arrangement) override
    {
        // A new listing (the watch lost track, another view asked) or order: the
        // rows as they are now.
        if (&arrangement == m_arrangement && (m_isAwaited || isFollowedNow()))
            handWhole();
    }
    void rowsChanged(FolderArrangement &arrangement, const RowChanges &changes) override
    {
        if (&arrangement != m_arrangement || !(m_isAwaited || isFollowedNow()))
            return;
        // The view shows the rows the steps start from: it takes them on its own rows.
        if (!m_isAwaited && m_shownRevision == changes.from) {
            m_shownRevision = changes.to;
            const QList<FileItem> rows = arrangement.visible();
            m_isDelivering = true;
            const auto delivered = qScopeGuard([this] { m_isDelivering = false; });
            if (m_owner.m_rowsChanged(m_folder, rows, changes))
                return;
        }
        handWhole();
    }
    void listingArranged(FolderArrangement &) override {}
    void entriesArranged(FolderArrangement &, const ReadEntries &) override {}

    void hand(const QList<FileItem> &items, bool isListed)
    {
        m_isDelivering = true;
        const auto delivered = qScopeGuard([this] { m_isDelivering = false; });
        m_owner.m_rowsArrived(m_folder, items, isListed);
    }

    void handWhole()
    {
        m_isAwaited = false;
        m_hasDelivered = true;
        m_shownRevision = m_arrangement->rowsRevision();
        const FolderModel *model = m_arrangement->model();
        if (model == nullptr || model->listingError()) {
            hand({}, false);
            return;
        }
        const QList<FileItem> rows = m_arrangement->visible();
        hand(rows, true);
    }

    SubfolderModels &m_owner;
    QUrl m_folder;
    QByteArray m_path;
    bool m_showHidden;
    FolderArrangement *m_arrangement = nullptr;
    FolderSizes m_sizes;
    // The revision of the arrangement's rows handed over last.
    quint64 m_shownRevision = 0;
    bool m_isAwaited = false;
    bool m_isDelivering = false;
    bool m_wasShown = false;
    bool m_isFollowed = false;
    bool m_hasDelivered = false;
    bool m_isLetGo = false;
    // The context of its timers, which go with it.
    std::unique_ptr<QObject> m_guard = std::make_unique<QObject>();
    quint64 m_generation = 0;
};

SubfolderModels::SubfolderModels(RowsArrived rowsArrived, RowsChanged rowsChanged)
    : m_rowsArrived(std::move(rowsArrived))
    , m_rowsChanged(std::move(rowsChanged))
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
        if (held->path() == cleanPath(folder) && held->showsHidden() == showHidden)
            shown = held.get();
        else if (held->isFollowed())
            ++followed;
    }
    if (followed >= followedLimit)
        isFollowed = false;
    if (shown == nullptr) {
        m_folders.push_back(std::make_unique<Subfolder>(*this, folder, showHidden, order));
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

FolderArrangement *SubfolderModels::arrangementOf(const QUrl &folder) const
{
    const QByteArray path = cleanPath(folder);
    for (const auto &held : m_folders) {
        if (held->path() == path)
            return held->arrangement();
    }
    return nullptr;
}

FolderModel *SubfolderModels::modelOf(const QUrl &folder) const
{
    const FolderArrangement *arrangement = arrangementOf(folder);
    return arrangement != nullptr ? arrangement->model() : nullptr;
}

} // namespace Vorel
