#pragma once

#include "desktop/Keyring.h"
#include "platform/SerialQueue.h"
#include "remote/RemoteServer.h"

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

namespace Vorel {

class ServerStore;

// The secrets of saved servers (SFTP passwords, S3 secret keys) in the desktop keyring:
// one item per host, port, user and kind, shared by every saved server that agrees on
// these four. Secrets are never kept anywhere else: without a keyring that answers and
// unlocks, nothing is stored and nothing reads back.
//
// The keyring is a D-Bus service that may wait on an unlock prompt, so every call runs
// on the keychain's own worker thread, in the order the calls were made (a read after a
// save sees the saved secret). Main-thread callers continue with QFuture::then; a
// caller already on a worker may wait for the result.
class PasswordKeychain final
{
public:
    explicit PasswordKeychain(std::shared_ptr<Keyring> keyring = Keyring::makeDefault());
    ~PasswordKeychain(); // waits for the calls already made
    PasswordKeychain(const PasswordKeychain &) = delete;
    PasswordKeychain &operator=(const PasswordKeychain &) = delete;

    // The item's key: host, port, user, and "ssh" for SFTP or "https" for S3.
    static KeyringQuery baseQuery(const RemoteServer &server);
    // "<displayName> (Vorel)": given when the item is created, kept after that.
    static QString itemLabel(const RemoteServer &server);

    // The stored secret; none when there is no item, it stays locked, the keyring
    // cannot be reached, or the bytes are not valid UTF-8. An empty secret reads as "".
    QFuture<std::optional<QString>> readPassword(const RemoteServer &server);
    // Holds when the keyring holds the secret now; otherwise the keyring's reason, which
    // the caller shows, since a secret that was not kept is asked for again next time.
    QFuture<Result<void>> savePassword(const QString &secret, const RemoteServer &server);
    // The one Remove of the connect dialog and the sidebar: removes every saved entry
    // with the server's id from `store` now (which announces the change), then deletes
    // the keyring item, unless a server left in the store still shares it. True when
    // the item is gone (or there was none); false when it is kept for another saved
    // server or the keyring refused.
    QFuture<bool> remove(const RemoteServer &server, ServerStore &store);

private:
    std::shared_ptr<Keyring> m_keyring;
    // One call at a time: calls reach the keyring in the order they were made.
    SerialQueue m_calls{IoExecutor::Lane::Remote};
};

} // namespace Vorel
