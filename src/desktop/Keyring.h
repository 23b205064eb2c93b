#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace Vorel {

// What identifies a server's secret in the keyring: Vorel's own item schema with these
// four attributes, so nothing here ever reads, changes or deletes another
// application's items.
struct KeyringQuery
{
    QString server;
    qint64 port = 0;
    QString user;
    QString protocol; // "ssh" or "https"

    friend bool operator==(const KeyringQuery &, const KeyringQuery &) = default;
};

// The desktop keyring. Every call is a D-Bus round trip that may wait on an unlock
// prompt: never call one on the main thread. Secrets go over the bus encrypted where
// the service allows; nothing here writes them anywhere else, and without a keyring
// that answers and unlocks, nothing is stored at all.
class Keyring
{
public:
    virtual ~Keyring() = default;

    // The stored bytes, or none when no item matches (or it stays locked).
    virtual Result<std::optional<QByteArray>> readSecret(const KeyringQuery &query) = 0;
    // Gives the matching item the new secret and leaves its label alone; without one,
    // creates an item in the default collection labelled `labelForNewItem`.
    virtual Result<void> storeSecret(const KeyringQuery &query,
                                     const QByteArray &secret,
                                     const QString &labelForNewItem) = 0;
    // Deletes every item of ours that matches; none matching is success.
    virtual Result<void> removeSecret(const KeyringQuery &query) = 0;

    // The Secret Service on the session bus.
    static std::shared_ptr<Keyring> makeDefault();
};

} // namespace Vorel
