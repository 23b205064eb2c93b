/*
 * Turns a failure's case and payload into the sentence and advice the user sees, and marks a lost
 * connection by a fixed message instead of a case of its own.
 */
#include "remote/RemoteError.h"

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// `connectionLost` and `isConnectionLost` share this sentence, so rewording it here keeps them in
// step.
QString connectionLostText() { return u"The connection to the server was lost."_s; }

} // namespace

RemoteError RemoteError::connectionLost() { return failed(connectionLostText()); }

bool RemoteError::isConnectionLost() const
{
    // Compares the text, so `failed` given exactly this sentence also counts as a lost connection.
    return m_case == Case::Failed && m_payload == connectionLostText();
}

QString RemoteError::errorText() const
{
    switch (m_case) {
    case Case::Unreachable:
        return u"Couldn\u2019t reach \u201C"_s + m_payload + u"\u201D."_s;
    case Case::HostKeyChanged:
        return u"This server\u2019s identity has changed since you last connected."_s;
    case Case::Failed:
        return m_payload;
    case Case::WrongPassword:
        return u"The server didn\u2019t accept that username, password or key."_s;
    case Case::NotTrusted:
        return u"Not connected: the server wasn\u2019t trusted."_s;
    }
    // Reached only by a value outside the enumerators; without a `default`, compilers can warn
    // about an unhandled new case.
    return QString();
}

std::optional<QString> RemoteError::recoverySuggestion() const
{
    switch (m_case) {
    case Case::Unreachable:
        return u"Check the address and port, and that you\u2019re online."_s;
    case Case::HostKeyChanged:
        return u"It may have been reinstalled, or someone may be pretending to be it. If "
               u"you\u2019re "
               u"sure it\u2019s safe, remove \u201C"_s
               + m_payload + u"\u201D from ~/.ssh/known_hosts and connect again."_s;
    case Case::WrongPassword:
        return u"Check your username and password, or that your SSH key is added to the server."_s;
    // These give no advice: the caller gets `nullopt`, not an empty string.
    case Case::Failed:
    case Case::NotTrusted:
        break;
    }
    return std::nullopt;
}

} // namespace Vorel
