/*
 * Drives viewer windows in one process with synthesized keys and clicks, and checks each result
 * both in the window's state and in the bytes on disk. A test writes its files below an isolated
 * home, opens them through openInViewer, edits them with the helpers of the unnamed namespace, and
 * then saves, steps, closes or quits. Loading, saving and questions finish through the event loop,
 * so the tests poll with a timeout where a result may come late and check at once where it must
 * already hold. Home, settings and application delegate are built anew before each test and taken
 * down afterwards, which keeps one test's windows and edits out of the next.
 */
#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "model/FileItem.h"
#include "model/MenuText.h"
#include "model/Settings.h"
#include "platform/Trash.h"
#include "support/FileSizeLimit.h"
#include "support/IsolatedHome.h"
#include "support/LaneStall.h"
#include "support/SaveAndWait.h"
#include "support/TestFiles.h"
#include "support/TmpfsMount.h"
#include "viewerui/CodeEditorView.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/CsvTableModel.h"
#include "viewerui/DocumentFile.h"
#include "viewerui/LineNumberRuler.h"
#include "viewerui/RichTextEditorView.h"
#include "viewerui/TableViewerView.h"
#include "viewerui/TextEditorView.h"
#include "viewerui/ViewerWindowController.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

// Looks through the menu bar's actions at any depth and returns the first whose title, without its
// access letter, equals the given one exactly. It returns null when there is none, so callers
// check the result before use. The action may be disabled: finding it says nothing of whether it
// applies now.
QAction *menuCommand(const ViewerWindowController &window, const QString &title)
{
    for (QAction *action : window.menuBar()->findChildren<QAction *>()) {
        if (withoutAccessLetter(action->text()) == title)
            return action;
    }
    return nullptr;
}

QPalette darkPalette()
{
    // Every role used here is set by hand, so the result does not depend on the desktop's colors.
    // Base, for instance, has a largest channel of 0x24 (36) and a smallest of 0x1f (31), a
    // lightness of 33.5 / 255, about 0.13.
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

// Runs the event loop for up to ten seconds until the window has an unsaved-edits question. On a
// timeout the result is null, which answer() turns into false, so a question that never came fails
// the calling check instead of crashing the test.
QMessageBox *waitForAlert(ViewerWindowController &window)
{
    QMessageBox *box = nullptr;
    (void)QTest::qWaitFor([&] { return (box = window.unsavedChangesAlert()) != nullptr; }, 10000);
    return box;
}

// Clicks the button whose text equals the title exactly, so the title needs the same typographic
// apostrophe or ellipsis as the label. The click runs the button's handlers before this returns,
// but what they start, such as a save, may still be under way. A null box or an unknown title
// gives false, and nothing is clicked.
bool answer(QMessageBox *box, const QString &title)
{
    if (box == nullptr)
        return false;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title) {
            button->click();
            return true;
        }
    }
    return false;
}

// A message on the window other than the unsaved-edits question: the error shown.
QMessageBox *shownError(ViewerWindowController &window)
{
    // The name is tested as well as the pointer: a question box that is still a child of the
    // window but is no longer the one it reports must not pass for an error.
    for (QMessageBox *box : window.findChildren<QMessageBox *>()) {
        if (box->isVisible() && box != window.unsavedChangesAlert()
            && box->objectName() != u"unsavedChangesAlert")
            return box;
    }
    return nullptr;
}

// Needed between two rounds on one window: shownError() takes the first visible message, so an
// error left open from one round would satisfy the wait of the next before anything had failed.
void closeMessages(ViewerWindowController &window)
{
    for (QMessageBox *box : window.findChildren<QMessageBox *>())
        box->close();
}

// The shown view's editable part, once it has read its file.
EditableViewer *loadedEditor(ViewerWindowController &window)
{
    // The order of the cases matters. Rich text has its own test for being ready; then a text
    // editor nested in the shown view is looked for, as in the code editor; last, the view itself
    // may be the text editor, which findChild() does not cover because it searches children only.
    // A view that is still reading gives null, and the poll goes on.
    EditableViewer *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            QWidget *view = window.current();
            if (auto *rich = qobject_cast<RichTextEditorView *>(view))
                found = rich->isEditable() ? rich : nullptr;
            else if (auto *text = view ? view->findChild<TextEditorView *>() : nullptr)
                found = text->isLoaded() ? text : nullptr;
            else if (auto *self = qobject_cast<TextEditorView *>(view))
                found = self->isLoaded() ? self : nullptr;
            return found != nullptr;
        },
        10000);
    // Null after ten seconds without a ready editor. The pointer belongs to the view now shown, so
    // it has to be fetched again after the window has moved to another file.
    return found;
}

// Types at the end of the shown document.
bool typeAtEnd(ViewerWindowController &window, const QString &text)
{
    // A null editor needs no test of its own: dynamic_cast of null is null, so both branches are
    // passed over and the missing target gives false below.
    EditableViewer *editor = loadedEditor(window);
    QWidget *target = nullptr;
    if (auto *rich = dynamic_cast<RichTextEditorView *>(editor)) {
        // The cursor goes behind the last character, including a final line ending. Typing "omega"
        // into a file holding "alpha\n" therefore gives "alpha\nomega", which the tests expect on
        // disk after a save.
        rich->textEdit()->moveCursor(QTextCursor::End);
        target = rich->textEdit();
    } else if (auto *plain = dynamic_cast<TextEditorView *>(editor)) {
        plain->textView()->moveCursor(QTextCursor::End);
        target = plain->textView();
    }
    if (target == nullptr)
        return false;
    QTest::keyClicks(target, text);
    // Both flags are read right after the keys, without waiting: an edit has to be known to the
    // editor and to the window by the time the key has been handled. The tests that step or close
    // next depend on this, since an unedited window would ask nothing.
    return editor->hasUnsavedChanges() && window.isWindowModified();
}

// Presses Ctrl+S in the shown document's text, as the user does, once the menu's Save
// has followed the edit.
void pressSave(ViewerWindowController &window)
{
    QAction *save = menuCommand(window, u"Save"_s);
    // A disabled action does not answer to its shortcut, so the key has to wait for the menu. If
    // Save stays disabled this returns silently, and the caller learns of it when its own wait for
    // the save's outcome runs out.
    if (save == nullptr || !QTest::qWaitFor([save] { return save->isEnabled(); }, 10000))
        return;
    EditableViewer *editor = loadedEditor(window);
    QWidget *target = nullptr;
    if (auto *rich = dynamic_cast<RichTextEditorView *>(editor))
        target = rich->textEdit();
    else if (auto *plain = dynamic_cast<TextEditorView *>(editor))
        target = plain->textView();
    if (target == nullptr)
        return;
    target->setFocus();
    QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
}

// Counts the unsaved-edits questions shown, per window.
class AlertCounter final : public QObject
{
public:
    // A filter on the application object sees events before the widgets they are meant for, so
    // windows need no hook of their own. Questions shown before the counter was made are not
    // counted, so it has to exist before the first quit is asked.
    AlertCounter() { qApp->installEventFilter(this); }
    ~AlertCounter() override { qApp->removeEventFilter(this); }
    // A window that was never asked has no entry, and the lookup then gives 0 without adding one.
    int value(const QWidget *window) const { return m_counts.value(window); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Counts showings, not boxes: the same box shown twice counts as two. The count goes to
        // the box's direct parent, so that parent has to be the window later passed to value().
        if (event->type() == QEvent::Show && watched->objectName() == u"unsavedChangesAlert")
            ++m_counts[static_cast<QWidget *>(watched)->parentWidget()];
        // False lets the event go on to the box; true would swallow it and change what is being
        // observed.
        return false;
    }

private:
    // The keys serve as addresses only and are not followed here, so an entry does no harm once
    // its window is gone.
    QHash<const QWidget *, int> m_counts;
};

} // namespace

// A code file opened the way a pane opens it, edited with the keyboard and saved,
// reverted and zoomed through the application's own menu in the viewer window.
class ViewerEditingTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init and cleanup around each test function, and for a test with a _data
    // function around each of its rows. Rows therefore share no window, file or setting.
    void init();
    void cleanup();
    void codeFileEditedThroughTheWindow();
    void editMenuFollowsTheFocusedEditor();
    void documentSavedWithTheSaveKey_data();
    void documentSavedWithTheSaveKey();
    void failedSaveKeepsWindowOnItsFile_data();
    void failedSaveKeepsWindowOnItsFile();
    void stepAfterSavingMovesOn();
    void cancelledOverwriteIsARefusal();
    void dontSaveRevertsBeforeStepping();
    void closeAsksAndCancelKeepsWindow();
    void quitAsksEditedWindowsInTurn();
    void closingTheLastWindowQuitsAfterAsking();
    void saveInFlightHoldsTheWindow_data();
    void saveInFlightHoldsTheWindow();
    void noticeButtonsGiveTheKeysBack_data();
    void noticeButtonsGiveTheKeysBack();
    void noticeNamesWhatHappened_data();
    void noticeNamesWhatHappened();
    void refusedSaveOffersSaveAs_data();
    void refusedSaveOffersSaveAs();

private:
    // Both forms return an active window, or null when a file cannot be read, no window arrives or
    // it does not become active. The tests keep the result in a QPointer, because closing may
    // delete the window.
    ViewerWindowController *openInViewer(const QString &path);
    // A window stepping through `paths`, showing the first.
    ViewerWindowController *openInViewer(const QStringList &paths);

    // The order of these three is the order they are built in. Should they still be set when the
    // test object goes, they are destroyed in reverse, delegate first and home last, just as
    // cleanup() does it.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppDelegate> m_delegate;
};

// Builds the surroundings from the outside in: the home, then the settings, then the delegate made
// from those settings. Launching ends with waiting for a browser window, so a test begins with a
// window besides the viewers it opens. If a check here fails, Qt Test does not run the test
// itself.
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

// Viewers are deleted rather than closed, since closing an edited one would only put up its
// question and leave the window open. They go before the delegate, and the delegate before the
// settings it was made from. This runs after a failed test too, when windows may still hold edits.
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
    return openInViewer(QStringList{path});
}

ViewerWindowController *ViewerEditingTest::openInViewer(const QStringList &paths)
{
    // The list must not be empty, as its first item is the one shown. One path that cannot be read
    // makes the whole call fail, so a test never steps through fewer files than it named.
    QList<FileItem> items;
    for (const QString &path : paths) {
        auto item = readFileItem(QUrl::fromLocalFile(path));
        if (!item)
            return nullptr;
        items.append(*item);
    }
    // The window comes through a callback, possibly after this call has returned, which is why it
    // is waited for. The QPointer also turns null if the window is deleted meanwhile.
    QPointer<ViewerWindowController> viewer;
    ViewerWindowController::openViewer(items.first(), items,
                                       [&](ViewerWindowController *window) { viewer = window; });
    if (!QTest::qWaitFor([&] { return !viewer.isNull(); }, 10000))
        return nullptr;
    // Keyboard focus and window shortcuts belong to the active window. Without this step the later
    // focus checks and Ctrl+S would depend on which window happened to be in front.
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
    // The body begins with a no-break space, the bytes C2 A0, in a string. QTextDocument's plain
    // text turns that character into an ordinary space, so a save that wrote the text back
    // unexamined would alter a line nobody touched. The byte comparison after saving would catch
    // that, as well as a lost CR.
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

    // The cursor stands at the start of a freshly loaded document, so End goes to the end of the
    // first line and the typed 0 turns "let a = 1" into "let a = 10".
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
    // The new bytes can be on disk before the window has heard that the save ended, hence a wait
    // here rather than a plain check.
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
    // Fourteen lines, the edited one and thirteen of the body, each with a line ending, and the
    // empty block that follows the last ending make 15. A revert that took CR and LF for two line
    // breaks would give more.
    QCOMPARE(editor->textView()->document()->blockCount(), 15);
    QTRY_VERIFY(!viewer->isWindowModified());
    // With the text equal to the file again there is nothing to revert, and the command has to go
    // back to disabled.
    QTRY_VERIFY(!revert->isEnabled());
    QCOMPARE(Test::readFile(path), saved);

    // The zoom keys stop at 36 and 9 points; the ruler's numbers follow.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(editor->textView(), Qt::Key_Equal, Qt::ControlModifier);
    // Forty presses go past either end. From 36 down to 9 is 27 points, so with steps of a point
    // or more some presses are left over, and these must leave the size at its limit. The view's
    // real font is compared too, not just the size the editor reports.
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
    // A fixed size keeps the two pictures comparable. They are written only when the environment
    // variable names a folder, and the checks in between run either way.
    viewer->resize(760, 420);
    if (!shots.isEmpty())
        QVERIFY(viewer->grab().save(shots + u"/code-editor-light.png"_s));
    QCOMPARE(editor->themeName(), u"xcode"_s);
    viewer->setPalette(darkPalette());
    // Checked without a wait: the theme has to follow within the palette change itself. The check
    // before it shows that the window started out light, so this is a real switch.
    QCOMPARE(editor->themeName(), u"xcode-dark"_s);
    const QColor background = editor->textView()->palette().color(QPalette::Base);
    QVERIFY(background.lightnessF() < 0.3);
    // The ruler sits beside the text and has to take exactly its background, whichever color that
    // is; for the text itself being dark, below 0.3, is enough.
    QCOMPARE(editor->codeTextView()->ruler()->backgroundColor(), background);
    if (!shots.isEmpty())
        QVERIFY(viewer->grab().save(shots + u"/code-editor-dark.png"_s));
}

// The Edit menu's Undo, Cut, Copy and Paste act on the editor the user types in, as
// its own keys do, and say so by being enabled.
void ViewerEditingTest::editMenuFollowsTheFocusedEditor()
{
    const QString path = m_home->filePath(u"home/Documents/notes.txt"_s);
    QVERIFY(Test::writeFile(path, "one two\n"));
    QPointer<ViewerWindowController> viewer = openInViewer(path);
    QVERIFY(viewer);
    EditableViewer *editable = loadedEditor(*viewer);
    auto *editor = dynamic_cast<TextEditorView *>(editable);
    QVERIFY(editor);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor->textView()));
    QMenu *edit = nullptr;
    // Titles are compared with their access letter here, unlike in menuCommand(), so the ampersand
    // belongs to the match.
    for (QMenu *menu : viewer->menuBar()->findChildren<QMenu *>()) {
        if (menu->title() == u"&Edit"_s)
            edit = menu;
    }
    QVERIFY(edit);
    // Gives the action only if it exists and is enabled. The menu is never opened on screen, so
    // its aboutToShow signal is sent by hand; otherwise the enabled states would be left from an
    // earlier moment. A negative check would also pass for a mistyped title, but Undo and Copy are
    // each found enabled further down with the same spelling.
    const auto command = [&](const QString &title) {
        Q_EMIT edit->aboutToShow(); // validated as the menu opens
        QAction *action = menuCommand(*viewer, title);
        return action && action->isEnabled() ? action : nullptr;
    };
    // In a fresh document there is no edit to undo and no selection to copy, whereas Paste needs
    // neither.
    QVERIFY(!command(u"Undo"_s));
    QVERIFY(!command(u"Copy"_s));
    QVERIFY(command(u"Paste"_s));

    QTest::keyClick(editor->textView(), Qt::Key_End);
    QTest::keyClicks(editor->textView(), u" three"_s);
    QVERIFY(command(u"Undo"_s));
    // Characters typed in one run form a single undo step, so one Undo takes back all of " three"
    // and not just its last letter.
    command(u"Undo"_s)->trigger();
    QCOMPARE(editor->textView()->toPlainText(), u"one two\n"_s);
    QVERIFY(command(u"Redo"_s));

    command(u"Select All"_s)->trigger();
    QVERIFY(editor->textView()->textCursor().hasSelection());
    QVERIFY(command(u"Copy"_s));
    QVERIFY(command(u"Cut"_s));
    command(u"Cut"_s)->trigger();
    QCOMPARE(editor->textView()->toPlainText(), QString());

    // With the focus on a button, there is no text to act on.
    QToolButton *next = viewer->toolbarButton(u"viewer.next"_s);
    QVERIFY(next);
    next->setFocusPolicy(Qt::StrongFocus);
    next->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(next));
    // The cut just made could still be undone, so Undo is the telling check here: only the focus
    // having left the text can turn it off. Copy would be off in any case, as nothing is selected.
    QVERIFY(!command(u"Undo"_s));
    QVERIFY(!command(u"Copy"_s));
}

// Ctrl+S in the table and rich-text views saves from the window, while a cell is
// still being typed in as well.
void ViewerEditingTest::documentSavedWithTheSaveKey_data()
{
    // The table rows give the whole expected file, so the separator and the line endings, CR LF in
    // one and LF in the other, have to survive the save. The rich-text row gives just a piece of
    // text to look for, because saving may write the markup around it differently.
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
        // The file has two lines but the model one row: the header line is not counted.
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 1, 10000);
        // Column 2 holds the second field, the quantity, since column 0 of the model is not a
        // field of the file. In the file "pear,1" becomes "pear,7".
        const QModelIndex cell = table->model()->index(0, 2);
        table->table()->setCurrentIndex(cell);
        table->table()->edit(cell);
        // Opening the cell puts an editor widget of its own into it, and the keys must go to that
        // widget and not to the table. The typed 7 replaces the 1 rather than following it, as the
        // expected file shows.
        QTRY_VERIFY(QApplication::focusWidget() != table->table());
        typedInto = QApplication::focusWidget();
        QTest::keyClicks(typedInto, u"7"_s);
    } else if (auto *rich = qobject_cast<RichTextEditorView *>(viewer->current())) {
        QTRY_VERIFY_WITH_TIMEOUT(rich->isEditable(), 10000);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rich->textEdit()));
        typedInto = rich->textEdit();
        // The cursor is still at the start of the letter, so the words come out as "Hi Dear Ada".
        QTest::keyClicks(typedInto, u"Hi "_s);
    } else {
        QFAIL("no table or rich-text view");
    }
    QTRY_VERIFY(viewer->isWindowModified());
    QAction *save = menuCommand(*viewer, u"Save"_s);
    QVERIFY(save);
    QTRY_VERIFY(save->isEnabled());
    // The key goes to the widget being typed in, and the cell has not been confirmed with Return.
    // The save therefore has to take in the unfinished cell first, or the old quantity would be
    // written.
    QTest::keyClick(typedInto, Qt::Key_S, Qt::ControlModifier);
    if (name.endsWith(u".rtf"))
        QTRY_VERIFY_WITH_TIMEOUT(Test::readFile(path).contains(expected), 10000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(Test::readFile(path), expected, 10000);
    QTRY_VERIFY(!viewer->isWindowModified());
}

// A failed save from the prompt keeps the window on its file with its edits and shows
// the error: for stepping and for closing. The disk is "full" for every user, root
// included: the file-size limit is below the new content.
void ViewerEditingTest::failedSaveKeepsWindowOnItsFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("original");
    QTest::newRow("text editor") << u"notes.py"_s << QByteArray("first line\n");
    QTest::newRow("rich text") << u"letter.rtf"_s
                               << QByteArray(
                                      "{\\rtf1\\ansi{\\fonttbl\\f0 Serif;}\\f0 Dear Ada\\par}");
}

void ViewerEditingTest::failedSaveKeepsWindowOnItsFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, original);
    const QString path = m_home->filePath(u"home/Documents/"_s + name);
    const QString other = m_home->filePath(u"home/Documents/other.py"_s);
    QVERIFY(Test::writeFile(path, original));
    QVERIFY(Test::writeFile(other, "other\n"));
    QPointer<ViewerWindowController> viewer = openInViewer({path, other});
    QVERIFY(viewer);
    QVERIFY(typeAtEnd(*viewer, u"more words"_s));
    QPointer<QWidget> view = viewer->current();

    // The same window goes through both rounds, first stepping, then closing. The second works
    // only if the first failure left the edits, the view and the position as they were.
    for (const bool closing : {false, true}) {
        {
            // The limit holds for this block only, and the wait for the error is inside it because
            // the save goes on after the button's click has returned. The text row has 11 bytes
            // before the edit and 21 with it, both above 8.
            Test::FileSizeLimit full(8);
            QVERIFY(full.isSet());
            if (closing)
                viewer->close();
            else
                viewer->showNext();
            QVERIFY(answer(waitForAlert(*viewer), u"Save"_s));
            QTRY_VERIFY_WITH_TIMEOUT(shownError(*viewer) != nullptr, 20000);
        }
        QVERIFY(shownError(*viewer)->text().contains(name));
        QVERIFY(viewer && viewer->isVisible());
        QCOMPARE(viewer->index(), 0);
        // The very same view object has to be there: a file opened anew in a fresh view would have
        // lost the edits and the undo steps.
        QVERIFY(view && viewer->current() == view);
        QVERIFY(viewer->isWindowModified());
        QVERIFY(loadedEditor(*viewer)->hasUnsavedChanges());
        // A write that fails halfway must not have cut the file short, so the old content has to
        // be complete.
        QCOMPARE(Test::readFile(path), original);
        closeMessages(*viewer);
    }
}

// Saving from the prompt writes, then the window moves on.
void ViewerEditingTest::stepAfterSavingMovesOn()
{
    const QString path = m_home->filePath(u"home/Documents/a.py"_s);
    const QString other = m_home->filePath(u"home/Documents/b.py"_s);
    QVERIFY(Test::writeFile(path, "alpha\n"));
    QVERIFY(Test::writeFile(other, "beta\n"));
    QPointer<ViewerWindowController> viewer = openInViewer({path, other});
    QVERIFY(viewer);
    QVERIFY(typeAtEnd(*viewer, u"omega"_s));
    viewer->showNext();
    QVERIFY(answer(waitForAlert(*viewer), u"Save"_s));
    QTRY_COMPARE_WITH_TIMEOUT(viewer->index(), 1, 20000);
    // Read without waiting once the index has changed: the window may move on only after the file
    // is written. No line ending is added behind the typed word.
    QCOMPARE(Test::readFile(path), QByteArray("alpha\nomega"));
    QVERIFY(shownError(*viewer) == nullptr);
    QVERIFY(!viewer->isWindowModified());
}

// The file changed on disk after it was read: "Save" from the prompt asks before
// overwriting, and "Cancel" there refuses the step like a failed save, without an
// error, keeping the other program's change and the user's edits.
void ViewerEditingTest::cancelledOverwriteIsARefusal()
{
    const QString path = m_home->filePath(u"home/Documents/script.py"_s);
    const QString other = m_home->filePath(u"home/Documents/z.py"_s);
    QVERIFY(Test::writeFile(path, "x = 1\n"));
    QVERIFY(Test::writeFile(other, "z = 0\n"));
    QPointer<ViewerWindowController> viewer = openInViewer({path, other});
    QVERIFY(viewer);
    QVERIFY(typeAtEnd(*viewer, u"y = 2"_s));
    auto *editor = dynamic_cast<TextEditorView *>(loadedEditor(*viewer));
    QVERIFY(editor);
    // Written after the editor has read the file and been typed in, so the disk no longer matches
    // what the document was loaded from. Done earlier, it would simply be the content that was
    // loaded.
    QVERIFY(Test::writeFile(path, "x = 1\nfrom a shell\n"));
    viewer->showNext();
    QVERIFY(answer(waitForAlert(*viewer), u"Save"_s));
    QVERIFY(Vorel::Test::answerOverwriteQuestion(*editor->document(), u"Cancel"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->isSaving(), 10000);
    // Anything queued by the end of the save, such as a late step or an error box, gets its turn
    // before the checks that neither has come.
    QCoreApplication::processEvents();
    QCOMPARE(viewer->index(), 0);
    QVERIFY(shownError(*viewer) == nullptr);
    QVERIFY(viewer->isWindowModified());
    QCOMPARE(Test::readFile(path), QByteArray("x = 1\nfrom a shell\n"));
    QVERIFY(editor->textView()->toPlainText().endsWith(u"y = 2"_s));
}

void ViewerEditingTest::dontSaveRevertsBeforeStepping()
{
    const QString path = m_home->filePath(u"home/Documents/a.py"_s);
    const QString other = m_home->filePath(u"home/Documents/b.py"_s);
    QVERIFY(Test::writeFile(path, "alpha\n"));
    QVERIFY(Test::writeFile(other, "beta\n"));
    QPointer<ViewerWindowController> viewer = openInViewer({path, other});
    QVERIFY(viewer);
    QVERIFY(typeAtEnd(*viewer, u"omega"_s));
    auto *editor = dynamic_cast<TextEditorView *>(loadedEditor(*viewer));
    QVERIFY(editor);
    // Starts as false and is set from the window's state at the moment the next item is shown. It
    // stays false if the edits are dropped only after the step, and also if the signal never
    // comes.
    bool revertedBeforeLeaving = false;
    connect(viewer, &ViewerWindowController::itemShown, this,
            [&] { revertedBeforeLeaving = !viewer->isWindowModified(); });
    viewer->showNext();
    QCOMPARE(viewer->index(), 0); // nothing moves while the question is up
    QVERIFY(answer(waitForAlert(*viewer), u"Don’t Save"_s));
    QTRY_COMPARE(viewer->index(), 1);
    QVERIFY(revertedBeforeLeaving);
    QVERIFY(!viewer->isWindowModified());
    QCOMPARE(Test::readFile(path), QByteArray("alpha\n"));
}

void ViewerEditingTest::closeAsksAndCancelKeepsWindow()
{
    const QString path = m_home->filePath(u"home/Documents/item1.py"_s);
    QVERIFY(Test::writeFile(path, "one\n"));
    QPointer<ViewerWindowController> viewer = openInViewer(path);
    QVERIFY(viewer);
    QVERIFY(typeAtEnd(*viewer, u"two"_s));
    viewer->close();
    QMessageBox *box = waitForAlert(*viewer);
    QVERIFY(box);
    QCOMPARE(box->text(), u"Do you want to save the changes you made to “item1.py”?"_s);
    QCOMPARE(box->informativeText(), u"Your changes will be lost if you don’t save them."_s);
    QCOMPARE(box->defaultButton()->text(), u"Save"_s);
    QCOMPARE(box->buttonRole(box->buttons().last()), QMessageBox::DestructiveRole);
    QVERIFY(answer(box, u"Cancel"_s));
    // The old question has to be gone before the window is closed again, or the next
    // waitForAlert() could return the box already answered.
    QTRY_VERIFY(viewer->unsavedChangesAlert() == nullptr);
    QVERIFY(viewer && viewer->isVisible());
    QCOMPARE(Test::readFile(path), QByteArray("one\n"));
    viewer->close();
    QVERIFY(answer(waitForAlert(*viewer), u"Save"_s));
    // A window that really closes is deleted, which the QPointer shows by turning null. After the
    // Cancel above it was still set and visible.
    QTRY_VERIFY_WITH_TIMEOUT(viewer.isNull(), 20000);
    QCOMPARE(Test::readFile(path), QByteArray("one\ntwo"));
}

// Quitting asks each edited window once, in turn; a cancel stops the walk, and a save
// that has written leaves nothing to ask when the windows then close.
void ViewerEditingTest::quitAsksEditedWindowsInTurn()
{
    const QString dir = m_home->filePath(u"home/Documents/"_s);
    QVERIFY(Test::writeFile(dir + u"first.py"_s, "1\n"));
    QVERIFY(Test::writeFile(dir + u"second.py"_s, "2\n"));
    QVERIFY(Test::writeFile(dir + u"third.rtf"_s,
                            "{\\rtf1\\ansi{\\fonttbl\\f0 Serif;}\\f0 Three\\par}"));
    QPointer<ViewerWindowController> first = openInViewer(dir + u"first.py"_s);
    QPointer<ViewerWindowController> second = openInViewer(dir + u"second.py"_s);
    QPointer<ViewerWindowController> third = openInViewer(dir + u"third.rtf"_s);
    QVERIFY(first && second && third);
    // The first window is loaded but left unedited, so the quit has to pass over it without a
    // question.
    QVERIFY(loadedEditor(*first));
    QVERIFY(typeAtEnd(*second, u"x"_s));
    QVERIFY(typeAtEnd(*third, u"y"_s));
    AlertCounter asked;
    // Empty means that no answer has come yet, which a plain bool could not tell from a refusal.
    std::optional<bool> result;
    ViewerWindowController::confirmQuit([&](bool proceed) { result = proceed; });
    QVERIFY(answer(waitForAlert(*second), u"Don’t Save"_s));
    QVERIFY(answer(waitForAlert(*third), u"Cancel"_s));
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, false);
    QVERIFY(!second->isWindowModified()); // the second's answer stands
    QVERIFY(third->isWindowModified());
    // Answering "Don’t Save" during a quit drops the edits but closes nothing, so a later Cancel
    // still finds all three windows open.
    QCOMPARE(ViewerWindowController::openViewerWindows().size(), 3);

    // Asked again, only the third has edits; its save writes before the answer.
    result.reset();
    ViewerWindowController::confirmQuit([&](bool proceed) { result = proceed; });
    QVERIFY(answer(waitForAlert(*third), u"Save"_s));
    QTRY_COMPARE_WITH_TIMEOUT(result, std::optional<bool>(true), 20000);
    // The y was typed behind "Three". Only the text is looked for, since the markup around it may
    // have been written anew, and it must be there already when the quit is approved.
    QVERIFY(Test::readFile(dir + u"third.rtf"_s).contains("Threey"));
    for (ViewerWindowController *window : ViewerWindowController::openViewerWindows())
        window->close();
    QTRY_VERIFY(ViewerWindowController::openViewerWindows().isEmpty());
    // The windows were closed after the second quit without adding to these counts: the second was
    // asked in the first quit alone, the third in both.
    QCOMPARE(asked.value(first), 0);
    QCOMPARE(asked.value(second), 1);
    QCOMPARE(asked.value(third), 2); // once per quit
}

// Vorel never runs on with no window: closing the last one quits, once the questions of
// a quit are answered; Cancel keeps the window, and Vorel with it.
void ViewerEditingTest::closingTheLastWindowQuitsAfterAsking()
{
    const QString path = m_home->filePath(u"home/Documents/note.py"_s);
    QVERIFY(Test::writeFile(path, "note\n"));
    QPointer<ViewerWindowController> viewer = openInViewer(path);
    QVERIFY(viewer);
    QVERIFY(typeAtEnd(*viewer, u"more"_s));
    // The spy stands in for the end of the program: it records the approval while the test process
    // runs on.
    QSignalSpy approved(m_delegate.get(), &AppDelegate::terminationApproved);
    // Another window stays: the browser windows close as they always did.
    for (BrowserWindowController *window : BrowserWindowController::openBrowserWindows())
        window->frame()->close();
    QTRY_VERIFY(BrowserWindowController::openBrowserWindows().isEmpty());
    // The viewer is still open, so closing the browser windows must not count as closing the last
    // window.
    QCOMPARE(approved.size(), 0);

    // The last one: its edits are asked about first, and Cancel keeps everything.
    viewer->close();
    QVERIFY(answer(waitForAlert(*viewer), u"Cancel"_s));
    QVERIFY(viewer);
    QTRY_VERIFY(viewer->isVisible());
    QVERIFY(viewer->isWindowModified());
    QCOMPARE(approved.size(), 0);

    // Asked again and answered: the window closes and Vorel may end.
    viewer->close();
    QVERIFY(answer(waitForAlert(*viewer), u"Don’t Save"_s));
    // Exactly one approval: the question belonging to the close and the one belonging to the quit
    // must not both lead to an end.
    QTRY_COMPARE_WITH_TIMEOUT(approved.size(), 1, 20000);
    QTRY_VERIFY(viewer.isNull() || !viewer->isVisible());
    QCOMPARE(Test::readFile(path), QByteArray("note\n"));
}

// While a save's write is held up, a step, a close or a quit asked meanwhile waits:
// the window keeps its item and view, and a second Save starts no second write.
void ViewerEditingTest::saveInFlightHoldsTheWindow_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("step") << u"step"_s;
    QTest::newRow("close") << u"close"_s;
    QTest::newRow("quit") << u"quit"_s;
}

void ViewerEditingTest::saveInFlightHoldsTheWindow()
{
    QFETCH(QString, action);
    const QString path = m_home->filePath(u"home/Documents/a.py"_s);
    const QString other = m_home->filePath(u"home/Documents/b.py"_s);
    QVERIFY(Test::writeFile(path, "alpha\n"));
    QVERIFY(Test::writeFile(other, "beta\n"));
    QPointer<ViewerWindowController> viewer = openInViewer({path, other});
    QVERIFY(viewer);
    QVERIFY(typeAtEnd(*viewer, u"omega"_s));
    QPointer<QWidget> view = viewer->current();

    // The lane has to be blocked before the save starts, or the write could slip through. One
    // stuck job then shows that the save has got as far as its write and is held there.
    Test::LaneStall stall(IoExecutor::Lane::Mutation);
    stall.arm();
    viewer->saveCurrentDocument();
    QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 1, 10000);
    std::optional<bool> quit;
    if (action == u"step")
        viewer->showNext();
    else if (action == u"close")
        viewer->close();
    else
        ViewerWindowController::confirmQuit([&](bool proceed) { quit = proceed; });
    viewer->saveCurrentDocument(); // a second Save while the first is held
    // Gives the step, close or quit and the second Save a chance to do something wrong before the
    // state is checked.
    QCoreApplication::processEvents();
    QVERIFY(viewer && viewer->isVisible());
    QCOMPARE(viewer->index(), 0);
    QVERIFY(view && viewer->current() == view);
    // No question may appear while the save is under way: the edits are already being written, and
    // asking about them would offer to drop what is on its way to the disk.
    QVERIFY(viewer->unsavedChangesAlert() == nullptr);
    QVERIFY(!quit.has_value());
    // Still one job held: the second Save has not put another write behind the first.
    QCOMPARE(stall.stuck(), 1);
    QCOMPARE(Test::readFile(path), QByteArray("alpha\n"));

    // From here the test does nothing but wait. The request made while the write was held has to
    // carry on by itself, without being repeated and without a question.
    stall.release();
    QTRY_COMPARE_WITH_TIMEOUT(Test::readFile(path), QByteArray("alpha\nomega"), 20000);
    if (action == u"step") {
        QTRY_COMPARE_WITH_TIMEOUT(viewer->index(), 1, 20000);
    } else if (action == u"close") {
        QTRY_VERIFY_WITH_TIMEOUT(viewer.isNull(), 20000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(quit, std::optional<bool>(true), 20000);
        QVERIFY(viewer->unsavedChangesAlert() == nullptr);
    }
}

// After either button of the "changed by another program" notice the keys go to the
// document again: typed letters land in the text, Space types a blank instead of
// stepping to another file, and the save key saves this file.
void ViewerEditingTest::noticeButtonsGiveTheKeysBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("fromElsewhere");
    QTest::addColumn<QString>("button");
    // Two kinds of document and two buttons make four rows. The content from elsewhere differs
    // from the original in each pair, so the notice has a real change to report.
    const QByteArray code = "x = 1\n";
    const QByteArray rich = "{\\rtf1\\ansi{\\fonttbl\\f0 Serif;}\\f0 Dear Ada\\par}";
    const QByteArray richElsewhere = "{\\rtf1\\ansi{\\fonttbl\\f0 Serif;}\\f0 Dear Bob\\par}";
    for (const QString &button : {u"Keep My Version"_s, u"Reload"_s}) {
        QTest::newRow(qPrintable(u"code, "_s + button))
            << u"script.py"_s << code << QByteArray("x = 2\n") << button;
        QTest::newRow(qPrintable(u"rich text, "_s + button))
            << u"letter.rtf"_s << rich << richElsewhere << button;
    }
}

void ViewerEditingTest::noticeButtonsGiveTheKeysBack()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, fromElsewhere);
    QFETCH(QString, button);
    const QString path = m_home->filePath(u"home/Documents/"_s + name);
    const QString other = m_home->filePath(u"home/Documents/other.py"_s);
    QVERIFY(Test::writeFile(path, original));
    QVERIFY(Test::writeFile(other, "other\n"));
    // Two items: the toolbar's previous and next buttons are live.
    QPointer<ViewerWindowController> viewer = openInViewer({path, other});
    QVERIFY(viewer);
    QVERIFY(typeAtEnd(*viewer, u"mine"_s));
    EditableViewer *editor = loadedEditor(*viewer);
    QWidget *text = nullptr;
    DocumentFile *document = nullptr;
    DiskChangeNotice *notice = nullptr;
    // These two functions hide which editor is shown, so the steps after this block are the same
    // for both kinds.
    std::function<QString()> shown;
    std::function<bool()> isReady; // read, and open to typing
    if (auto *rich = dynamic_cast<RichTextEditorView *>(editor)) {
        text = rich->textEdit();
        document = rich->document();
        notice = rich->diskChangeNotice();
        shown = [rich] { return rich->textEdit()->toPlainText(); };
        isReady = [rich] { return rich->isEditable(); };
    } else if (auto *plain = dynamic_cast<TextEditorView *>(editor)) {
        text = plain->textView();
        document = plain->document();
        notice = plain->diskChangeNotice();
        shown = [plain] { return plain->textView()->toPlainText(); };
        isReady = [plain] { return plain->isLoaded(); };
    }
    QVERIFY(text && document && notice);
    // The change below must come after watching has begun; otherwise it might go unnoticed and the
    // notice would never appear.
    QTRY_VERIFY_WITH_TIMEOUT(document->isWatching(), 10000);

    QVERIFY(Test::writeFile(path, fromElsewhere));
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 10000);
    QPushButton *chosen = button == u"Reload" ? notice->reloadButton() : notice->keepButton();
    // A click focuses the button, as the pointer does.
    chosen->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(chosen, Qt::LeftButton);
    QVERIFY(notice->isHidden());
    if (button == u"Reload") {
        // All three conditions are needed. The editor may still count as ready with its old text
        // just after the click, so the edits being dropped and the typed word being gone are what
        // show that the reload has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(
            isReady() && !editor->hasUnsavedChanges() && !shown().contains(u"mine"_s), 10000);
    } else {
        // Keeping the edits still makes the document take note of what is now on disk. The save
        // further down finishes without an overwrite question being answered.
        QTRY_VERIFY_WITH_TIMEOUT(isLoadedContent(document->loaded(), fromElsewhere), 10000);
    }
    QCOMPARE(QApplication::focusWidget(), text);

    const QString before = shown();
    QTest::keyClicks(QApplication::focusWidget(), u"z y"_s);
    QCOMPARE(viewer->index(), 0);
    QVERIFY2(shown().contains(u"z y"_s), qPrintable(shown()));
    // Three characters more, neither fewer nor more: no key was lost, and no selected text was
    // replaced by the typing. The blank between the letters is the one that would step to the
    // other file if the window received it.
    QCOMPARE(shown().size(), before.size() + 3);
    QVERIFY(editor->hasUnsavedChanges());
    // The menu's Save follows the edit, so its key applies.
    QAction *save = menuCommand(*viewer, u"Save"_s);
    QVERIFY(save);
    QTRY_VERIFY(save->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(Test::readFile(path).contains("z y"), 10000);
    QTRY_VERIFY(!viewer->isWindowModified());
    // Had the keys moved the window on, the save could have landed in the neighboring file, so
    // that file is checked as well.
    QCOMPARE(Test::readFile(other), QByteArray("other\n"));
    QCOMPARE(viewer->index(), 0);
}

// The notice says what became of the file, and a save goes where the file is: the
// renamed file the user has open, or, after a move to the Trash, where the user says.
void ViewerEditingTest::noticeNamesWhatHappened_data()
{
    QTest::addColumn<QString>("happening");
    QTest::addColumn<QString>("notice");
    QTest::newRow("changed") << u"changed"_s
                             << u"\u201Cscript.py\u201D was changed by another program."_s;
    QTest::newRow("renamed")
        << u"renamed"_s
        << u"\u201Cscript.py\u201D was renamed to \u201Cmain.py\u201D by another program."_s;
    QTest::newRow("trashed") << u"trashed"_s << u"\u201Cscript.py\u201D was moved to the Trash."_s;
    QTest::newRow("deleted") << u"deleted"_s << u"\u201Cscript.py\u201D was deleted."_s;
}

void ViewerEditingTest::noticeNamesWhatHappened()
{
    QFETCH(QString, happening);
    QFETCH(QString, notice);
    const QString path = m_home->filePath(u"home/Documents/script.py"_s);
    const QString renamed = m_home->filePath(u"home/Documents/main.py"_s);
    QVERIFY(Test::writeFile(path, "x = 1\n"));
    QPointer<ViewerWindowController> viewer = openInViewer({path});
    QVERIFY(viewer);
    QVERIFY(typeAtEnd(*viewer, u"mine"_s));
    auto *editor = dynamic_cast<TextEditorView *>(loadedEditor(*viewer));
    QVERIFY(editor);
    QTRY_VERIFY_WITH_TIMEOUT(editor->document()->isWatching(), 10000);

    // Holds the path the file has after the move, as bytes, so that the file can be read there at
    // the end.
    std::optional<QByteArray> trashed;
    if (happening == u"changed") {
        QVERIFY(Test::writeFile(path, "x = 2\n"));
    } else if (happening == u"renamed") {
        QVERIFY(QFile::rename(path, renamed));
    } else if (happening == u"trashed") {
        const auto moved = Trash::moveToTrash(path.toUtf8());
        QVERIFY(moved);
        trashed = *moved;
    } else {
        QVERIFY(QFile::remove(path));
    }
    QTRY_VERIFY_WITH_TIMEOUT(editor->diskChangeNotice()->isVisible(), 10000);
    // For the changed and the deleted file the test ends with this text; the two branches below
    // follow only the cases where the file has gone to another place.
    QCOMPARE(editor->diskChangeNotice()->text(), notice);

    if (happening == u"renamed") {
        editor->textView()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(Test::readFile(renamed).contains("mine"), 10000);
        // The save has to write to the new name without bringing the old one back beside it.
        QVERIFY(!QFile::exists(path));
        QTRY_VERIFY(!viewer->isWindowModified());
    } else if (happening == u"trashed") {
        editor->textView()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QFileDialog *where = nullptr;
        // The lookup is part of the polled condition because the dialog is created only after the
        // save has found that the file is gone from its folder.
        QTRY_VERIFY_WITH_TIMEOUT(
            (where = viewer->window()->findChild<QFileDialog *>(u"saveWhereDialog"_s))
                && where->isVisible(),
            10000);
        if (qEnvironmentVariableIsSet("VOREL_SCREENSHOT_DIR"))
            viewer->window()->grab().save(qEnvironmentVariable("VOREL_SCREENSHOT_DIR")
                                          + u"/viewer-save-where.png"_s);
        // Nothing is written back under the old name, nor into the Trash.
        QVERIFY(!QFile::exists(path));
        const QString chosen = m_home->filePath(u"home/Documents/kept.py"_s);
        auto *nameField = where->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(nameField);
        nameField->setFocus();
        // Selecting everything lets the typed name replace a suggested one instead of being added
        // to it. No folder is chosen here, so the dialog has to open in home/Documents by itself
        // for the file to end up where it is expected.
        nameField->selectAll();
        QTest::keyClicks(nameField, u"kept.py"_s);
        QTest::keyClick(nameField, Qt::Key_Return);
        QTRY_VERIFY(!where || !where->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(Test::readFile(chosen).contains("mine"), 10000);
        QVERIFY(!QFile::exists(path));
        // The file in the Trash still has its content from before the edit, so the save did not
        // follow it there.
        QCOMPARE(Test::readFile(QString::fromUtf8(*trashed)), QByteArray("x = 1\n"));
    }
}

// A save into a folder that refuses it (a read-only file system refuses root too)
// offers Save As in the refusal: the edits go to another place, and the window's
// document is that file from then on. Cancel keeps the edits in the window.
void ViewerEditingTest::refusedSaveOffersSaveAs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<bool>("savesElsewhere");
    QTest::newRow("text, Save As") << u"notes.py"_s << QByteArray("first line\n") << true;
    QTest::newRow("rich text, Save As")
        << u"letter.rtf"_s << QByteArray("{\\rtf1\\ansi{\\fonttbl\\f0 Serif;}\\f0 Dear Ada\\par}")
        << true;
    QTest::newRow("text, Cancel") << u"notes.py"_s << QByteArray("first line\n") << false;
}

void ViewerEditingTest::refusedSaveOffersSaveAs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, original);
    QFETCH(bool, savesElsewhere);
    const QString volume = m_home->filePath(u"home/Locked"_s);
    QVERIFY(QDir().mkpath(volume));
    Test::TmpfsMount mount(volume);
    // Mounting needs rights that a normal user lacks, and without the mount there is no refusal to
    // test, so the row is skipped rather than failed.
    if (!mount.isMounted())
        QSKIP(qPrintable(u"Needs a tmpfs mount (run as root): "_s + mount.failure()));
    const QString path = volume + u'/' + name;
    QVERIFY(Test::writeFile(path, original));
    // The order counts: the file has to be written while the volume still takes writes, and the
    // volume locked before the viewer opens the file.
    QVERIFY(mount.remountReadOnly());
    QPointer<ViewerWindowController> viewer = openInViewer({path});
    QVERIFY(viewer);
    QVERIFY(typeAtEnd(*viewer, u"kept words"_s));

    pressSave(*viewer);
    QMessageBox *refusal = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((refusal = viewer->findChild<QMessageBox *>(u"saveRefusedQuestion"_s))
                                 && refusal->isVisible(),
                             20000);
    QVERIFY2(refusal->text().contains(name), qPrintable(refusal->text()));
    QCOMPARE(Test::readFile(path), original);
    if (!savesElsewhere) {
        QVERIFY(answer(refusal, u"Cancel"_s));
        // Waits until the answered box is gone altogether, since shownError() would take it for an
        // error for as long as it is visible.
        QTRY_VERIFY(!viewer->findChild<QMessageBox *>(u"saveRefusedQuestion"_s));
        // Nothing more to read: the user chose to keep the edits here.
        QVERIFY(shownError(*viewer) == nullptr);
        QVERIFY(viewer->isWindowModified());
        QVERIFY(loadedEditor(*viewer)->hasUnsavedChanges());
        return;
    }
    QVERIFY(answer(refusal, u"Save As\u2026"_s));
    QFileDialog *where = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (where = viewer->window()->findChild<QFileDialog *>(u"saveWhereDialog"_s))
            && where->isVisible(),
        10000);
    // This test has so far made only the locked folder, so the destination has to be created
    // before the dialog can go there.
    QVERIFY(QDir().mkpath(m_home->filePath(u"home/Documents"_s)));
    const QString chosen = m_home->filePath(u"home/Documents/copy of "_s + name);
    auto *nameField = where->findChild<QLineEdit *>(u"fileNameEdit"_s);
    QVERIFY(nameField);
    nameField->setFocus();
    nameField->selectAll();
    // The user goes to a folder of their own and names the copy there.
    where->setDirectory(QFileInfo(chosen).absolutePath());
    // Typed after the folder is set, so that the bare name, "copy of notes.py" for example, is
    // taken relative to the new folder and not to the read-only one.
    QTest::keyClicks(nameField, QFileInfo(chosen).fileName());
    QTest::keyClick(nameField, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(Test::readFile(chosen).contains("kept words"), 20000);
    // The window counts as saved although the file it was opened from never took the edits: its
    // document is now the copy.
    QTRY_VERIFY(!viewer->isWindowModified());
    QVERIFY(shownError(*viewer) == nullptr);
    QCOMPARE(Test::readFile(path), original);
}

// Widgets need a full QApplication, which this macro creates before it runs the tests. The
// generated file is included afterwards because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(ViewerEditingTest)
#include "ViewerEditingTest.moc"
