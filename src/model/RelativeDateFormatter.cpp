#include "model/RelativeDateFormatter.h"

#include <QCoreApplication>

namespace Vorel {

namespace {

// Whether `c` may stand beside a weekday as a separator: white space of any script (a
// no-break space among them), or a comma of Latin, Arabic or CJK text.
bool isWeekdaySeparator(QChar c)
{
    return c.isSpace() || c == u',' || c == u'\u060C' || c == u'\u3001' || c == u'\uFF0C';
}

// Locales give a short (numeric) and a long date ("dddd, MMMM d, yyyy"); the medium
// date a file list wants is the long one without the weekday and with the month
// abbreviated ("MMM d, yyyy", "d MMM yyyy", "d. MMM yyyy").
QString mediumDateFormat(const QLocale &locale)
{
    const QString format = locale.dateFormat(QLocale::LongFormat);
    const QStringView text(format);
    const QStringView weekday = u"dddd";
    QString kept;
    kept.reserve(format.size());
    // Each weekday goes with the separators after it, or with those before it when it
    // ends the format.
    for (qsizetype at = 0; at < text.size();) {
        qsizetype after = at;
        while (after < text.size() && isWeekdaySeparator(text[after]))
            ++after;
        if (text.sliced(after) == weekday)
            break;
        if (text.sliced(at).startsWith(weekday)) {
            at += weekday.size();
            while (at < text.size() && isWeekdaySeparator(text[at]))
                ++at;
            continue;
        }
        kept.append(text[at]);
        ++at;
    }
    kept.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return kept.trimmed();
}

// A file list shows minutes; some locales' short time (the C locale's "HH:mm:ss")
// carries seconds, which are dropped with the separator before them and the
// fractions after them ("ss.zzz").
QString shortTimeFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    const QStringView text(format);
    QString kept;
    kept.reserve(format.size());
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = at;
        if ((text[end] == u':' || text[end] == u'.') && end + 1 < text.size()
            && text[end + 1] == u's')
            ++end;
        if (text[end] != u's') {
            kept.append(text[at]);
            ++at;
            continue;
        }
        ++end;
        if (end < text.size() && text[end] == u's')
            ++end;
        if (end + 1 < text.size() && text[end] == u'.' && text[end + 1] == u'z') {
            end += 2;
            while (end < text.size() && text[end] == u'z')
                ++end;
        }
        at = end;
    }
    return kept.trimmed();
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
