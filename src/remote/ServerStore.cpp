/*
 * Keeps the list of remote servers as a JSON array under one settings key. The store holds no list
 * of its own: each change loads the stored one, alters it and saves it whole, and `save` then
 * emits `changed`. Decoding is all or nothing, so a list with one bad entry loads as empty; `save`
 * therefore sets such a value aside before writing over it.
 */
#include "remote/ServerStore.h"

#include "model/Settings.h"
#include "platform/AsciiText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// A missing key gives an undefined value, so it fails just like a value of the wrong type. An
// empty string is a valid field.
std::optional<QString> stringField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// An integral JSON number within 64 bits; 22.5 or 1e30 is the wrong type.
std::optional<qint64> integerField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // `toInteger` returns the given default when the number isn't integral, so two different
    // defaults expose that: 22 gives 22 twice, while 22.5 gives 0 and 1 and is refused.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

std::optional<QUuid> uuidField(const QJsonObject &object, const QString &key)
{
    // Only the plain 36-character form: QUuid alone would also take braces.
    const auto isPlainForm = [](const QString &text) {
        if (text.size() != 36)
            return false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            // Dashes belong at these four places, which split the text into groups of 8, 4, 4, 4
            // and 12 hex digits.
            const bool isDash = i == 8 || i == 13 || i == 18 || i == 23;
            if (isDash ? c != u'-' : !isAsciiHexDigit(c))
                return false;
        }
        return true;
    };
    const auto text = stringField(object, key);
    if (!text || !isPlainForm(*text))
        return std::nullopt;
    return QUuid::fromString(*text);
}

// Reads one entry strictly: all ten fields must be present with the right type, whatever the kind,
// so an SFTP server needs `bucket` and `region` too, though they may be empty. A new field
// required here would make lists saved earlier unreadable.
std::optional<RemoteServer> decodeServer(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = uuidField(object, u"id"_s);
    const auto kind = stringField(object, u"kind"_s);
    const auto name = stringField(object, u"name"_s);
    const auto host = stringField(object, u"host"_s);
    const auto port = integerField(object, u"port"_s);
    const auto user = stringField(object, u"user"_s);
    const auto path = stringField(object, u"path"_s);
    const QJsonValue usesPassword = object.value(u"usesPassword"_s);
    const auto bucket = stringField(object, u"bucket"_s);
    const auto region = stringField(object, u"region"_s);
    if (!id || !kind || !name || !host || !port || !user || !path || !usesPassword.isBool()
        || !bucket || !region)
        return std::nullopt;

    RemoteServer server;
    // Compared exactly, so "SFTP" in capitals or an unknown kind fails the entry and with it the
    // whole list.
    if (*kind == "sftp"_L1)
        server.kind = RemoteServer::Kind::Sftp;
    else if (*kind == "s3"_L1)
        server.kind = RemoteServer::Kind::S3;
    else
        return std::nullopt;
    server.id = *id;
    server.name = *name;
    server.host = *host;
    server.port = *port;
    server.user = *user;
    server.path = *path;
    server.usesPassword = usesPassword.toBool();
    server.bucket = *bucket;
    server.region = *region;
    return server;
}

// The address and port part of the upsert match.
bool sameAddress(const RemoteServer &a, const RemoteServer &b)
{
    return a.port == b.port && sameText(a.address(), b.address());
}

} // namespace

// Writes each field that `decodeServer` requires, and the id without braces, the only form
// `uuidField` accepts. The two sides have to change together.
QByteArray encodeServers(const QList<RemoteServer> &servers)
{
    QJsonArray array;
    for (const RemoteServer &server : servers) {
        array.append(QJsonObject{
            {u"id"_s, server.id.toString(QUuid::WithoutBraces).toUpper()},
            {u"kind"_s, kindRawValue(server.kind)},
            {u"name"_s, server.name},
            {u"host"_s, server.host},
            {u"port"_s, server.port},
            {u"user"_s, server.user},
            {u"path"_s, server.path},
            {u"usesPassword"_s, server.usesPassword},
            {u"bucket"_s, server.bucket},
            {u"region"_s, server.region},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// An empty array gives an empty list, while nothing at all means the bytes couldn't be read;
// `save` depends on that difference.
std::optional<QList<RemoteServer>> decodeServers(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<RemoteServer> servers;
    for (const QJsonValue &value : document.array()) {
        auto server = decodeServer(value);
        if (!server)
            return std::nullopt; // one bad element makes the whole list unreadable
        servers.append(*server);
    }
    return servers;
}

ServerStore::ServerStore(Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
}

// Callers can't tell an unreadable list from none: both come back empty.
QList<RemoteServer> ServerStore::load() const
{
    const auto bytes = m_settings.dataValue(SettingsKey::sftpServers);
    if (!bytes)
        return {};
    return decodeServers(*bytes).value_or(QList<RemoteServer>());
}

void ServerStore::save(const QList<RemoteServer> &servers)
{
    // Applies only if a list is stored and nothing has been set aside yet, so the first unreadable
    // value is kept and later ones don't replace it.
    if (m_settings.isStored(SettingsKey::sftpServers)
        && !m_settings.isStored(SettingsKey::sftpServersUnreadable)) {
        // The value as stored, not its bytes, so that one that isn't byte data is kept as well. It
        // has to be read before the new list is written below.
        const QVariant stored = m_settings.value(SettingsKey::sftpServers);
        const auto bytes = m_settings.dataValue(SettingsKey::sftpServers);
        if (!bytes || !decodeServers(*bytes))
            m_settings.setValue(SettingsKey::sftpServersUnreadable, stored);
    }
    m_settings.setValue(SettingsKey::sftpServers, encodeServers(servers));
    Q_EMIT changed();
}

// Replaces the first entry with the same id or the same address and port, in its place in the
// list, or else appends. On an address match the entry takes over the new server's id as well.
void ServerStore::upsert(const RemoteServer &server)
{
    QList<RemoteServer> servers = load();
    const auto match = std::find_if(servers.begin(), servers.end(), [&](const RemoteServer &entry) {
        return entry.id == server.id || sameAddress(entry, server);
    });
    if (match != servers.end())
        *match = server;
    else
        servers.append(server);
    save(servers);
}

// Matches by id alone, unlike `upsert`, so another entry with the same address stays. The list is
// saved and `changed` emitted even when no entry had the id.
void ServerStore::removeServer(const RemoteServer &server)
{
    QList<RemoteServer> servers = load();
    servers.removeIf([&](const RemoteServer &entry) { return entry.id == server.id; });
    save(servers);
}

} // namespace Vorel
