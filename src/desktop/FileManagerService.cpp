/*
 * Receives other programs' requests to show files and turns each into a signal of the service. An
 * adaptor, made with the service, takes the bus call, has its arguments filtered down to local
 * file URLs and emits the matching signal with them. Registration exports the object and then
 * takes the name; the connection's name is remembered so that both can be withdrawn later.
 */
#include "desktop/FileManagerService.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDir>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The bus-facing side: its slot names and signatures are the interface's own, fixed by
// the other programs that call it.
class FileManagerAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FileManagerAdaptor(FileManagerService *service)
        : QDBusAbstractAdaptor(service)
        , m_service(service)
    {
    }

public Q_SLOTS:
    // Emits even when each URI was dropped, so a receiver must cope with an empty list.
    void ShowFolders(const QStringList &uris, const QString &startupId)
    {
        Q_EMIT m_service->foldersRequested(FileManagerService::urlsFromArguments(uris), startupId);
    }
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_EMIT m_service->itemsRequested(FileManagerService::urlsFromArguments(uris), startupId);
    }
    void ShowItemProperties(const QStringList &uris, const QString &startupId)
    {
        Q_EMIT m_service->itemPropertiesRequested(FileManagerService::urlsFromArguments(uris),
                                                  startupId);
    }

private:
    FileManagerService *m_service;
};

} // namespace

FileManagerService::FileManagerService(QObject *parent)
    : QObject(parent)
{
    new FileManagerAdaptor(this); // owned by this object, as QtDBus requires
}

FileManagerService::~FileManagerService() { unregister(); }

Result<void> FileManagerService::registerOn(QDBusConnection bus)
{
    // A repeated call starts from nothing, so the service is on one bus at most.
    unregister();
    if (!bus.isConnected())
        return Unexpected(makeError(Error::Code::Unsupported,
                                    tr("Other applications can’t ask Vorel to show files "
                                       "because the session bus isn’t available."),
                                    bus.lastError().message()));
    // Exported before the name is taken, so a caller that finds the name finds the object too.
    // Only the adaptors are exported, which keeps the service's own signals and methods off the
    // bus.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors))
        return Unexpected(makeError(Error::Code::Unsupported,
                                    tr("Other applications can’t ask Vorel to show files."),
                                    bus.lastError().message()));
    if (!bus.registerService(serviceName)) {
        // Read before the object is withdrawn, which is another use of the connection.
        const QString detail = bus.lastError().message();
        bus.unregisterObject(objectPath);
        return Unexpected(makeError(Error::Code::FileExists,
                                    tr("Another file manager answers requests to show files."),
                                    detail));
    }
    m_connectionName = bus.name();
    // Set only once both steps have succeeded; a failure above leaves nothing for unregister() to
    // undo.
    m_isRegistered = true;
    return {};
}

void FileManagerService::unregister()
{
    if (!m_isRegistered)
        return;
    QDBusConnection bus(m_connectionName);
    bus.unregisterService(serviceName);
    bus.unregisterObject(objectPath);
    m_isRegistered = false;
}

QList<QUrl> FileManagerService::urlsFromArguments(const QStringList &uris)
{
    QList<QUrl> urls;
    for (const QString &uri : uris) {
        QUrl url;
        if (uri.startsWith(u'/'))
            url = QUrl::fromLocalFile(QDir::cleanPath(uri));
        else
            url = QUrl(uri, QUrl::StrictMode);
        // Only this computer's files: another scheme's URL has no local path, and an
        // empty path stands for Vorel's own working folder further on; a file URL with a
        // host names a share ("//host/x") no caller here means.
        const bool onThisComputer =
            url.host().isEmpty() || url.host().compare(u"localhost"_s, Qt::CaseInsensitive) == 0;
        // The absolute path check drops "file:notes.txt", which is a valid local URL but has the
        // relative path "notes.txt".
        if (url.isValid() && url.isLocalFile() && onThisComputer
            && QDir::isAbsolutePath(url.toLocalFile()))
            urls.append(url);
    }
    return urls;
}

} // namespace Vorel

#include "FileManagerService.moc"
