/*
 * Makes the PDF viewer once with an empty plugin folder, expecting an error label, and once with
 * the build's folder, expecting a loaded document. The slots run in declaration order, and the
 * failure test must come first, since it requires that the PDF library is still unmapped at its
 * end. Each test writes its own one-page PDF through pdfItem.
 */
#include "support/TestFiles.h"
#include "viewerui/ViewerFactory.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Whether the PDF library is mapped into this process.
bool isPdfLibraryMapped()
{
    // Reads the process's own list of mapped files; if it can't be opened, the answer is false.
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Pdf.so");
}

} // namespace

// The PDF view comes from a plugin loaded on first use: this program, like Vorel, links
// no PDF library.
class PdfViewersPluginTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void missingPluginGivesTheViewersError();
    void pdfOpensThroughThePlugin();

private:
    FileItem pdfItem(const QString &name);

    QTemporaryDir m_dir;
    QByteArray m_pluginPath;
};

void PdfViewersPluginTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_pluginPath = qgetenv("VOREL_PLUGIN_PATH");
    QVERIFY2(!m_pluginPath.isEmpty(), "the build's plugin folder is set by the test run");
    QVERIFY(!isPdfLibraryMapped());
}

FileItem PdfViewersPluginTest::pdfItem(const QString &name)
{
    const QString path = m_dir.filePath(name);
    {
        // The block ends the painter and then the writer, in reverse order of their making, so the
        // PDF is complete on disk before it is read below.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(100, 100, u"Page one"_s);
    }
    const auto read = readFileItem(QUrl::fromLocalFile(path));
    return read ? *read : FileItem();
}

void PdfViewersPluginTest::missingPluginGivesTheViewersError()
{
    QTemporaryDir noPlugins;
    QVERIFY(noPlugins.isValid());
    const FileItem file = pdfItem(u"missing.pdf"_s);
    QVERIFY(file.url().isValid());
    qputenv("VOREL_PLUGIN_PATH", QFile::encodeName(noPlugins.path()));
    std::unique_ptr<QWidget> made(makeViewer(file, ViewerKind::pdf, {}));
    // Restored before any check can return early, so that the next test finds the real plugin.
    qputenv("VOREL_PLUGIN_PATH", m_pluginPath);
    QVERIFY(made);
    made->resize(600, 400);
    made->show();
    auto *label = qobject_cast<QLabel *>(made.get());
    QVERIFY(label);
    QCOMPARE(label->objectName(), u"viewerUnavailable"_s);
    QVERIFY2(label->text().startsWith(u"This PDF can’t be shown.\n"_s), qPrintable(label->text()));
    QVERIFY(label->text().contains(u"libpdfviewers.so"_s));
    // As plain text, the reason is shown literally even if it holds characters that look like
    // markup.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!isPdfLibraryMapped());
}

void PdfViewersPluginTest::pdfOpensThroughThePlugin()
{
    const FileItem file = pdfItem(u"shown.pdf"_s);
    QVERIFY(file.url().isValid());
    std::unique_ptr<QWidget> made(makeViewer(file, ViewerKind::pdf, {}));
    QVERIFY(made);
    QCOMPARE(made->metaObject()->className(), "Vorel::PdfViewerView");
    QVERIFY(isPdfLibraryMapped());
    // The view's own signal, reached by name: its class is the plugin's, not this test's.
    QSignalSpy loaded(made.get(), SIGNAL(loaded(bool)));
    // A signal looked up by its text is resolved at run time; a wrong name or signature shows up
    // here rather than as a timeout below.
    QVERIFY(loaded.isValid());
    made->resize(600, 400);
    made->show();
    QVERIFY(loaded.wait(30000));
    QCOMPARE(loaded.first().first().toBool(), true);
}

QTEST_MAIN(PdfViewersPluginTest)

#include "PdfViewersPluginTest.moc"
