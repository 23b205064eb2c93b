#pragma once

#include "infomodel/Permissions.h"
#include "model/FileItem.h"
#include "platform/IoExecutor.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Vorel {

class FolderSizeCalculator;
class FolderSizeRequest;

// An application offered under "Open with".
struct OpenWithApp
{
    QString desktopId;
    QString name;
    QString icon;
    friend bool operator==(const OpenWithApp &, const OpenWithApp &) = default;
};

// Everything one Get Info window shows about one local item, and the changes its
// controls ask for. Lives on the main thread; every read of the file system, the
// user database, the hash and every change run on the I/O executor and land here
// queued, so a stalled mount never stalls the window. `changed` follows every
// assignment; the view redraws from the getters.
class GetInfoModel final : public QObject
{
    Q_OBJECT
public:
    using MediaRows = QList<std::pair<QString, QString>>;
    // Hands the media rows of an item to `done` on the main thread, later.
    using MediaRowsProvider = std::function<void(
        const FileItem &, QObject *context, std::function<void(MediaRows)> done)>;

    struct Services
    {
        FolderSizeCalculator *folderSizes = nullptr; // none: a folder's size stays "Calculating…"
        MediaRowsProvider mediaRows;                 // none: no media rows
    };

    // Starts loading at once.
    GetInfoModel(const QUrl &url, Services services, QObject *parent = nullptr);
    ~GetInfoModel() override;

    QUrl url() const { return m_url; }
    const std::optional<FileItem> &item() const { return m_item; }
    QString sizeText() const { return m_sizeText; }
    const MediaRows &mediaRows() const { return m_mediaRows; }
    QStringList whereFrom() const { return m_whereFrom; }
    std::optional<QDateTime> lastOpened() const { return m_lastOpened; }
    const QList<PermissionRow> &permissions() const { return m_permissions; }
    std::optional<QString> checksum() const { return m_checksum; }
    bool isHashing() const { return m_isHashing; }
    QString name() const { return m_name; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // As last read from the system: the loads read them with everything else.
    bool isLocked() const { return m_isLocked; }
    bool canEditPermissions() const { return m_canEditPermissions; }
    const QList<OpenWithApp> &applications() const { return m_applications; }
    const std::optional<OpenWithApp> &defaultApplication() const { return m_defaultApplication; }
    // Whether a folder-size scan is running for this model.
    bool isSizing() const { return bool(m_sizeRequest); }

    void setName(const QString &name);
    void clearErrorMessage();

    // Reads the item and everything derived from it again. A failed read leaves
    // what was shown; at the first load it leaves the model empty, with the reason
    // ("The item “x” couldn’t be found.") as its error text.
    void loadInfo();
    void setLocked(bool locked);
    void setTags(const QStringList &tags);
    void setPermission(PermissionRow::Access access, int rowId);
    // Opens the item once in that application; failures are not reported.
    void openWith(const QString &desktopId);
    // Makes that application the default for the item's type in the user's mimeapps.list.
    void changeAll(const QString &desktopId);
    // Hashes the file off the main thread into `checksum`; nothing for a folder,
    // without an item, or while a hash runs.
    void computeChecksum();
    // Stops the folder-size scan; its final text is never assigned.
    void cancelSize();

    static QString checksumFailureText();

Q_SIGNALS:
    void changed();

private:
    struct Snapshot;
    void apply(Snapshot snapshot);
    void loadSize(const Snapshot &snapshot);
    void finishChange(const std::optional<QString> &error, bool reload);

    QUrl m_url;
    QByteArray m_path;
    Services m_services;
    std::optional<FileItem> m_item;
    QString m_sizeText;
    MediaRows m_mediaRows;
    QStringList m_whereFrom;
    std::optional<QDateTime> m_lastOpened;
    QList<PermissionRow> m_permissions;
    std::optional<QString> m_checksum;
    bool m_isHashing = false;
    QString m_name;
    std::optional<QString> m_errorMessage;
    bool m_isLocked = false;
    bool m_canEditPermissions = false;
    QList<OpenWithApp> m_applications;
    std::optional<OpenWithApp> m_defaultApplication;
    std::unique_ptr<FolderSizeRequest> m_sizeRequest;
    IoExecutor::Request m_hashRequest;
};

} // namespace Vorel
