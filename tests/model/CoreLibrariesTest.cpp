#include "model/FolderListing.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// This program links only the libraries a folder listing needs, platform and model, as
// vorel-bench does for its listing commands. They stand on Qt's core library alone, so
// a whole run of a listing maps none of the desktop's libraries.
class CoreLibrariesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void notMapped_data();
    void notMapped();
};

void CoreLibrariesTest::notMapped_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::newRow("graphics") << QByteArray("libQt6Gui.so");
    QTest::newRow("session bus") << QByteArray("libQt6DBus.so");
    QTest::newRow("network") << QByteArray("libQt6Network.so");
    QTest::newRow("SVG") << QByteArray("libQt6Svg.so");
    QTest::newRow("GLib objects") << QByteArray("libgobject-2.0.so");
    QTest::newRow("window code and desktop services") << QByteArray("libvorel_gui.so");
}

void CoreLibrariesTest::notMapped()
{
    QFETCH(QByteArray, library);
    // A listing, so that this program surely links and uses both libraries.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(u"a"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const auto items = Vorel::readFolderItems(QUrl::fromLocalFile(dir.path()), true);
    QVERIFY(items.has_value());
    QCOMPARE(items->size(), 1);
    QFile maps(u"/proc/self/maps"_s);
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libvorel_model.so"));
    QVERIFY(mapped.contains("libvorel_platform.so"));
    QVERIFY2(!mapped.contains('/' + library), library.constData());
}

QTEST_GUILESS_MAIN(CoreLibrariesTest)

#include "CoreLibrariesTest.moc"
