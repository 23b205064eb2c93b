#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace Vorel {

using S3Header = QPair<QByteArray, QByteArray>;
using S3QueryItem = QPair<QString, QString>;

// A request address before encoding: the key and the query values are plain text, so
// nothing a key holds ("%", "..", "//", "?") can be read as URL syntax on the way.
struct S3Address
{
    QString scheme; // "http" or "https"
    QString host;   // as written, without brackets for IPv6
    int port = -1;  // -1: the scheme's default
    QString path;   // "/" followed by the key path, unencoded
    QList<S3QueryItem> query;
};

// The address in the form that is both signed and sent: the path and the query
// percent-encoded as S3's canonical request wants them.
struct S3PreparedUrl
{
    QByteArray scheme;
    QByteArray hostHeader; // what goes into "host": ":port" when not the default
    QByteArray path;       // canonical path, sent as it is
    QByteArray query;      // canonical query, sorted; empty when none

    // scheme://host/path?query, for the transfer library.
    QByteArray url() const;
};

// AWS Signature Version 4 over static credentials (no session token).
class S3Signer final
{
public:
    S3Signer(const QString &accessKeyId,
             const QString &secretAccessKey,
             const QString &service,
             const QString &region);

    // Every byte of the path but A-Z a-z 0-9 - . _ ~ and "/" becomes %XX in upper
    // case, with no folding of ".", ".." or "//"; query names and values are encoded
    // alike ("/" too) and sorted. Nothing when the address cannot be sent.
    static std::optional<S3PreparedUrl> prepare(const S3Address &address);

    // The given headers followed by "host", "x-amz-date", "x-amz-content-sha256" and
    // "authorization". `payloadHash` is signed and sent as "x-amz-content-sha256".
    QList<S3Header> sign(const S3PreparedUrl &url,
                         const QByteArray &method,
                         const QList<S3Header> &headers,
                         const QByteArray &payloadHash,
                         const QDateTime &when) const;

    // The canonical request's text, for checking the signer against published examples.
    static QByteArray canonicalRequest(const S3PreparedUrl &url,
                                       const QByteArray &method,
                                       const QList<S3Header> &signedHeaders,
                                       const QByteArray &payloadHash);

    // Whether the digest library could be opened; without it nothing can be signed, and
    // sign() and sha256Hex() give empty values.
    static bool canSign();
    static QByteArray sha256Hex(const QByteArray &data);
    static QByteArray percentEncode(const QByteArray &bytes, bool keepSlash);

private:
    QByteArray m_accessKeyId;
    QByteArray m_secretAccessKey;
    QByteArray m_service;
    QByteArray m_region;
};

} // namespace Vorel
