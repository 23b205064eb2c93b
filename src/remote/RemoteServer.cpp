/*
 * Fills in new server records, words them for display, and compares and hashes them. Equality and
 * hashing both rest on one text normalization, so the two must change together: a field that is
 * hashed but not compared would give equal records different hashes.
 */
#include "remote/RemoteServer.h"

#include <QByteArray>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QString loginName()
{
    // The password database, as ssh itself names the user; $USER only when it has no entry.
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    // With USER unset too, this is an empty string, and the new record starts without a user.
    return qEnvironmentVariable("USER");
}

// Composes characters: "e" followed by U+0301 becomes the single U+00E9, so both spellings of "é"
// match.
QString canonical(const QString &text) { return text.normalized(QString::NormalizationForm_C); }

} // namespace

RemoteServer RemoteServer::makeNew()
{
    RemoteServer server;
    server.id = QUuid::createUuid();
    server.kind = Kind::Sftp;
    server.port = 22;
    server.user = loginName();
    server.usesPassword = true;
    server.region = u"us-east-1"_s;
    return server;
}

QString RemoteServer::address() const
{
    if (kind == Kind::S3)
        return bucket + u" on "_s + host;
    // The port is left out, even when it is not 22.
    return user + u'@' + host;
}

QString RemoteServer::displayName() const
{
    if (!name.isEmpty())
        return name;
    return kind == Kind::S3 ? bucket : host;
}

// Identical strings match on the first test, without being normalized.
bool sameText(const QString &a, const QString &b) { return a == b || canonical(a) == canonical(b); }

// The id counts too: two records alike in every other field are still unequal.
bool operator==(const RemoteServer &a, const RemoteServer &b)
{
    return a.id == b.id && a.kind == b.kind && sameText(a.name, b.name) && sameText(a.host, b.host)
           && a.port == b.port && sameText(a.user, b.user) && sameText(a.path, b.path)
           && a.usesPassword == b.usesPassword && sameText(a.bucket, b.bucket)
           && sameText(a.region, b.region);
}

size_t qHash(const RemoteServer &server, size_t seed) noexcept
{
    // The canonical forms, so records that compare equal hash alike.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, server.id);
    seed = combine(seed, int(server.kind));
    for (const QString *text : {&server.name, &server.host})
        seed = combine(seed, canonical(*text));
    seed = combine(seed, server.port);
    for (const QString *text : {&server.user, &server.path})
        seed = combine(seed, canonical(*text));
    seed = combine(seed, server.usesPassword);
    for (const QString *text : {&server.bucket, &server.region})
        seed = combine(seed, canonical(*text));
    return seed;
}

QString kindRawValue(RemoteServer::Kind kind)
{
    // Any kind but S3 comes out as "sftp", so a new kind needs its own case here.
    return kind == RemoteServer::Kind::S3 ? u"s3"_s : u"sftp"_s;
}

} // namespace Vorel
