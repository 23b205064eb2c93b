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

} // namespace Vorel
