#include "model/RelativeDateFormatter.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace Vorel {

namespace {

// Locales give a short (numeric) and a long date ("dddd, MMMM d, yyyy"); the medium
// date a file list wants is the long one without the weekday and with the month
// abbreviated ("MMM d, yyyy", "d MMM yyyy", "d. MMM yyyy").
QString mediumDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday and the separators beside it: commas of Latin, Arabic and CJK text.
    static const QRegularExpression weekday(
        QStringLiteral("^dddd[%1]*|[%1]*dddd$|dddd[%1]*")
            .arg(QStringLiteral("\\s,\\x{060C}\\x{3001}\\x{FF0C}")));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

// A file list shows minutes; some locales' short time (the C locale's "HH:mm:ss")
// carries seconds, which are dropped with the separator before them.
QString shortTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]?s{1,2}(?:\\.z+)?"));
    format.remove(seconds);
    return format.trimmed();
}

} // namespace

RelativeDateFormatter::RelativeDateFormatter(const QLocale &locale)
    : m_locale(locale)
    , m_dateFormat(mediumDateFormat(locale))
    , m_timeFormat(shortTimeFormat(locale))
{
}

QString RelativeDateFormatter::format(const QDateTime &date, const QDateTime &now) const
{
    const QDateTime local = date.toLocalTime();
    const QString time = m_locale.toString(local.time(), m_timeFormat);
    QString day;
    switch (now.toLocalTime().date().daysTo(local.date())) {
    case -1:
        day = QCoreApplication::translate("Vorel::RelativeDateFormatter", "Yesterday");
        break;
    case 0:
        day = QCoreApplication::translate("Vorel::RelativeDateFormatter", "Today");
        break;
    case 1:
        day = QCoreApplication::translate("Vorel::RelativeDateFormatter", "Tomorrow");
        break;
    default:
        day = m_locale.toString(local.date(), m_dateFormat);
    }
    //: A day, then a time: "Today at 10:15 AM".
    return QCoreApplication::translate("Vorel::RelativeDateFormatter", "%1 at %2").arg(day, time);
}

} // namespace Vorel
