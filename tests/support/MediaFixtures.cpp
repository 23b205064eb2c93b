#include "support/MediaFixtures.h"

#include <QProcess>
#include <QTest>
#include <QtEndian>

namespace Vorel::Test {

bool makeWithFfmpeg(const QStringList &arguments, const QString &output)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                             QStringLiteral("error"), QStringLiteral("-y")}
                     + arguments + QStringList{output});
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitStatus() != QProcess::NormalExit
        || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed for %s: %s %s", qPrintable(output),
                 qPrintable(ffmpeg.errorString()), ffmpeg.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool makeAnimation(const QString &output, int frames, const QString &size)
{
    QStringList arguments{
        QStringLiteral("-f"),        QStringLiteral("lavfi"),
        QStringLiteral("-i"),        QStringLiteral("testsrc=size=%1:rate=10").arg(size),
        QStringLiteral("-frames:v"), QString::number(frames)};
    if (output.endsWith(QLatin1String(".png")))
        arguments << QStringLiteral("-plays") << QStringLiteral("0") << QStringLiteral("-f")
                  << (frames > 1 ? QStringLiteral("apng") : QStringLiteral("image2"));
    else if (output.endsWith(QLatin1String(".webp")))
        arguments << QStringLiteral("-c:v") << QStringLiteral("libwebp")
                  << QStringLiteral("-lossless") << QStringLiteral("1") << QStringLiteral("-loop")
                  << QStringLiteral("0");
    return makeWithFfmpeg(arguments, output);
}

QByteArray gifBytes(const QList<int> &delays, int width, int height)
{
    QByteArray gif("GIF89a");
    uchar screen[7] = {0, 0, 0, 0, 0x80, 0, 0}; // a global table of two colours
    qToLittleEndian<quint16>(quint16(width), screen);
    qToLittleEndian<quint16>(quint16(height), screen + 2);
    gif.append(reinterpret_cast<const char *>(screen), 7);
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    for (int delay : delays) {
        if (delay >= 0) {
            uchar control[8] = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
            qToLittleEndian<quint16>(quint16(delay), control + 4);
            gif.append(reinterpret_cast<const char *>(control), 8);
        }
        // A 1 × 1 frame at 0,0 and its LZW data.
        gif.append("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif.append("\x02\x02\x44\x01\x00", 5);
    }
    gif.append(';');
    return gif;
}

} // namespace Vorel::Test
