#pragma once

#include "desktop/Keyring.h"

namespace Vorel {

// The keyring over the freedesktop Secret Service (libsecret's synchronous calls, each
// on its own private main context, so any worker thread may make them).
class SecretServiceKeyring final : public Keyring
{
public:
    // The item schema; matched by name, so items of other programs never match.
    static constexpr const char *schemaName = "app.vorel.Vorel.Server";

    Result<std::optional<QByteArray>> readSecret(const KeyringQuery &query) override;
    Result<void> storeSecret(const KeyringQuery &query,
                             const QByteArray &secret,
                             const QString &labelForNewItem) override;
    Result<void> removeSecret(const KeyringQuery &query) override;
};

} // namespace Vorel
