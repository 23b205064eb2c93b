/*
 * Compares sha256Hex() with the sha256sum tool for file sizes around the chunk boundary, then
 * checks that a failed or cancelled run gives no value at all. The comparison needs sha256sum on
 * the path, and the failing paths rely on Linux's /proc.
 */
#include "infomodel/Fingerprint.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;

class FingerprintTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesSha256sum_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one byte") << qint64(1);
        QTest::newRow("one chunk") << qint64(FingerprintChunkSize);
        QTest::newRow("one chunk and a byte") << qint64(FingerprintChunkSize + 1);
        // Seven bytes short of three chunks, so the data ends in a partial chunk.
        QTest::newRow("several chunks") << qint64(3 * FingerprintChunkSize - 7);
    }
    void matchesSha256sum()
    {
        QFETCH(qint64, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 16, Qt::Uninitialized);
        // The factor 131 is odd, so the bytes pass through all 256 values before repeating: 7,
        // 138, 13 and so on.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131 + 7) & 0xff);
        for (qint64 written = 0; written < size;) {
            // The last block is cut to what remains. Size 0 skips the loop and leaves an empty
            // file.
            const qint64 n = std::min<qint64>(block.size(), size - written);
            QCOMPARE(file.write(block.constData(), n), n);
            written += n;
        }
        file.close();

        QProcess tool;
        tool.start(QStringLiteral("sha256sum"), {path});
        QVERIFY(tool.waitForFinished(60000));
        // The tool prints 64 hex digits and then the file name; the size check catches a run that
        // printed no digest.
        const QString expected = QString::fromLatin1(tool.readAllStandardOutput().left(64));
        QCOMPARE(expected.size(), 64);
        QCOMPARE(sha256Hex(QFile::encodeName(path)), std::optional(expected));
    }

    // The whole file's digest or nothing: never the digest of the part read.
    void unreadableGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("missing") << QByteArray("/nonexistent/vorel-fingerprint");
        // Opens fine, and its first read (at offset 0, unmapped) fails.
        QTest::newRow("read fails") << QByteArray("/proc/self/mem");
        QTest::newRow("folder") << QByteArray("/");
    }
    void unreadableGivesNothing()
    {
        QFETCH(QByteArray, path);
        QCOMPARE(sha256Hex(path), std::nullopt);
    }

    void cancelledStops()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(10, 'x'));
        file.close();
        // Set before the call, so even a readable file of ten bytes must give nothing.
        std::atomic<bool> cancelled{true};
        QCOMPARE(sha256Hex(QFile::encodeName(path), &cancelled), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(FingerprintTest)
#include "FingerprintTest.moc"
