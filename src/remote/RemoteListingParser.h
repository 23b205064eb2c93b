#pragma once

#include "remote/RemoteEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace Vorel {

// The entries of an `ls -lan` style listing as sftp prints it, in line order. Lines
// that are no item (headers, command echoes, "total" lines, "." and "..") give nothing;
// nothing fails. `folder` is the path that was listed, `now` completes dates without a
// year. Safe on any thread.
QList<RemoteEntry>
parseRemoteListing(const QString &text, const QString &folder, const QDateTime &now);

// The fields of one listing line, as views into it: the type letter, the size, the
// month, the day, the time or year and the name. None when the line does not have
// that shape: a type and nine permission letters, links, owner and group, then the
// size, the date in three parts and, after one blank, the name, with Unicode's
// blanks, digits and letters.
struct ListingLineFields
{
    QStringView type;
    QStringView size;
    QStringView month;
    QStringView day;
    QStringView timeOrYear;
    QStringView name;
};
std::optional<ListingLineFields> scanListingLine(QStringView line);

// One line of such a listing. An entry's name never holds a "/": a name that would
// reach outside the listed folder gives nothing.
std::optional<RemoteEntry>
parseRemoteListingLine(const QString &line, const QString &folder, const QDateTime &now);

} // namespace Vorel
