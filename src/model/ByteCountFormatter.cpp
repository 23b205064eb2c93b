#include "model/ByteCountFormatter.h"

#include <QCoreApplication>
#include <array>

namespace Vorel {

namespace {

struct Unit
{
    quint64 size;       // bytes in one unit
    int fractionDigits; // shown at most, trailing zeros dropped
    const char *text;   // "%1 KB"
};

constexpr std::array<Unit, 6> units{{
    {1000ULL, 0, QT_TRANSLATE_NOOP("Vorel::ByteCountFormatter", "%1 KB")},
    {1000ULL * 1000, 1, QT_TRANSLATE_NOOP("Vorel::ByteCountFormatter", "%1 MB")},
    {1000ULL * 1000 * 1000, 2, QT_TRANSLATE_NOOP("Vorel::ByteCountFormatter", "%1 GB")},
    {1000ULL * 1000 * 1000 * 1000, 2, QT_TRANSLATE_NOOP("Vorel::ByteCountFormatter", "%1 TB")},
    {1000ULL * 1000 * 1000 * 1000 * 1000, 2,
     QT_TRANSLATE_NOOP("Vorel::ByteCountFormatter", "%1 PB")},
    {1000ULL * 1000 * 1000 * 1000 * 1000 * 1000, 2,
     QT_TRANSLATE_NOOP("Vorel::ByteCountFormatter", "%1 EB")},
}};

// The unit texts, marked for translation where `units` is defined.
QString translated(const char *text)
{
    return QCoreApplication::translate("Vorel::ByteCountFormatter", text);
}

quint64 powerOfTen(int exponent)
{
    quint64 result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

} // namespace

ByteCountFormatter::ByteCountFormatter(const QLocale &locale)
    : m_locale(locale)
{
}

QString ByteCountFormatter::format(qint64 byteCount) const
{
    if (byteCount == 0)
        return QCoreApplication::translate("Vorel::ByteCountFormatter", "Zero KB");

    // Work on the magnitude unsigned: the negation of the smallest qint64 does not fit.
    const bool negative = byteCount < 0;
    const quint64 magnitude = negative ? 0 - quint64(byteCount) : quint64(byteCount);
    const QString sign = negative ? m_locale.negativeSign() : QString();

    if (magnitude < units.front().size) {
        const QString count = sign + m_locale.toString(magnitude);
        return magnitude == 1
                   ? QCoreApplication::translate("Vorel::ByteCountFormatter", "%1 byte").arg(count)
                   : QCoreApplication::translate("Vorel::ByteCountFormatter", "%1 bytes")
                         .arg(count);
    }

    std::size_t index = 0;
    while (index + 1 < units.size() && magnitude >= units[index + 1].size)
        ++index;

    // Round in integers, in steps of the last digit shown; a count that rounds up to
    // a thousand of one unit is written as one of the next ("1 MB", not "1,000 KB").
    quint64 scaled = 0;
    quint64 scale = 1;
    for (;;) {
        const Unit &unit = units[index];
        scale = powerOfTen(unit.fractionDigits);
        const quint64 step = unit.size / scale;
        // magnitude is at most 2^63, so adding half a step cannot wrap.
        scaled = (magnitude + step / 2) / step;
        if (scaled < 1000 * scale || index + 1 == units.size())
            break;
        ++index;
    }

    int digits = units[index].fractionDigits;
    while (digits > 0 && scaled % 10 == 0) {
        scaled /= 10;
        scale /= 10;
        --digits;
    }
    // The quotient is within one unit in the last place of a number with `digits`
    // decimals, so printing exactly that many decimals gives it back unchanged.
    const QString number = m_locale.toString(double(scaled) / double(scale), 'f', digits);
    return translated(units[index].text).arg(sign + number);
}

const ByteCountFormatter &byteCountFormatter()
{
    static const ByteCountFormatter formatter;
    return formatter;
}

} // namespace Vorel
