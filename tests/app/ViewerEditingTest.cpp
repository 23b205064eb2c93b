#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "browser/BrowserWindowController.h"
#include "model/FileItem.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"
#include "viewerui/CodeEditorView.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/CsvTableModel.h"
#include "viewerui/LineNumberRuler.h"
#include "viewerui/RichTextEditorView.h"
#include "viewerui/TableViewerView.h"
#include "viewerui/TextEditorView.h"
#include "viewerui/ViewerWindowController.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QPalette>
#include <QPointer>
#include <QTest>
#include <QTextBlock>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

QAction *menuCommand(const ViewerWindowController &window, const QString &title)
{
    for (QAction *action : window.menuBar()->findChildren<QAction *>()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x24));
    palette.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x30));
    palette.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x5f, 0xb3));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

} // namespace

// A code file opened the way a pane opens it, edited with the keyboard and saved,
// reverted and zoomed through the application's own menu in the viewer window.
class ViewerEditingTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void codeFileEditedThroughTheWindow();
    void documentSavedWithTheSaveKey_data();
    void documentSavedWithTheSaveKey();

private:
    ViewerWindowController *openInViewer(const QString &path);

    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppDelegate> m_delegate;
};

void ViewerEditingTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkpath(m_home->home()));
    m_settings = std::make_unique<Settings>();
    m_delegate = std::make_unique<AppDelegate>(*m_settings);
    m_delegate->willFinishLaunching();
    m_delegate->finishLaunching();
    QTRY_VERIFY_WITH_TIMEOUT(!BrowserWindowController::openBrowserWindows().isEmpty(), 10000);
}

void ViewerEditingTest::cleanup()
{
    for (ViewerWindowController *viewer : ViewerWindowController::openViewerWindows())
        delete viewer;
    m_delegate.reset();
    m_settings.reset();
    m_home.reset();
}

ViewerWindowController *ViewerEditingTest::openInViewer(const QString &path)
{
    auto item = readFileItem(QUrl::fromLocalFile(path));
    if (!item)
        return nullptr;
    QPointer<ViewerWindowController> viewer;
    ViewerWindowController::openViewer(*item, {*item},
                                       [&](ViewerWindowController *window) { viewer = window; });
    if (!QTest::qWaitFor([&] { return !viewer.isNull(); }, 10000))
        return nullptr;
    viewer->activateWindow();
    if (!QTest::qWaitForWindowActive(viewer))
        return nullptr;
    return viewer;
}

void ViewerEditingTest::codeFileEditedThroughTheWindow()
{
    const QString path = m_home->filePath(u"home/Sources/main.swift"_s);
    // CR LF endings, and lines after the edited one that must come back byte for byte.
    const QByteArray body = "let b = \"\xc2\xa0\"\r\n"
                            "\r\n"
                            "// Greets everyone on the list, one line each.\r\n"
                            "struct Greeter {\r\n"
                            "    var names: [String] = [\"Ada\", \"Linus\"]\r\n"
                            "\r\n"
                            "    func greet(times: Int = 2) -> Int {\r\n"
                            "        for name in names where !name.isEmpty {\r\n"
                            "            print(\"Hello, \\(name)!\")\r\n"
                            "        }\r\n"
                            "        return names.count * times\r\n"
                            "    }\r\n"
                            "}\r\n";
    const QByteArray original = "let a = 1\r\n" + body;
    QVERIFY(Test::writeFile(path, original));
    QPointer<ViewerWindowController> viewer = openInViewer(path);
    QVERIFY(viewer);
    auto *code = qobject_cast<CodeEditorView *>(viewer->current());
    QVERIFY2(code, "a Swift file opens in the code editor");
    TextEditorView *editor = code->editor();
    QTRY_VERIFY_WITH_TIMEOUT(editor->isLoaded(), 10000);
    QCOMPARE(editor->highlightLanguage().isEmpty(), false);
    // Typing lands in the text without a click.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor->textView()));
    QVERIFY(!viewer->isWindowModified());

    QTest::keyClick(editor->textView(), Qt::Key_End);
    QTest::keyClicks(editor->textView(), u"0"_s);
    QVERIFY(editor->hasUnsavedChanges());
    QVERIFY(viewer->isWindowModified());
    // The menu's Save follows the edit, so its key applies.
    QAction *save = menuCommand(*viewer, u"Save"_s);
    QVERIFY(save);
    QTRY_VERIFY(save->isEnabled());
    QTest::keyClick(editor->textView(), Qt::Key_S, Qt::ControlModifier);
    const QByteArray saved = "let a = 10\r\n" + body;
    QTRY_COMPARE_WITH_TIMEOUT(Test::readFile(path), saved, 10000);
    QTRY_VERIFY(!viewer->isWindowModified());
    QVERIFY(!editor->hasUnsavedChanges());

    // Revert drops what was typed after the save; the file stays as saved.
    QTest::keyClicks(editor->textView(), u"xyz"_s);
    QVERIFY(viewer->isWindowModified());
    QAction *revert = menuCommand(*viewer, u"Revert to Saved"_s);
    QVERIFY(revert);
    QTRY_VERIFY(revert->isEnabled());
    revert->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(editor->textView()->document()->firstBlock().text(), u"let a = 10"_s,
                              10000);
    QCOMPARE(editor->textView()->document()->blockCount(), 15);
    QTRY_VERIFY(!viewer->isWindowModified());
    QTRY_VERIFY(!revert->isEnabled());
    QCOMPARE(Test::readFile(path), saved);

    // The zoom keys stop at 36 and 9 points; the ruler's numbers follow.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(editor->textView(), Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(editor->fontSize(), 36.0);
    QCOMPARE(editor->textView()->font().pointSizeF(), 36.0);
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(editor->textView(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(editor->fontSize(), 9.0);
    QCOMPARE(editor->textView()->font().pointSizeF(), 9.0);
    QCOMPARE(rulerLabelFont(editor->textView()->font()).pointSizeF(), 9.0);
    editor->zoomToActualSize();

    // The window's palette decides light or dark; kept as pictures when asked.
    const QString shots = qEnvironmentVariable("VOREL_SCREENSHOTS");
    viewer->resize(760, 420);
    if (!shots.isEmpty())
        QVERIFY(viewer->grab().save(shots + u"/code-editor-light.png"_s));
    QCOMPARE(editor->themeName(), u"xcode"_s);
    viewer->setPalette(darkPalette());
    QCOMPARE(editor->themeName(), u"xcode-dark"_s);
    const QColor background = editor->textView()->palette().color(QPalette::Base);
    QVERIFY(background.lightnessF() < 0.3);
    QCOMPARE(editor->codeTextView()->ruler()->backgroundColor(), background);
    if (!shots.isEmpty())
        QVERIFY(viewer->grab().save(shots + u"/code-editor-dark.png"_s));
}

// Ctrl+S in the table and rich-text views saves from the window, while a cell is
// still being typed in as well.
void ViewerEditingTest::documentSavedWithTheSaveKey_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("table, cell being typed in")
        << u"stock.csv"_s << QByteArray("name,qty\r\npear,1\r\n")
        << QByteArray("name,qty\r\npear,7\r\n");
    QTest::newRow("semicolon table")
        << u"stock.csv"_s << QByteArray("name;qty\npear;1\n") << QByteArray("name;qty\npear;7\n");
    QTest::newRow("rich text") << u"letter.rtf"_s
                               << QByteArray(
                                      "{\\rtf1\\ansi{\\fonttbl\\f0 Serif;}\\f0 Dear Ada\\par}")
                               << QByteArray("Hi Dear Ada");
}

void ViewerEditingTest::documentSavedWithTheSaveKey()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, expected);
    const QString path = m_home->filePath(u"home/Documents/"_s + name);
    QVERIFY(Test::writeFile(path, original));
    QPointer<ViewerWindowController> viewer = openInViewer(path);
    QVERIFY(viewer);

    QWidget *typedInto = nullptr;
    if (auto *table = qobject_cast<TableViewerView *>(viewer->current())) {
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 1, 10000);
        const QModelIndex cell = table->model()->index(0, 2);
        table->table()->setCurrentIndex(cell);
        table->table()->edit(cell);
        QTRY_VERIFY(QApplication::focusWidget() != table->table());
        typedInto = QApplication::focusWidget();
        QTest::keyClicks(typedInto, u"7"_s);
    } else if (auto *rich = qobject_cast<RichTextEditorView *>(viewer->current())) {
        QTRY_VERIFY_WITH_TIMEOUT(rich->isEditable(), 10000);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rich->textEdit()));
        typedInto = rich->textEdit();
        QTest::keyClicks(typedInto, u"Hi "_s);
    } else {
        QFAIL("no table or rich-text view");
    }
    QTRY_VERIFY(viewer->isWindowModified());
    QAction *save = menuCommand(*viewer, u"Save"_s);
    QVERIFY(save);
    QTRY_VERIFY(save->isEnabled());
    QTest::keyClick(typedInto, Qt::Key_S, Qt::ControlModifier);
    if (name.endsWith(u".rtf"))
        QTRY_VERIFY_WITH_TIMEOUT(Test::readFile(path).contains(expected), 10000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(Test::readFile(path), expected, 10000);
    QTRY_VERIFY(!viewer->isWindowModified());
}

QTEST_MAIN(ViewerEditingTest)
#include "ViewerEditingTest.moc"
