/*
 * Checks a view that switches between a rendered side, built by a factory passed in, and a source
 * editor for the same file. Showing the source drops the rendered side, and returning calls the
 * factory again, while the editor is made on first use and then kept with its edits. Each test
 * writes its file into a temporary directory declared before the view, so the file outlives the
 * view. Tests that type wait for the editor to load first.
 */
#include "viewerui/SourceEditingView.h"

#include "support/SaveAndWait.h"
#include "viewerui/CodeEditorView.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/TextEditorView.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Returns an empty URL when the file can't be opened or is written short. The QFile closes on
// return, which flushes the bytes before the view opens the file.
QUrl writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return QUrl::fromLocalFile(path);
}

// A rendered side that counts its stops.
class CountingPreview final : public QLabel, public StoppableViewer
{
public:
    explicit CountingPreview(int *stops)
        : m_stops(stops)
    {
    }
    void stopViewer() override { ++*m_stops; }

private:
    // Owned by the test and declared before the view, since closing the view still adds to it.
    int *m_stops;
};

// Searches all descendants by visible text, so these tests depend on the labels "Preview" and
// "Edit". Returns null when no button has the text.
QToolButton *button(const SourceEditingView &view, const QString &text)
{
    for (QToolButton *candidate : view.findChildren<QToolButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace

class SourceEditingViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startsRendered();
    void editsSurviveSwitching();
    void saveAndRevertWithoutEditorOnlyNotify();
    void renderedSideFollowsTheFile();
    void renderedSideIsStopped();
    void sourceEditorKind_data();
    void sourceEditorKind();
};

void SourceEditingViewTest::startsRendered()
{
    QTemporaryDir dir;
    int stops = 0;
    SourceEditingView view(writeFile(dir, u"a.json"_s, "{}"),
                           [&] { return new CountingPreview(&stops); });
    QVERIFY(!view.isShowingSource());
    QVERIFY(button(view, u"Preview"_s)->isChecked());
    QVERIFY(!button(view, u"Edit"_s)->isChecked());
    // No editor exists until the source side is first shown.
    QVERIFY(view.textEditor() == nullptr);
    QVERIFY(!view.hasUnsavedChanges());
    QVERIFY(dynamic_cast<CountingPreview *>(view.preview()) != nullptr);
}

void SourceEditingViewTest::editsSurviveSwitching()
{
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"a.json"_s, "{\"a\":1}\n");
    int builds = 0;
    SourceEditingView view(url, [&] {
        ++builds;
        return new CodeEditorView(url, TextEditorView::Mode::formattedJSON);
    });
    int changes = 0;
    view.setOnChange([&] { ++changes; });
    QTest::mouseClick(button(view, u"Edit"_s), Qt::LeftButton);
    QVERIFY(view.isShowingSource());
    QVERIFY(view.preview() == nullptr);
    TextEditorView *editor = view.textEditor();
    QVERIFY(editor != nullptr);
    // Loading finishes later, in the event loop, so keys are sent only after it.
    QVERIFY(QTest::qWaitFor([&] { return editor->isLoaded(); }, 20000));
    QTest::keyClicks(editor->textView(), u" "_s);
    QVERIFY(view.hasUnsavedChanges());
    QVERIFY(changes > 0);

    QTest::mouseClick(button(view, u"Preview"_s), Qt::LeftButton);
    // The factory ran once for the first rendered side and once more for this return, since the
    // first one was dropped on the switch to the source.
    QCOMPARE(builds, 2);
    QVERIFY(view.hasUnsavedChanges());
    // The hidden editor is out of the window's searches.
    QVERIFY(view.findChild<TextEditorView *>() != editor);
    QTest::mouseClick(button(view, u"Edit"_s), Qt::LeftButton);
    // The same pointer shows that the editor was kept, not rebuilt from the file, which is why the
    // typed space still counts as unsaved.
    QCOMPARE(view.textEditor(), editor);
    QVERIFY(view.hasUnsavedChanges());
}

void SourceEditingViewTest::saveAndRevertWithoutEditorOnlyNotify()
{
    QTemporaryDir dir;
    SourceEditingView view(writeFile(dir, u"a.svg"_s, "<svg/>"), [] { return new QLabel; });
    int changes = 0;
    view.setOnChange([&] { ++changes; });
    QVERIFY(Vorel::Test::saves(view));
    view.revertChanges();
    // Saving and reverting have nothing to write or undo here, yet the two together give two
    // notifications, and neither creates an editor.
    QCOMPARE(changes, 2);
    QVERIFY(view.textEditor() == nullptr);
}

// The rendered side shows the file as it is on disk: a save made while it is on
// screen, and a change by another program, rebuild it without a switch.
void SourceEditingViewTest::renderedSideFollowsTheFile()
{
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"notes.md"_s, "# Title\n");
    // Reads the file afresh on each call, so it serves both as the label's content and as the
    // expected state of the disk. An unreadable file gives an empty string.
    const auto onDisk = [url] {
        QFile file(url.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Reads the file as the factory's renderers do, into a plain label.
    SourceEditingView view(url, [onDisk] {
        auto *label = new QLabel(onDisk());
        label->setObjectName(u"rendered"_s);
        return label;
    });
    // Asks for the preview each time, because a rebuild may replace the label and leave an old
    // pointer dangling. With no label shown the result is empty.
    const auto rendered = [&view] {
        auto *label = qobject_cast<QLabel *>(view.preview());
        return label ? label->text() : QString();
    };
    view.showSide(true);
    TextEditorView *editor = view.textEditor();
    QVERIFY(editor);
    QVERIFY(QTest::qWaitFor([&] { return editor->isLoaded(); }, 20000));
    // The end lies after the final newline, so the typed word becomes a second line.
    editor->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->textView(), u"More"_s);
    view.showSide(false);
    // The unsaved word stays out of the rendered side, which still shows the disk.
    QCOMPARE(rendered(), u"# Title\n"_s);
    QVERIFY(Vorel::Test::saves(view));
    QCOMPARE(onDisk(), u"# Title\nMore"_s);
    QCOMPARE(rendered(), u"# Title\nMore"_s);
    QVERIFY(!view.isShowingSource());

    QFile file(url.toLocalFile());
    QVERIFY(file.open(QIODevice::Append));
    QVERIFY(file.write("\nFrom a shell") > 0);
    file.close();
    // The change is noticed some time after the write, so the check polls for up to ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(rendered(), u"# Title\nMore\nFrom a shell"_s, 10000);
    // The editor, holding no edits, reads it too.
    QTRY_COMPARE_WITH_TIMEOUT(editor->textView()->toPlainText(), u"# Title\nMore\nFrom a shell"_s,
                              10000);
}

void SourceEditingViewTest::renderedSideIsStopped()
{
    QTemporaryDir dir;
    int stops = 0;
    {
        // The inner scope destroys the view, so the count can be read after closing.
        SourceEditingView view(writeFile(dir, u"a.svg"_s, "<svg/>"),
                               [&] { return new CountingPreview(&stops); });
        view.showSide(true);
        QCOMPARE(stops, 1); // the rendered side left
        view.showSide(false);
        // Coming back builds a new rendered side, and building one stops nothing.
        QCOMPARE(stops, 1);
    }
    QCOMPARE(stops, 2); // closing stops the one shown
}

void SourceEditingViewTest::sourceEditorKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("code");
    QTest::newRow("txt") << u"a.txt"_s << false;
    QTest::newRow("svg") << u"a.svg"_s << true;
    QTest::newRow("json") << u"a.json"_s << true;
}

void SourceEditingViewTest::sourceEditorKind()
{
    QFETCH(QString, name);
    QFETCH(bool, code);
    QTemporaryDir dir;
    // Every row has the same content, "x", so only the file name can decide the kind of editor.
    // The rendered side is a plain label, so a CodeEditorView found below must be the source
    // editor.
    SourceEditingView view(writeFile(dir, name, "x"), [] { return new QLabel; });
    view.showSide(true);
    QCOMPARE(view.findChild<CodeEditorView *>() != nullptr, code);
    QVERIFY(view.textEditor() != nullptr);
}

QTEST_MAIN(SourceEditingViewTest)
#include "SourceEditingViewTest.moc"
