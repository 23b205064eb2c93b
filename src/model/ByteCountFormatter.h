#pragma once

#include <QLocale>
#include <QString>

namespace Vorel {

// Writes byte counts the way file sizes are shown everywhere in the program:
// decimal units (1 KB = 1000 bytes), whole bytes and kilobytes, one fraction digit
// for megabytes and two from gigabytes up, trailing fraction zeros left out
// ("Zero KB", "1 byte", "532 bytes", "2 KB", "1.5 MB", "1.23 GB").
class ByteCountFormatter final
{
public:
    explicit ByteCountFormatter(const QLocale &locale = QLocale());

    QString format(qint64 byteCount) const;

private:
    QLocale m_locale;
};

// The one shared formatter, made with the default locale on first use and never
// changed afterwards, so it may be read from any thread.
const ByteCountFormatter &byteCountFormatter();

} // namespace Vorel
