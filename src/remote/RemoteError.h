#pragma once

#include "platform/Error.h"

#include <QString>
#include <optional>
#include <tl/expected.hpp>

namespace Vorel {

// The failures of a remote session with the texts the user sees. The texts are fixed
// and not translated.
class RemoteError final
{
public:
    enum class Case
    {
        Unreachable,    // payload: the host
        HostKeyChanged, // payload: the host
        Failed,         // payload: the message
        WrongPassword,
        NotTrusted,
    };

    static RemoteError unreachable(const QString &host) { return {Case::Unreachable, host}; }
    static RemoteError hostKeyChanged(const QString &host) { return {Case::HostKeyChanged, host}; }
    static RemoteError failed(const QString &message) { return {Case::Failed, message}; }
    static RemoteError wrongPassword() { return {Case::WrongPassword, QString()}; }
    static RemoteError notTrusted() { return {Case::NotTrusted, QString()}; }
    // A failure of our own (a local file, a tool that could not start) reaches the
    // caller as `failed` with its sentence.
    static RemoteError fromError(const Error &error) { return failed(error.message); }
    // The session's connection ended under it (the server went away, the network
    // dropped): nothing more can be asked until it signs in again.
    static RemoteError connectionLost();
    bool isConnectionLost() const;

    Case kind() const { return m_case; }
    // The host or the message; empty for the cases without one.
    QString payload() const { return m_payload; }

    QString errorText() const;
    std::optional<QString> recoverySuggestion() const;

    friend bool operator==(const RemoteError &, const RemoteError &) = default;

private:
    RemoteError(Case kind, const QString &payload)
        : m_case(kind)
        , m_payload(payload)
    {
    }

    Case m_case;
    QString m_payload;
};

template <typename T> using RemoteResult = tl::expected<T, RemoteError>;

using RemoteUnexpected = tl::unexpected<RemoteError>;

} // namespace Vorel
