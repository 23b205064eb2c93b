#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace Vorel {

// Writes a file date with a medium date and a short time, in local time, naming
// yesterday, today and tomorrow by those words: "Today at 10:15 AM",
// "Mar 9, 2025 at 8:00 PM".
class RelativeDateFormatter final
{
public:
    explicit RelativeDateFormatter(const QLocale &locale = QLocale());

    // `now` decides which day is today; both are taken in the local time zone,
    // whatever time zone they carry (file dates are read as UTC).
    QString format(const QDateTime &date,
                   const QDateTime &now = QDateTime::currentDateTime()) const;

private:
    QLocale m_locale;
    QString m_dateFormat; // the locale's long date without the weekday, month abbreviated
    QString m_timeFormat;
};

} // namespace Vorel
