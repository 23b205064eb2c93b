#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <QtGlobal>

namespace Vorel {

// A saved or typed-in SFTP server or S3 bucket. For a bucket `user` is the access key
// ID and `host` the endpoint. The secret (password or secret key) is never part of it:
// it lives in the keyring.
struct RemoteServer
{
    enum class Kind
    {
        Sftp,
        S3,
    };

    QUuid id;
    Kind kind = Kind::Sftp;
    QString name; // empty: none
    QString host;
    qint64 port = 22;
    QString user;
    QString path; // empty: the session's home folder
    bool usesPassword = true;
    QString bucket;
    QString region;

    // A new record as the connect window starts it: fresh id, SFTP on port 22 as the
    // current user, with a password, region "us-east-1".
    static RemoteServer makeNew();

    // "user@host" for SFTP, "bucket on host" for S3.
    QString address() const;
    // `name` when it is not empty, else the host (SFTP) or the bucket (S3).
    QString displayName() const;

    // Text fields compare as Unicode text: canonically equivalent strings are equal.
    friend bool operator==(const RemoteServer &a, const RemoteServer &b);
};

size_t qHash(const RemoteServer &server, size_t seed = 0) noexcept;

// "sftp" and "s3", as stored.
QString kindRawValue(RemoteServer::Kind kind);

// Unicode canonical equivalence, the comparison of every text field here.
bool sameText(const QString &a, const QString &b);

} // namespace Vorel
