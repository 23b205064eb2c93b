#include "viewerui/FindBar.h"

#include "support/TestFiles.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/RichTextEditorView.h"
#include "viewerui/TextEditorView.h"
#include "viewerui/ViewerProtocols.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Three matches of "alpha", at 0, 11 and 29, with "Alpha" in capitals between.
const QByteArray plainText = "alpha beta alpha\nAlpha gamma alpha\n";

QTextCursor cursorOf(QWidget *text)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(text))
        return plain->textCursor();
    return qobject_cast<QTextEdit *>(text)->textCursor();
}

} // namespace

class FindBarTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findsIncrementallyAndWraps_data();
    void findsIncrementallyAndWraps();
    void richTextStaysLegibleOnADarkWindow();

private:
    // A text or rich-text editor on a file holding `plainText`, shown and loaded.
    std::unique_ptr<QWidget> makeEditor(const QString &kind, const QTemporaryDir &dir);
};

std::unique_ptr<QWidget> FindBarTest::makeEditor(const QString &kind, const QTemporaryDir &dir)
{
    std::unique_ptr<QWidget> view;
    if (kind == u"text") {
        const QString path = dir.filePath(u"notes.txt"_s);
        if (!Test::writeFile(path, plainText))
            return nullptr;
        auto *editor = new TextEditorView(QUrl::fromLocalFile(path), TextEditorView::Mode::edit);
        view.reset(editor);
        if (!QTest::qWaitFor([editor] { return editor->isLoaded(); }, 10000))
            return nullptr;
    } else {
        const QString path = dir.filePath(u"notes.rtf"_s);
        QByteArray rtf = plainText;
        rtf.replace("\n", "\\par\n");
        if (!Test::writeFile(path, "{\\rtf1\\ansi{\\fonttbl\\f0 Serif;}\\f0 " + rtf + "}"))
            return nullptr;
        auto *editor = new RichTextEditorView(QUrl::fromLocalFile(path));
        view.reset(editor);
        if (!QTest::qWaitFor([editor] { return editor->isEditable(); }, 10000))
            return nullptr;
    }
    view->resize(600, 400);
    view->show();
    view->activateWindow();
    if (!QTest::qWaitForWindowActive(view.get()))
        return nullptr;
    return view;
}

void FindBarTest::findsIncrementallyAndWraps_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text editor") << u"text"_s;
    QTest::newRow("rich-text editor") << u"rich"_s;
}

void FindBarTest::findsIncrementallyAndWraps()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    std::unique_ptr<QWidget> view = makeEditor(kind, dir);
    QVERIFY(view);
    // As the window's find command asks for it.
    QWidget *text = findTextView(view.get());
    QVERIFY(text);
    text->setFocus();
    QVERIFY(QMetaObject::invokeMethod(text, "showFindBar"));
    auto *bar = view->findChild<FindBar *>();
    QVERIFY(bar && bar->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(bar->field()));

    const auto selection = [text] {
        const QTextCursor cursor = cursorOf(text);
        return std::pair{cursor.selectionStart(), cursor.selectedText()};
    };
    // Incremental: the match grows with the field in place.
    QTest::keyClicks(bar->field(), u"alp"_s);
    QCOMPARE(selection(), std::pair(0, u"alp"_s));
    QTest::keyClicks(bar->field(), u"ha"_s);
    QCOMPARE(selection(), std::pair(0, u"alpha"_s));
    // Return goes on, all matches case-insensitive, and wraps round the end.
    const QList<int> forward{11, 17, 29, 0};
    for (int start : forward) {
        QTest::keyClick(bar->field(), Qt::Key_Return);
        QCOMPARE(selection().first, start);
    }
    // Shift+Return goes back, wrapping round the start.
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(selection().first, 29);
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(selection().first, 17);
    QCOMPARE(selection().second, u"Alpha"_s);
    // A word that is not there leaves nothing selected, and says so.
    bar->field()->clear();
    QTest::keyClicks(bar->field(), u"delta"_s);
    QCOMPARE(selection().second, QString());
    QCOMPARE(bar->status(), u"Not found"_s);
    bar->field()->clear();
    QTest::keyClicks(bar->field(), u"Alpha"_s);
    QCOMPARE(bar->status(), QString());
    const std::pair<int, QString> found = selection();
    QCOMPARE(found.second.toLower(), u"alpha"_s);

    // Esc closes the bar and gives the text its focus, the match still selected.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), text);
    QCOMPARE(selection(), found);
    // Opened again on a selection, the bar looks for the selected text.
    QVERIFY(QMetaObject::invokeMethod(text, "showFindBar"));
    QCOMPARE(bar->field()->text(), found.second);
}

// Documents are written for paper: black text set in the file must not vanish
// into a dark window, so the page keeps its own light colours.
void FindBarTest::richTextStaysLegibleOnADarkWindow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"dark.rtf"_s);
    QVERIFY(Test::writeFile(path, "{\\rtf1\\ansi{\\fonttbl\\f0 Serif;}{\\colortbl;\\red0\\green0"
                                  "\\blue0;}\\f0\\fs48\\cf1 MMMMMMMM\\par}"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x24));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    RichTextEditorView view(QUrl::fromLocalFile(path));
    view.setPalette(dark);
    view.resize(500, 300);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.isEditable(), 10000);
    if (const QString shots = qEnvironmentVariable("VOREL_SCREENSHOTS"); !shots.isEmpty())
        QVERIFY(view.grab().save(shots + u"/rich-text-dark.png"_s));
    const QImage shown = view.textEdit()->viewport()->grab().toImage();
    int lightest = 0;
    int darkest = 255;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const int gray = qGray(shown.pixel(x, y));
            lightest = std::max(lightest, gray);
            darkest = std::min(darkest, gray);
        }
    }
    QVERIFY2(lightest - darkest > 150, qPrintable(u"%1 to %2"_s.arg(darkest).arg(lightest)));
    // The window's own parts follow its theme; the file keeps its colour.
    QCOMPARE(view.palette().color(QPalette::Window), dark.color(QPalette::Window));
    view.textEdit()->selectAll();
    QCOMPARE(view.textEdit()->textCursor().charFormat().foreground().color(), QColor(Qt::black));
}

QTEST_MAIN(FindBarTest)
#include "FindBarTest.moc"
