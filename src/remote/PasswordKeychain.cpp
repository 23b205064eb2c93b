/*
 * Stores, reads and removes server secrets in the keyring, away from the caller's thread. Each
 * call builds its query from the server at once, then hands m_calls a job that owns copies of the
 * keyring pointer and the query, so a job needs neither the caller's arguments nor the keychain's
 * members. Keyring failures are logged without the secret.
 */
#include "remote/PasswordKeychain.h"

#include "remote/ServerStore.h"

#include <QLoggingCategory>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

Q_LOGGING_CATEGORY(keychainLog, "vorel.keychain")

// Strict: a stored value that is not UTF-8 reads as nothing, not as replacement text.
std::optional<QString> decodeStrictly(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on this assignment, so hasError() has an answer only after it.
    // Stateless makes a sequence cut off at the end an error too.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The failure's own words only, never the secret.
void logFailure(const char *what, const Error &error)
{
    qCWarning(keychainLog).noquote() << what << error.message << error.detail;
}

} // namespace

PasswordKeychain::PasswordKeychain(std::shared_ptr<Keyring> keyring)
    : m_keyring(std::move(keyring))
{
}

// Calls still queued keep the keyring alive and still reach it, in order.
PasswordKeychain::~PasswordKeychain() = default;

KeyringQuery PasswordKeychain::baseQuery(const RemoteServer &server)
{
    // The display name is no part of the key, so two entries that differ only in it share one
    // item.
    return KeyringQuery{
        server.host,
        server.port,
        server.user,
        server.kind == RemoteServer::Kind::S3 ? u"https"_s : u"ssh"_s,
    };
}

QString PasswordKeychain::itemLabel(const RemoteServer &server)
{
    return server.displayName() + u" (Vorel)"_s;
}

QFuture<std::optional<QString>> PasswordKeychain::readPassword(const RemoteServer &server)
{
    return m_calls.future(
        [keyring = m_keyring, query = baseQuery(server)](const IoExecutor::Token &) {
            auto stored = keyring->readSecret(query);
            if (!stored) {
                logFailure("reading a server secret failed:", stored.error());
                return std::optional<QString>();
            }
            // The keyring answered but holds no secret for the query; that is no failure, so
            // nothing is logged.
            if (!*stored)
                return std::optional<QString>();
            return decodeStrictly(**stored);
        });
}

QFuture<Result<void>> PasswordKeychain::savePassword(const QString &secret,
                                                     const RemoteServer &server)
{
    return m_calls.future([keyring = m_keyring, query = baseQuery(server), bytes = secret.toUtf8(),
                           label = itemLabel(server)](const IoExecutor::Token &) {
        auto stored = keyring->storeSecret(query, bytes, label);
        if (!stored)
            logFailure("storing a server secret failed:", stored.error());
        return stored;
    });
}

QFuture<bool> PasswordKeychain::remove(const RemoteServer &server, ServerStore &store)
{
    // Removed before load(): while still in the store, the entry would match its own query below,
    // and the item would never be deleted.
    store.removeServer(server);
    const KeyringQuery query = baseQuery(server);
    bool shared = false;
    for (const RemoteServer &remaining : store.load())
        shared = shared || baseQuery(remaining) == query;
    // Another saved entry with the same host, port, user and kind uses this very item.
    if (shared)
        return QtFuture::makeReadyFuture(false);
    return m_calls.future([keyring = m_keyring, query](const IoExecutor::Token &) {
        const auto removed = keyring->removeSecret(query);
        if (!removed)
            logFailure("removing a server secret failed:", removed.error());
        return removed.has_value();
    });
}

} // namespace Vorel
