#pragma once

#include "remote/RemoteServer.h"

#include <QLatin1StringView>
#include <QList>
#include <QObject>

namespace Vorel {

class Settings;

namespace SettingsKey {
// The saved servers as compact UTF-8 JSON bytes: an array of objects, one per server.
inline constexpr QLatin1StringView sftpServers{"sftpServers"};
// Where a stored value that cannot be read is kept before a save replaces it.
inline constexpr QLatin1StringView sftpServersUnreadable{"sftpServers.unreadable"};
} // namespace SettingsKey

// The saved servers. The list has no cache: every call reads or writes the whole
// array in the settings. The application owns the one store; its `changed` tells the
// sidebar and the connect dialog to reload. Main thread only.
class ServerStore final : public QObject
{
    Q_OBJECT
public:
    explicit ServerStore(Settings &settings, QObject *parent = nullptr);

    // The saved list in stored order; empty when nothing is stored or the stored value
    // cannot be read as a whole.
    QList<RemoteServer> load() const;
    // Replaces the stored list and emits `changed`, also when nothing changed. A stored
    // value that cannot be read is first kept under "sftpServers.unreadable" (an
    // existing backup stays), so a damaged list is never lost to a save.
    void save(const QList<RemoteServer> &servers);
    // Replaces the first entry with the same id, or with the same address and port, in
    // place; appends when none matches. Then saves.
    void upsert(const RemoteServer &server);
    // Removes every entry with the server's id and saves. The keyring item is the
    // caller's (PasswordKeychain::remove).
    void removeServer(const RemoteServer &server);

Q_SIGNALS:
    void changed();

private:
    Settings &m_settings;
};

// The stored form, for the store and its tests.
QByteArray encodeServers(const QList<RemoteServer> &servers);
// None when the bytes are not such an array, or any element lacks a key, has a value
// of the wrong type, an id that is not a UUID or a kind other than "sftp" and "s3".
std::optional<QList<RemoteServer>> decodeServers(const QByteArray &bytes);

} // namespace Vorel
