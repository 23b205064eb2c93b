#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace Vorel {

// The modification date of an `ls -l` style listing line (archive listings, SFTP
// servers), given its three fields: an English month abbreviation ("Jan" to "Dec",
// exact case), a day of the month, and either a year ("2021", midnight local time)
// or a clock time ("14:05", hour first and minute second, any further number
// ignored). A clock time means the last twelve months: it takes the year of `now`,
// or the year before when that would put it more than a day after `now`. Out-of-range
// days and hours roll over ("Apr 31" is 1 May). None when a field is not of this form.
// The result is in UTC, as file dates are read.
std::optional<QDateTime> parseListingDate(const QString &month,
                                          const QString &day,
                                          const QString &yearOrTime,
                                          const QDateTime &now);

// The same from the fields as numbers, for a listing made in process from the dates
// themselves: `month` 1 to 12, and `year` absent where the line shows a clock time.
std::optional<QDateTime> listingDate(int month,
                                     qint64 day,
                                     std::optional<qint64> year,
                                     qint64 hour,
                                     qint64 minute,
                                     const QDateTime &now);

} // namespace Vorel
