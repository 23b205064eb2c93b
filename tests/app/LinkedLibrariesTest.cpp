/*
 * Reads the process's own memory map and fails for a listed library that is mapped before anything
 * has needed it. The data function gives one row per library, so a failure names the one that came
 * in. The test first calls into the application's library and finds that library in the map,
 * without which the absence of the others would prove nothing.
 */
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

// This program links the application's libraries as Vorel does. The libraries only some
// viewers or commands need are opened when first used, so none is mapped at start.
class LinkedLibrariesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void notMappedAtStart_data();
    void notMappedAtStart();
};

void LinkedLibrariesTest::notMappedAtStart_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::newRow("container reader") << QByteArray("libavformat.so");
    QTest::newRow("decoders") << QByteArray("libavcodec.so");
    QTest::newRow("filters") << QByteArray("libavfilter.so");
    QTest::newRow("scaler") << QByteArray("libswscale.so");
    QTest::newRow("media player") << QByteArray("libvlc.so");
    QTest::newRow("text recognition") << QByteArray("libtesseract.so");
    QTest::newRow("PDF") << QByteArray("libQt6Pdf.so");
    QTest::newRow("media players and sound output") << QByteArray("libQt6Multimedia.so");
    QTest::newRow("sound server client") << QByteArray("libpulse.so");
    QTest::newRow("web engine") << QByteArray("libQt6WebEngineCore.so");
    QTest::newRow("HTTP transfers") << QByteArray("libcurl.so");
    QTest::newRow("keyring") << QByteArray("libsecret-1.so");
    QTest::newRow("keyring's object library") << QByteArray("libgobject-2.0.so");
    QTest::newRow("HEIF") << QByteArray("libheif.so");
    // This name stops before the suffix, so it also matches a file that carries a version number
    // ahead of .so.
    QTest::newRow("spelling") << QByteArray("libhunspell");
    QTest::newRow("archives") << QByteArray("libarchive.so");
    QTest::newRow("digests") << QByteArray("libcrypto.so");
    QTest::newRow("animation containers") << QByteArray("libzip.so");
    QTest::newRow("spectrum") << QByteArray("libfftw3f.so");
    QTest::newRow("vector animations") << QByteArray("librlottie.so");
}

void LinkedLibrariesTest::notMappedAtStart()
{
    QFETCH(QByteArray, library);
    // A call into the application's library, so that this program surely links it.
    QCOMPARE(Vorel::absolutePathArguments({u"b"_s}, u"/a"_s), QStringList{u"/a/b"_s});
    // On Linux this file lists the mappings of the running process with the path of the file
    // behind each.
    QFile maps(u"/proc/self/maps"_s);
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libvorel_gui.so"));
    // The slash ties the match to the start of a file name: /usr/lib/libzip.so with any version
    // ending matches, while a name that merely contains libzip.so does not.
    QVERIFY2(!mapped.contains('/' + library), library.constData());
}

// Runs with a QCoreApplication, so no platform plugin is loaded that could map libraries of its
// own.
QTEST_GUILESS_MAIN(LinkedLibrariesTest)

#include "LinkedLibrariesTest.moc"
