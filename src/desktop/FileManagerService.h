#pragma once

#include "platform/Error.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace Vorel {

// The org.freedesktop.FileManager1 object other applications call for "show in
// folder". Each call only emits a signal: the application decides what window shows
// the items. Lives on the main thread.
class FileManagerService final : public QObject
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView serviceName{"org.freedesktop.FileManager1"};
    static constexpr QLatin1StringView objectPath{"/org/freedesktop/FileManager1"};

    explicit FileManagerService(QObject *parent = nullptr);
    ~FileManagerService() override;

    // Exports the object and takes the service name on `bus` (the session bus in the
    // application, a private one in tests). Fails when another program owns the name
    // and will not give it up.
    Result<void> registerOn(QDBusConnection bus);
    // Gives the name back and withdraws the object; also done on destruction.
    void unregister();

    // The items of a call as URLs: file URIs as given, absolute paths as local files;
    // anything else (other schemes, a file URI of another host, relative or unparsable)
    // is dropped.
    static QList<QUrl> urlsFromArguments(const QStringList &uris);

Q_SIGNALS:
    // Open a window on each folder.
    void foldersRequested(const QList<QUrl> &folders, const QString &startupId);
    // Open each item's folder with the item selected.
    void itemsRequested(const QList<QUrl> &items, const QString &startupId);
    // Show the Get Info window of each item.
    void itemPropertiesRequested(const QList<QUrl> &items, const QString &startupId);

private:
    QString m_connectionName;
    bool m_isRegistered = false;
};

} // namespace Vorel
