#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace Vorel {

// One ListObjectsV2 answer.
struct S3ListPage
{
    struct Object
    {
        QString key;
        qint64 size = 0; // 0 when missing or unreadable
        std::optional<QDateTime> modified;

        friend bool operator==(const Object &, const Object &) = default;
    };

    QList<Object> objects;            // in answer order
    QStringList folders;              // rolled-up prefixes, each ending in "/", in answer order
    std::optional<QString> nextToken; // absent on the last page
};

// Never fails: what cannot be read is left out.
S3ListPage parseListPage(const QByteArray &body);

// "2024-05-01T12:34:56Z" or with fractional seconds, with "Z" or "±hh:mm"; nothing
// for any other form.
std::optional<QDateTime> parseS3Date(QStringView text);

// A name that stands for itself inside a folder: not empty, ".", "..", and with
// neither "/" nor NUL.
bool isPlainEntryName(const QString &name);

// The folders and the file name a key's part below a chosen prefix stands for, for
// a download into a local folder; nothing when a component would leave that folder.
// Empty components (a doubled "/") are passed over; a marker's trailing "/" leaves
// no file name.
std::optional<QStringList> keyPathComponents(const QString &relative);

} // namespace Vorel
