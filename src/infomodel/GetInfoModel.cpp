/*
 * Gathers what is shown about one item in a worker pass and hands it to the view through one
 * changed() signal. A load fills a Snapshot on the metadata lane; apply() copies it into the
 * members, then starts the slower parts, media rows and a folder's size, which report later
 * through callbacks. Lock, tag, permission and default-application changes run on the mutation
 * lane and return through finishChange(), which records a failure text and, except for
 * permissions, loads again. Jobs work on copies of the path, URL and arguments and leave the
 * members to the callbacks.
 */
#include "infomodel/GetInfoModel.h"

#include "desktop/Applications.h"
#include "infomodel/Fingerprint.h"
#include "infomodel/ItemFacts.h"
#include "model/ByteCountFormatter.h"
#include "model/FileItem.h"
#include "model/FolderSizeCalculator.h"
#include "model/TextFormatters.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QLocale>

namespace Vorel {

namespace {

// The item's own path: "a/./b" and "a/b/" name the same item, and a trailing
// slash would make the kernel follow a final link.
QByteArray itemPath(const QUrl &url)
{
    const QByteArray path = localPathBytes(url);
    // Empty stays empty: readPermissions, isItemLocked and allocatedSize test for it and answer
    // without a system call.
    return path.isEmpty() ? path : cleanLocalPath(path);
}

// Filled by position, so the order must follow the fields of OpenWithApp, which are all strings.
OpenWithApp appOf(const DesktopEntry &entry) { return {entry.id, entry.name, entry.icon}; }

} // namespace

// The result of one load, built whole on the worker and then moved to the model, so the getters
// never see a half-finished load. The other fields mean something only when `item` holds a value.
struct GetInfoModel::Snapshot
{
    Result<FileItem> item = Unexpected(Error{});
    QList<PermissionRow> permissions;
    bool canEditPermissions = false;
    bool isLocked = false;
    // Set only for an item that has a size of its own; `resolvedPath` is filled in the other case.
    std::optional<qint64> allocated;
    QStringList whereFrom;
    std::optional<QDateTime> lastOpened;
    QByteArray resolvedPath; // a folder's path with its links resolved, for its size
    QList<OpenWithApp> applications;
    std::optional<OpenWithApp> defaultApplication;
};

// m_url keeps the address as given, for url() and openWith(); reads and the other changes use the
// cleaned m_path. The size line gets its text before the load because a folder without a size
// service receives no other.
GetInfoModel::GetInfoModel(const QUrl &url, Services services, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_path(itemPath(url))
    , m_services(std::move(services))
    , m_sizeText(tr("Calculating…"))
{
    loadInfo();
}

GetInfoModel::~GetInfoModel()
{
    // Nobody will see the fingerprint any more: let the worker stop at its next chunk.
    m_hashRequest.cancel();
}

// computeChecksum() stores this text in place of a digest, so a view can recognise a failure by
// comparing with it.
QString GetInfoModel::checksumFailureText() { return tr("Could not read the file"); }

// Changes the text held here and nothing on disk; the next successful load puts the item's display
// name back.
void GetInfoModel::setName(const QString &name)
{
    // Without this test a view that writes the name back while handling changed() would loop.
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void GetInfoModel::clearErrorMessage()
{
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    Q_EMIT changed();
}

void GetInfoModel::loadInfo()
{
    // Built from the cleaned path and not from m_url, so that reads by URL and reads by path name
    // the same item.
    const QUrl url = urlFromLocalPath(m_path);
    const QByteArray path = m_path;
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url, path](const IoExecutor::Token &) {
            Snapshot s;
            s.item = readFileItem(url);
            // The remaining fields keep their defaults; apply() looks at nothing but the error.
            if (!s.item)
                return s;
            // The kind shown is the content's where the name leaves it open.
            decideTypeByContent(*s.item);
            s.permissions = readPermissions(path);
            s.canEditPermissions = Vorel::canEditPermissions(path);
            s.isLocked = isItemLocked(path);
            s.whereFrom = whereFroms(path);
            s.lastOpened = lastOpenedDate(url.toEncoded());
            if (s.item->size)
                s.allocated = allocatedSize(path);
            else
                s.resolvedPath = canonicalLocalPath(path);
            if (!s.item->isFolder && !s.item->isPackage) {
                // Created, used and destroyed within this job, so the object is not shared between
                // threads.
                const std::unique_ptr<Applications> apps = Applications::create();
                for (const DesktopEntry &entry : apps->applicationsForFile(url))
                    s.applications.append(appOf(entry));
                if (std::optional<DesktopEntry> entry = apps->defaultApplicationForFile(url))
                    s.defaultApplication = appOf(*entry);
            }
            return s;
        },
        [this](Snapshot snapshot) { apply(std::move(snapshot)); });
}

void GetInfoModel::apply(Snapshot snapshot)
{
    if (!snapshot.item) {
        // Gone or unreadable since it was shown: keep what is shown. Never shown (asked
        // for a path that is not there): an empty window would say nothing, so the
        // reason is told.
        if (!m_item && !snapshot.item.error().message.isEmpty()) {
            m_errorMessage = snapshot.item.error().message;
            Q_EMIT changed();
        }
        return;
    }
    // Set first: the name, the media rows and loadSize() below all read m_item.
    m_item = *snapshot.item;
    m_name = m_item->displayName();
    m_permissions = snapshot.permissions;
    m_canEditPermissions = snapshot.canEditPermissions;
    m_isLocked = snapshot.isLocked;
    m_whereFrom = snapshot.whereFrom;
    m_lastOpened = snapshot.lastOpened;
    m_applications = snapshot.applications;
    m_defaultApplication = snapshot.defaultApplication;
    // Rows from an earlier load stay until the provider delivers new ones, which then need a
    // changed() of their own.
    if (m_services.mediaRows) {
        m_services.mediaRows(*m_item, this, [this](MediaRows rows) {
            m_mediaRows = std::move(rows);
            Q_EMIT changed();
        });
    }
    // Runs before the signal so that a file's size text, which is ready at once, goes out with it.
    loadSize(snapshot);
    Q_EMIT changed();
}

// A size known from the item is written out at once: 5000 bytes held in 16 blocks gives the 5000
// in both forms, then 8192 bytes formatted as the space on disk. Otherwise a scan is started, and
// its signals rewrite the line.
void GetInfoModel::loadSize(const Snapshot &snapshot)
{
    const ByteCountFormatter &bytes = byteCountFormatter();
    if (m_item->size) {
        const qint64 size = *m_item->size;
        QString text = tr("%1 (%2 bytes)").arg(bytes.format(size), QLocale().toString(size));
        if (snapshot.allocated)
            text += tr(", %1 on disk").arg(bytes.format(*snapshot.allocated));
        m_sizeText = text;
        return;
    }
    // A reload keeps the line as it was until the first progress report.
    cancelSize();
    // Without a size service or a resolved path the line keeps its present text.
    if (!m_services.folderSizes || snapshot.resolvedPath.isEmpty())
        return;
    // Held by the model while the scan runs; isSizing() reports whether this pointer is set.
    m_sizeRequest = m_services.folderSizes->calculateSize(urlFromLocalPath(snapshot.resolvedPath));
    FolderSizeRequest *request = m_sizeRequest.get();
    connect(request, &FolderSizeRequest::progressed, this,
            [this](const FolderScanner::Result &partial) {
                m_sizeText = tr("Calculating… %1").arg(byteCountFormatter().format(partial.total));
                Q_EMIT changed();
            });
    connect(request, &FolderSizeRequest::finished, this,
            [this](const FolderScanner::Result &result) {
                m_sizeText = folderSizeText(result.total, result.logicalTotal, result.itemCount);
                // The request is still emitting this signal, so it must not be destroyed here.
                // release() empties the pointer, making isSizing() false before changed() goes
                // out, and deleteLater() frees the object from the event loop.
                m_sizeRequest.release()->deleteLater();
                Q_EMIT changed();
            });
    connect(request, &FolderSizeRequest::failed, this, [this](const Error &) {
        // A failed scan shows in the size line alone; the error text is left as it is.
        m_sizeText = QStringLiteral("--");
        m_sizeRequest.release()->deleteLater();
        Q_EMIT changed();
    });
}

// Does nothing when no scan is held. The size text stays and no signal is emitted, but isSizing()
// is false on return.
void GetInfoModel::cancelSize()
{
    if (!m_sizeRequest)
        return;
    m_sizeRequest->cancel();
    m_sizeRequest.release()->deleteLater();
}

// Success does not clear an earlier error text; that is left to clearErrorMessage(). A reload
// follows a failed change too, so the controls return to the state on disk. The load is queued, so
// the signal here carries the error and a later one the new facts.
void GetInfoModel::finishChange(const std::optional<QString> &error, bool reload)
{
    if (error)
        m_errorMessage = *error;
    if (reload)
        loadInfo();
    Q_EMIT changed();
}

// m_isLocked is not touched here: it changes when the reload has read the attribute back, so a
// refused lock is not shown as done.
void GetInfoModel::setLocked(bool locked)
{
    const QByteArray path = m_path;
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [path, locked](const IoExecutor::Token &) -> std::optional<QString> {
            if (Result<void> done = setItemLocked(path, locked); !done)
                return done.error().message;
            return std::nullopt;
        },
        [this](std::optional<QString> error) { finishChange(error, true); });
}

void GetInfoModel::setTags(const QStringList &tags)
{
    const QByteArray path = m_path;
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [path, tags](const IoExecutor::Token &) -> std::optional<QString> {
            if (Result<void> done = writeTagNames(path, tags); !done)
                return done.error().message;
            return std::nullopt;
        },
        [this](std::optional<QString> error) { finishChange(error, true); });
}

void GetInfoModel::setPermission(PermissionRow::Access access, int rowId)
{
    const QByteArray path = m_path;
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [path, access, rowId](const IoExecutor::Token &) {
            std::optional<QString> error;
            if (Result<void> done = writePermission(access, rowId, path); !done)
                error = done.error().message;
            // Read back in the same job, whether or not the write succeeded, so the rows show the
            // mode now on disk.
            return std::make_pair(error, readPermissions(path));
        },
        [this](std::pair<std::optional<QString>, QList<PermissionRow>> result) {
            m_permissions = result.second;
            // No reload: the rows are already fresh, and a reload would start a folder's size scan
            // again.
            finishChange(result.first, false);
        });
}

void GetInfoModel::openWith(const QString &desktopId)
{
    const QUrl url = m_url;
    // Posted without a callback, and the job holds nothing of the model. An id that matches no
    // application does nothing.
    IoExecutor::shared().post(IoExecutor::Lane::Mutation, [url, desktopId] {
        const std::unique_ptr<Applications> apps = Applications::create();
        if (std::optional<DesktopEntry> entry = apps->application(desktopId))
            (void)apps->launch(*entry, {url});
    });
}

void GetInfoModel::changeAll(const QString &desktopId)
{
    // The default belongs to a content type, so without a loaded item or a known type there is
    // nothing to set.
    if (!m_item || !m_item->contentType())
        return;
    const QString type = *m_item->contentType();
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [type, desktopId](const IoExecutor::Token &) -> std::optional<QString> {
            if (Result<void> done = Applications::create()->setDefaultApplication(type, desktopId);
                !done)
                return done.error().message;
            return std::nullopt;
        },
        [this](std::optional<QString> error) { finishChange(error, true); });
}

void GetInfoModel::computeChecksum()
{
    if (!m_item || m_item->isFolder || m_isHashing)
        return;
    // Set before the job starts, so a second call is turned away until the callback clears it.
    m_isHashing = true;
    Q_EMIT changed();
    const QByteArray path = m_path;
    // Kept so that the destructor can cancel it; the worker watches the token's flag while it
    // hashes.
    m_hashRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [path](const IoExecutor::Token &token) { return sha256Hex(path, &token.cancelled); },
        [this](std::optional<QString> digest) {
            m_checksum = digest.value_or(checksumFailureText());
            m_isHashing = false;
            m_hashRequest = {};
            Q_EMIT changed();
        });
}

} // namespace Vorel
