#include "viewerui/SvgDrawingView.h"

#include "support/TestFiles.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

class SvgDrawingViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void imagesOnlyFromTheFolder_data();
    void imagesOnlyFromTheFolder();
};

void SvgDrawingViewTest::imagesOnlyFromTheFolder_data()
{
    QTest::addColumn<QString>("reference"); // "%1": the test's folder
    QTest::addColumn<bool>("drawn");
    QTest::newRow("below") << u"blue.png"_s << true;
    QTest::newRow("absolute") << u"%1/outside.png"_s << false;
    QTest::newRow("parent") << u"../outside.png"_s << false;
    // The library would open it while parsing, on the window's thread, and wait there.
    QTest::newRow("FIFO") << u"%1/art/pipe.png"_s << false;
}

void SvgDrawingViewTest::imagesOnlyFromTheFolder()
{
    QFETCH(QString, reference);
    QFETCH(bool, drawn);
    QTemporaryDir dir;
    QImage blue(50, 50, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QVERIFY(QDir().mkpath(dir.filePath(u"art"_s)));
    QVERIFY(blue.save(dir.filePath(u"art/blue.png"_s)));
    QVERIFY(blue.save(dir.filePath(u"outside.png"_s)));
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(u"art/pipe.png"_s)).constData(), 0600) == 0);
    reference.replace(u"%1"_s, dir.path());
    const QString path = dir.filePath(u"art/drawing.svg"_s);
    QVERIFY(Test::writeFile(path, "<svg xmlns='http://www.w3.org/2000/svg' "
                                  "xmlns:xlink='http://www.w3.org/1999/xlink' width='100' "
                                  "height='100'><rect width='100' height='100' fill='#ff0000'/>"
                                  "<image width='100' height='100' xlink:href='"
                                      + reference.toUtf8() + "'/></svg>"));
    SvgDrawingView view(QUrl::fromLocalFile(path));
    QSignalSpy loaded(&view, &SvgDrawingView::loaded);
    view.resize(232, 232);
    view.show();
    QVERIFY(loaded.wait(20'000));
    QCOMPARE(loaded.first().first().toBool(), true);
    const QColor centre = view.grab().toImage().pixelColor(116, 116);
    QCOMPARE(centre.blue() > 200 && centre.red() < 60, drawn);
    QCOMPARE(centre.red() > 200, !drawn);
}

} // namespace Vorel

QTEST_MAIN(Vorel::SvgDrawingViewTest)
#include "SvgDrawingViewTest.moc"
