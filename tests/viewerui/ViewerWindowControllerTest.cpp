/*
 * Drives ViewerWindowController through its commands, keys, toolbar buttons and static openers,
 * and checks the index, the title, what is enabled and which view is shown. Before each test
 * init() installs services whose makeViewer forwards to m_viewMaker, so a test picks its views by
 * assigning that function before it builds a window. makeWindow() works on paths that need not
 * exist, whereas openFiles() clears the services and opens real files. The services are static and
 * outlive a test, so cleanup() closes the windows, waits until none is listed and installs empty
 * services.
 */
#include "viewerui/ViewerWindowController.h"

#include "model/FileItem.h"
#include "pdfviewers/PdfViewerView.h"
#include "platform/LocalPath.h"
#include "support/IsolatedHome.h"
#include "support/ScopedEnvironment.h"
#include "support/SystemMimeData.h"
#include "support/TestFiles.h"
#include "viewerui/DocumentFile.h"
#include "viewerui/ImageViewerView.h"
#include "viewerui/TextEditorView.h"
#include "viewerui/ViewerFactory.h"
#include "viewerui/ViewerProtocols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Fills in only the URL and the name, without touching the disk, so the path need not exist. Tests
// that need a real entry use readFileItem() instead.
FileItem fakeItem(const QString &path)
{
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(path));
    item.name = QUrl::fromLocalFile(path).fileName();
    return item;
}

// A view with edits that saves at once. The editors themselves, which write on a
// worker, are tried in the viewer editing test.
class StandInEditor final : public QWidget, public EditableViewer
{
public:
    explicit StandInEditor(QWidget *parent)
        : QWidget(parent)
    {
    }
    bool hasUnsavedChanges() const override { return edited; }
    void setOnChange(std::function<void()> onChange) override { changed = std::move(onChange); }
    // Completes before it returns, so a test can check the window right after the save command.
    // The flag is cleared before the completion runs, so a callback that asks hasUnsavedChanges()
    // already gets false.
    void saveChanges(std::function<void(Result<void>)> completion) override
    {
        ++saves;
        edited = false;
        completion({});
    }
    // Does not call `changed`, so the window has to update its title mark and commands after a
    // revert without being told.
    void revertChanges() override
    {
        ++reverts;
        edited = false;
    }
    // Plays the part of the user typing. The flag is set before the callback, since the listener
    // will ask hasUnsavedChanges(); the callback is tested first because calling an empty
    // std::function throws.
    void edit()
    {
        edited = true;
        if (changed)
            changed();
    }

    bool edited = false;
    int saves = 0;
    int reverts = 0;
    std::function<void()> changed;
};

// Keeps the signed seconds of each skip in order, so a test can tell forward from back and a 5
// second step from one of 10.
class StandInPlayer final : public QWidget, public MediaPlayerControlling, public StoppableViewer
{
public:
    explicit StandInPlayer(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }
    void skipSeconds(double seconds) override { skips.append(seconds); }
    void togglePlayPause() override { ++toggles; }
    void stopViewer() override { ++stops; }
    QList<double> skips;
    int toggles = 0;
    int stops = 0;
};

// Is stoppable but neither a player nor an editor, so a count above zero can only come from the
// stopViewer() call itself.
class StandInStoppable final : public QWidget, public StoppableViewer
{
public:
    explicit StandInStoppable(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }
    void stopViewer() override { ++stops; }
    int stops = 0;
};

// The two lists run in parallel: entry i of both comes from the same call, so their lengths also
// tell how often a folder was revealed.
class RecordingRevealer final : public FolderRevealer
{
public:
    void revealInNewBrowserWindow(const QUrl &folder, const QSet<QUrl> &items) override
    {
        folders.append(folder);
        selections.append(items);
    }
    QList<QUrl> folders;
    QList<QSet<QUrl>> selections;
};

} // namespace

class ViewerWindowControllerTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each row of a data-driven test as well, so two rows
    // never work on the same window.
    void init();
    void cleanup();

    void positionAndStepping_data();
    void positionAndStepping();
    void singleItemBeepsAndDisablesStepping();
    void viewableItems_data();
    void viewableItems();
    void openViewerClassifiesFilesOnDisk();
    void viewThatCannotBeMadeLeavesMessage();
    void imageZoomCommands();
    void pdfZoomAndFit();
    void zoomReachesTheTextInsideASwitcher_data();
    void zoomReachesTheTextInsideASwitcher();
    void rotateOnlyStillImagesAndRefreshAfterTool();
    void showInFilesRevealsContainingFolder();
    void openInAppFailureIsShown();

    void saveAndRevertFollowEdits();

    void playerKeys_data();
    void playerKeys();
    void arrowKeysStepUnlessTextIsFocused();
    void documentOpensWithTheKeyboard_data();
    void documentOpensWithTheKeyboard();
    void titleFollowsAFileRenamedByAnotherProgram();

    void findersSearchPreOrder();
    void tearDownStopsOnlyTheViewItself();

private:
    // Twelve items whose views are plain widgets unless a test supplies others.
    ViewerWindowController *
    makeWindow(int count, int index, ViewerKind kind = ViewerKind::quickLook);
    // Opens the real viewers on `names` made in `dir` (each with `contents`), the first
    // shown, as the browser opens them; the window once it is active.
    ViewerWindowController *
    openFiles(const QTemporaryDir &dir, const QStringList &names, const QByteArray &contents);

    // Kept as a member so that a test can change one field and keep the rest; it then has to pass
    // the struct to setServices() again.
    ViewerWindowServices m_services;
    // May return null, which stands for a view that cannot be made.
    std::function<QWidget *(const FileItem &, ViewerKind, QWidget *)> m_viewMaker;
    // The editors belong to their parent widgets and go with them. QPointer turns such entries
    // null, which cleanup() checks before it writes to one.
    QList<QPointer<StandInEditor>> m_editors;
};

void ViewerWindowControllerTest::init()
{
    m_editors.clear();
    // The default view is an editor without edits, recorded so that a test can reach it through
    // m_editors.
    m_viewMaker = [this](const FileItem &, ViewerKind, QWidget *parent) -> QWidget * {
        auto *editor = new StandInEditor(parent);
        m_editors.append(editor);
        return editor;
    };
    m_services = ViewerWindowServices();
    // Looks up m_viewMaker at each call instead of copying it, so a test can assign another maker
    // without installing the services again.
    m_services.makeViewer = [this](const FileItem &item, ViewerKind kind, QWidget *parent) {
        return m_viewMaker(item, kind, parent);
    };
    ViewerWindowController::setServices(m_services);
}

void ViewerWindowControllerTest::cleanup()
{
    for (ViewerWindowController *window : ViewerWindowController::openViewerWindows()) {
        if (QMessageBox *box = window->unsavedChangesAlert())
            box->close();
        for (const auto &editor : std::as_const(m_editors)) {
            if (editor)
                editor->edited = false;
        }
        window->close();
    }
    // Closing may finish only once the event loop has run, so this polls for up to 10 seconds. The
    // next test then does not find this one's windows in the static list.
    QTRY_VERIFY_WITH_TIMEOUT(ViewerWindowController::openViewerWindows().isEmpty(), 10000);
    // The makers installed by init() capture this object, so they are not left behind in the
    // static services.
    ViewerWindowController::setServices({});
}

// Names count from 1 while the index counts from 0, so index 2 shows item3.bin. All items get the
// same kind. The test does not own the window; cleanup() finds it through openViewerWindows() and
// closes it.
ViewerWindowController *
ViewerWindowControllerTest::makeWindow(int count, int index, ViewerKind kind)
{
    QList<FileItem> items;
    QList<ViewerKind> kinds;
    for (int i = 1; i <= count; ++i) {
        items.append(fakeItem(u"/nowhere/item%1.bin"_s.arg(i)));
        kinds.append(kind);
    }
    auto *window = new ViewerWindowController(items, kinds, index);
    window->show();
    return window;
}

void ViewerWindowControllerTest::positionAndStepping_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QString>("expectedTitle");

    // The title joins the file name, Qt's [*] placeholder for the modified mark and the position
    // counted from 1. windowTitle() returns the placeholder as it was set, so it appears in the
    // expected text.
    QTest::newRow("third of twelve") << 2 << QList<int>{} << 2 << u"item3.bin[*] — 3 of 12"_s;
    // Index 11 is the last of twelve, and one step on leads to index 0.
    QTest::newRow("next on the last wraps")
        << 11 << QList<int>{1} << 0 << u"item1.bin[*] — 1 of 12"_s;
    QTest::newRow("previous on the first wraps")
        << 0 << QList<int>{-1} << 11 << u"item12.bin[*] — 12 of 12"_s;
    // The index goes 5, 6, 7 and back to 6, which is the seventh item.
    QTest::newRow("there and back")
        << 5 << QList<int>{1, 1, -1} << 6 << u"item7.bin[*] — 7 of 12"_s;
}

void ViewerWindowControllerTest::positionAndStepping()
{
    QFETCH(int, start);
    QFETCH(QList<int>, steps);
    QFETCH(int, expectedIndex);
    QFETCH(QString, expectedTitle);

    ViewerWindowController *window = makeWindow(12, start);
    // Only the sign of a step matters; each entry is a single move.
    for (int step : steps) {
        if (step > 0)
            window->showNext();
        else
            window->showPrevious();
    }
    QCOMPARE(window->index(), expectedIndex);
    QCOMPARE(window->windowTitle(), expectedTitle);
    QCOMPARE(window->windowFilePath(), u"/nowhere/item%1.bin"_s.arg(expectedIndex + 1));
    // Both commands stay enabled at either end of the list, because stepping wraps around.
    QVERIFY(window->command(u"showNext"_s)->isEnabled());
    QVERIFY(window->command(u"showPrevious"_s)->isEnabled());
}

// With one item the title leaves out the position, and there is nowhere to step to.
void ViewerWindowControllerTest::singleItemBeepsAndDisablesStepping()
{
    ViewerWindowController *window = makeWindow(1, 0);
    QSignalSpy beeps(window, &ViewerWindowController::beeped);
    QCOMPARE(window->windowTitle(), u"item1.bin[*]"_s);
    QVERIFY(!window->command(u"showNext"_s)->isEnabled());
    QVERIFY(!window->command(u"showPrevious"_s)->isEnabled());

    // Two keys and two button clicks must give four beeps, so the toolbar buttons have to react to
    // a click even though the commands are disabled.
    QTest::keyClick(window->current(), Qt::Key_Right);
    QTest::keyClick(window->current(), Qt::Key_Left);
    QTest::mouseClick(window->toolbarButton(u"viewer.next"_s), Qt::LeftButton);
    QTest::mouseClick(window->toolbarButton(u"viewer.previous"_s), Qt::LeftButton);
    QCOMPARE(beeps.count(), 4);
    QCOMPARE(window->index(), 0);
}

void ViewerWindowControllerTest::viewableItems_data()
{
    QTest::addColumn<int>("opened");       // index into the pane's items, -1: not listed
    QTest::addColumn<QList<int>>("kinds"); // -1: no kind
    QTest::addColumn<QList<int>>("expectedItems");
    QTest::addColumn<int>("expectedIndex");

    // Items 1 and 4 have no kind, which leaves 0, 2, 3 and 5. The opened item 3 is now third in
    // that list, hence index 2.
    QTest::newRow("items without a kind are skipped")
        << 3 << QList<int>{1, -1, 1, 4, -1, 13} << QList<int>{0, 2, 3, 5} << 2;
    QTest::newRow("first viewable") << 0 << QList<int>{1, -1} << QList<int>{0} << 0;
    // A file that is not in the pane is shown alone, without the pane's items as neighbours,
    // although all of them could be viewed.
    QTest::newRow("the opened file stays when not listed")
        << -1 << QList<int>{1, 1, 1} << QList<int>{-1} << 0;
    // The opened file is listed, but the pane has no kind for it. The kind it was opened with
    // still holds, and again it is shown alone.
    QTest::newRow("the opened file stays when the pane saw no kind")
        << 1 << QList<int>{1, -1, 1} << QList<int>{1} << 0;
}

void ViewerWindowControllerTest::viewableItems()
{
    QFETCH(int, opened);
    QFETCH(QList<int>, kinds);
    QFETCH(QList<int>, expectedItems);
    QFETCH(int, expectedIndex);

    QList<FileItem> items;
    QList<std::optional<ViewerKind>> itemKinds;
    for (int i = 0; i < kinds.size(); ++i) {
        items.append(fakeItem(u"/f/%1"_s.arg(i)));
        // The numbers are cast straight to ViewerKind, so the rows depend on the order of that
        // enum; a negative one becomes an absent kind.
        itemKinds.append(kinds[i] < 0 ? std::nullopt : std::optional(ViewerKind(kinds[i])));
    }
    // The opened item is either one from the pane or, for -1, a file from another folder that
    // equals none of them.
    const FileItem item = opened < 0 ? fakeItem(u"/elsewhere/x.png"_s) : items[opened];
    const ViewableItems viewable = selectViewableItems(item, ViewerKind::image, items, itemKinds);
    QList<FileItem> expected;
    // Here -1 stands for the opened item itself, wherever it came from.
    for (int i : expectedItems)
        expected.append(i < 0 ? item : items[i]);
    QCOMPARE(viewable.items, expected);
    // Items and kinds are parallel lists, and the index must point at the opened item in both.
    QCOMPARE(viewable.kinds.size(), viewable.items.size());
    QCOMPARE(viewable.index, expectedIndex);
    QCOMPARE(viewable.items[viewable.index], item);
}

void ViewerWindowControllerTest::openViewerClassifiesFilesOnDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<FileItem> items;
    // Three files and a folder in between. The folder is there to be dropped, so that the index in
    // the window differs from the one in the pane.
    for (const QString &name : {u"a.png"_s, u"b folder"_s, u"c.png"_s, u"d.pdf"_s}) {
        const QString path = dir.filePath(name);
        if (name.endsWith(u"folder"))
            QVERIFY(QDir().mkdir(path));
        else if (name.endsWith(u".png")) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(path));
        } else
            QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        // Read from disk after the file or folder exists, so the item carries what the file system
        // reports rather than only a name.
        auto item = readFileItem(urlFromLocalPath(QFile::encodeName(path)));
        QVERIFY(item);
        items.append(*item);
    }
    QPointer<ViewerWindowController> opened;
    // The window arrives through the callback, which may run after openViewer() has returned. The
    // callback writes to a local variable, so the test waits for it before going on.
    ViewerWindowController::openViewer(items[2], items,
                                       [&](ViewerWindowController *window) { opened = window; });
    QTRY_VERIFY_WITH_TIMEOUT(opened, 10000);
    QCOMPARE(opened->items().size(), 3); // the folder has no kind
    // c.png was at index 2 in the pane; without the folder before it, it is at index 1 and shown
    // as 2 of 3.
    QCOMPARE(opened->index(), 1);
    QCOMPARE(opened->windowTitle(), u"c.png[*] — 2 of 3"_s);
    QCOMPARE(opened->currentKind(), ViewerKind::image);
}

void ViewerWindowControllerTest::viewThatCannotBeMadeLeavesMessage()
{
    // Only the second item fails, so the test can step into the failure and out of it again.
    m_viewMaker = [](const FileItem &item, ViewerKind, QWidget *parent) -> QWidget * {
        return item.name == u"item2.bin" ? nullptr : new QWidget(parent);
    };
    ViewerWindowController *window = makeWindow(3, 0);
    // Watches the first view without keeping it alive, so that its deletion can be seen below.
    QPointer<QWidget> first = window->current();
    QVERIFY(first);
    window->showNext();
    // The old view is gone and never named again; title and position follow the step.
    QVERIFY(window->current() == nullptr);
    // The window lets go of the view at once, but the deletion itself may wait for the event loop,
    // hence the retry.
    QTRY_VERIFY(first.isNull());
    QCOMPARE(window->windowTitle(), u"item2.bin[*] — 2 of 3"_s);
    auto *message = window->container()->findChild<QLabel *>(u"cannotShow"_s);
    QVERIFY(message && message->isVisible());
    QCOMPARE(message->text(), u"This file can’t be shown."_s);
    window->showNext();
    QVERIFY(window->current() != nullptr);
    // The same label is used again after the step, so the window has to hide it and not delete it.
    QVERIFY(!message->isVisible());
}

void ViewerWindowControllerTest::imageZoomCommands()
{
    m_viewMaker = [](const FileItem &, ViewerKind, QWidget *parent) -> QWidget * {
        // Larger than the window, so fitting it needs a magnification below 1 and differs clearly
        // from the actual size.
        QImage image(4000, 3000, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return new ImageViewerView(image, parent);
    };
    ViewerWindowController *window = makeWindow(2, 0, ViewerKind::image);
    auto *view = qobject_cast<ImageViewerView *>(window->current());
    QVERIFY(view);
    // The fitted scale depends on the size the view gets from the layout, which may settle only
    // after show().
    QTRY_VERIFY(view->magnification() < 1.0);
    QVERIFY(view->isFitted());
    window->actualSize();
    QCOMPARE(view->magnification(), 1.0);
    QVERIFY(!view->isFitted());
    // More steps than are needed to reach the limit, so the value must stop there exactly instead
    // of running past it. The 60 steps down do the same for the lower limit, starting from the
    // upper one.
    for (int i = 0; i < 40; ++i)
        window->perform(u"biggerIcons"_s, {});
    QCOMPARE(view->magnification(), ImageViewerView::maximumMagnification);
    for (int i = 0; i < 60; ++i)
        window->zoomOut();
    QCOMPARE(view->magnification(), ImageViewerView::minimumMagnification);
    window->fitToWindow();
    QVERIFY(view->isFitted());
    // The fitted scale lies strictly between the lower limit and 1, which shows that it was worked
    // out anew and not left at the last zoom.
    QVERIFY(view->magnification() > ImageViewerView::minimumMagnification);
    QVERIFY(view->magnification() < 1.0);
}

void ViewerWindowControllerTest::pdfZoomAndFit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.pdf"_s);
    {
        // The painter is destroyed before the writer, and both at the end of this block, so the
        // PDF is complete on disk before a viewer opens it.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(100, 100, u"Page one"_s);
    }
    m_viewMaker = [](const FileItem &item, ViewerKind, QWidget *parent) -> QWidget * {
        return new PdfViewerView(item.url(), parent);
    };
    QList<FileItem> items{fakeItem(path)};
    auto *window = new ViewerWindowController(items, {ViewerKind::pdf}, 0);
    window->show();
    auto *view = qobject_cast<PdfViewerView *>(window->current());
    QVERIFY(view);
    // Attached before the event loop gets to run again, so that a load finishing later is caught
    // by the wait. The signal's first argument tells whether the document could be read.
    QSignalSpy loaded(view, &PdfViewerView::loaded);
    QVERIFY(loaded.wait(10000));
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::FitInView);
    window->actualSize();
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::Custom);
    QCOMPARE(view->zoomFactor(), 1.0);
    // One step is a factor of 1.25: 1.0 becomes 1.25, and two steps out give 1.0 and then 1.0 /
    // 1.25 = 0.8.
    window->zoomIn();
    QCOMPARE(view->zoomFactor(), 1.25);
    window->zoomOut();
    window->zoomOut();
    QCOMPARE(view->zoomFactor(), 0.8);
    window->fitToWindow();
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::FitInView);
}

void ViewerWindowControllerTest::zoomReachesTheTextInsideASwitcher_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("zooms");
    QTest::newRow("formatted JSON") << u"data.json"_s << QByteArray("{\"a\": [1, 2]}") << true;
    QTest::newRow("SVG drawing") << u"shape.svg"_s
                                 << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' "
                                               "width='10' height='10'/>")
                                 << false;
}

// A view holding a text editor (formatted JSON in the rendered and source switcher)
// takes the zoom commands as the editor's point size; a drawing inside one does not zoom.
void ViewerWindowControllerTest::zoomReachesTheTextInsideASwitcher()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(bool, zooms);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    m_viewMaker = [](const FileItem &item, ViewerKind kind, QWidget *parent) -> QWidget * {
        return makeViewer(item, kind, {}, parent);
    };
    const ViewerKind kind = name.endsWith(u".json"_s) ? ViewerKind::json : ViewerKind::svg;
    auto *window = new ViewerWindowController({fakeItem(path)}, {kind}, 0);
    window->show();
    auto *zoomIn = window->findChild<QToolButton *>(u"viewer.zoomIn"_s);
    QVERIFY(zoomIn);
    // Searches below the current view, because the editor sits inside the switcher and is not the
    // view itself.
    TextEditorView *editor = findFirst<TextEditorView>(window->current());
    if (!zooms) {
        QVERIFY(editor == nullptr);
        QTRY_VERIFY(!zoomIn->isEnabled());
        window->zoomIn(); // nothing to act on, and no harm
        // Closed while the temporary folder still exists; the folder is removed when the function
        // returns.
        window->close();
        return;
    }
    QVERIFY(editor);
    // The zoom button is checked only after the text has loaded, and with a retry, as its state
    // may follow the signal a little later.
    QSignalSpy loaded(editor, &TextEditorView::loaded);
    QVERIFY(loaded.wait(10000));
    QTRY_VERIFY(zoomIn->isEnabled());
    // Compared with the size at the start, so the default font does not matter. From 13 points,
    // one step in gives 14 and two steps out give 12.
    const qreal before = editor->fontSize();
    window->zoomIn();
    QCOMPARE(editor->fontSize(), before + 1);
    window->zoomOut();
    window->zoomOut();
    QCOMPARE(editor->fontSize(), before - 1);
    window->close();
}

void ViewerWindowControllerTest::rotateOnlyStillImagesAndRefreshAfterTool()
{
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(u"photo.png"_s);
    QImage image(60, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(imagePath));
    auto imageItem = readFileItem(urlFromLocalPath(QFile::encodeName(imagePath)));
    QVERIFY(imageItem);

    // The tool writes the file a while after it was asked, then reports.
    QList<QUrl> rotated;
    // Without a maker the window builds the real viewers, which are needed here to read the
    // picture back from disk.
    m_services.makeViewer = {};
    m_services.rotateImages = [&](const QList<QUrl> &urls, bool clockwise, QWidget *,
                                  std::function<void(bool)> finished) {
        // On failure QVERIFY returns from this lambda only; `finished` is then not called, and the
        // wait for itemShown below fails.
        QVERIFY(!clockwise);
        rotated += urls;
        // The timer fires after this lambda has returned, so it holds its own copies of `urls` and
        // `finished`.
        QTimer::singleShot(300, [urls, finished] {
            // A quarter turn to the left makes 60 × 20 into 20 × 60. The result overwrites the
            // same file, so the window sees it only if it reads the file again.
            QImage turned(QString::fromUtf8(localPathBytes(urls.first())));
            turned.transformed(QTransform().rotate(-90))
                .save(QString::fromUtf8(localPathBytes(urls.first())));
            finished(true);
        });
    };
    ViewerWindowController::setServices(m_services);

    QList<FileItem> items{*imageItem, fakeItem(dir.filePath(u"doc.pdf"_s)),
                          fakeItem(dir.filePath(u"anim.gif"_s))};
    auto *window = new ViewerWindowController(
        items, {ViewerKind::image, ViewerKind::pdf, ViewerKind::animation}, 0);
    window->show();
    QSignalSpy beeps(window, &ViewerWindowController::beeped);
    QVERIFY(window->toolbarButton(u"viewer.rotate"_s)->isEnabled());
    auto *view = qobject_cast<ImageViewerView *>(window->current());
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(view->hasImage(), 10000);
    QCOMPARE(view->image().size(), QSize(60, 20));

    // Attached after the first picture was shown, so the signal awaited below belongs to the
    // refresh.
    QSignalSpy shown(window, &ViewerWindowController::itemShown);
    window->rotateImage();
    QCOMPARE(rotated, QList<QUrl>{imageItem->url()});
    QVERIFY(shown.wait(10000));
    // Asked for again, since the refresh may replace the widget and leave `view` pointing at a
    // deleted one.
    auto *fresh = qobject_cast<ImageViewerView *>(window->current());
    QVERIFY(fresh);
    QTRY_VERIFY_WITH_TIMEOUT(fresh->hasImage(), 10000);
    QCOMPARE(fresh->image().size(), QSize(20, 60));

    // Neither the PDF nor the animation can be rotated: the button is off, and calling the command
    // anyway beeps once per item without reaching the tool, so `rotated` keeps its single entry.
    for (int i = 1; i <= 2; ++i) {
        window->showNext();
        QVERIFY(!window->toolbarButton(u"viewer.rotate"_s)->isEnabled());
        window->rotateImage();
        QCOMPARE(beeps.count(), i);
    }
    QCOMPARE(rotated.size(), 1);
}

void ViewerWindowControllerTest::showInFilesRevealsContainingFolder()
{
    RecordingRevealer revealer;
    // Only the address is handed over, so the revealer has to outlive the command performed below.
    m_services.revealer = &revealer;
    ViewerWindowController::setServices(m_services);
    ViewerWindowController *window = makeWindow(3, 1);
    window->perform(u"revealInFinder"_s, {});
    // Index 1 is item2.bin: its folder is revealed once, with that file as the only selection.
    QCOMPARE(revealer.folders, QList<QUrl>{QUrl::fromLocalFile(u"/nowhere"_s)});
    QCOMPARE(revealer.selections,
             QList<QSet<QUrl>>{{QUrl::fromLocalFile(u"/nowhere/item2.bin"_s)}});
}

void ViewerWindowControllerTest::openInAppFailureIsShown()
{
    // The only application for text is one whose program is not there.
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    Test::ScopedEnvironment environment;
    // The test's own data folder comes first and supplies the application. The system's MIME data
    // follows, so that the type of notes.txt can still be worked out.
    environment.set("XDG_DATA_DIRS", home.dataDir() + u':' + Test::systemMimeDataDir());
    // The configuration folders and the desktop's name also have a say in the default application.
    // Both are replaced so that the settings of the machine running the test do not matter.
    environment.set("XDG_CONFIG_DIRS", home.filePath(u"etc-xdg"_s));
    environment.unset("XDG_CURRENT_DESKTOP");
    // The entry itself is valid and claims text/plain, so it can be chosen and named; only
    // starting its program fails.
    QVERIFY(
        Test::writeFile(QDir(home.dataDir()).filePath(u"applications/org.example.Broken.desktop"_s),
                        "[Desktop Entry]\nType=Application\nName=Broken\nMimeType=text/plain;\n"
                        "Exec=/nonexistent/broken-editor %f\n"));
    const QString file = home.filePath(u"home/notes.txt"_s);
    QVERIFY(Test::writeFile(file, "x\n"));
    auto *window = new ViewerWindowController({fakeItem(file)}, {ViewerKind::text}, 0);
    window->show();
    window->perform(u"openInDefaultApp"_s, {});
    QMessageBox *alert = nullptr;
    // The assignment is evaluated anew at each poll, so `alert` ends up pointing at the box once
    // it exists.
    QTRY_VERIFY_WITH_TIMEOUT((alert = window->findChild<QMessageBox *>(u"openInAppAlert"_s)),
                             10000);
    QTRY_VERIFY(alert->isVisible());
    QCOMPARE(alert->text(), u"The application \u201CBroken\u201D can\u2019t be opened."_s);
    // The application's name comes from a file, so markup in it must be shown as typed and not be
    // interpreted.
    QCOMPARE(alert->textFormat(), Qt::PlainText);
    alert->close();
}

void ViewerWindowControllerTest::saveAndRevertFollowEdits()
{
    ViewerWindowController *window = makeWindow(2, 0);
    // makeWindow() has already had the view made, so the editor recorded last is the one on show.
    QPointer<StandInEditor> editor = m_editors.last();
    QVERIFY(!window->command(u"saveDocument"_s)->isEnabled());
    QVERIFY(!window->command(u"revertDocumentToSaved"_s)->isEnabled());
    QVERIFY(!window->command(u"focusFilter"_s)->isEnabled());
    editor->edit();
    QVERIFY(window->command(u"saveDocument"_s)->isEnabled());
    QVERIFY(window->command(u"revertDocumentToSaved"_s)->isEnabled());
    QVERIFY(window->isWindowModified());
    window->perform(u"revertDocumentToSaved"_s, {});
    QCOMPARE(editor->reverts, 1);
    QVERIFY(!window->isWindowModified());
    QVERIFY(!window->command(u"saveDocument"_s)->isEnabled());
    // The revert left nothing to save, so a second edit is needed before the save command can act.
    editor->edit();
    window->perform(u"saveDocument"_s, {});
    QCOMPARE(editor->saves, 1);
    QVERIFY(!window->isWindowModified());
}

void ViewerWindowControllerTest::playerKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<double>>("skips");
    QTest::addColumn<int>("toggles");
    QTest::addColumn<int>("index");

    // The columns are plain ints, so keys and modifiers are converted here and turned back into
    // Qt's types in playerKeys().
    const int none = Qt::NoModifier;
    // Arrows skip 5 seconds, J and L skip 10, and K and Space toggle. The index is 0 in every row:
    // while a player is shown, the arrow keys must not step to another file.
    QTest::newRow("right") << int(Qt::Key_Right) << none << QList<double>{5} << 0 << 0;
    QTest::newRow("left") << int(Qt::Key_Left) << none << QList<double>{-5} << 0 << 0;
    QTest::newRow("j") << int(Qt::Key_J) << none << QList<double>{-10} << 0 << 0;
    QTest::newRow("l") << int(Qt::Key_L) << none << QList<double>{10} << 0 << 0;
    QTest::newRow("k") << int(Qt::Key_K) << none << QList<double>{} << 1 << 0;
    QTest::newRow("space") << int(Qt::Key_Space) << none << QList<double>{} << 1 << 0;
    // With a modifier held the key is neither a skip nor a step, so it stays free for shortcuts.
    QTest::newRow("shift passes") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << QList<double>{}
                                  << 0 << 0;
    QTest::newRow("ctrl passes") << int(Qt::Key_L) << int(Qt::ControlModifier) << QList<double>{}
                                 << 0 << 0;
}

void ViewerWindowControllerTest::playerKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QList<double>, skips);
    QFETCH(int, toggles);
    QFETCH(int, index);

    QPointer<StandInPlayer> player;
    m_viewMaker = [&](const FileItem &, ViewerKind, QWidget *parent) -> QWidget * {
        // The player sits inside a holder, as the margin view of an animation does.
        auto *holder = new QWidget(parent);
        player = new StandInPlayer(holder);
        return holder;
    };
    ViewerWindowController *window = makeWindow(3, 0, ViewerKind::media);
    // The key goes to the holder and not to the player, so the window has to find the player among
    // the children of its view.
    QTest::keyClick(window->current(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(player);
    QCOMPARE(player->skips, skips);
    QCOMPARE(player->toggles, toggles);
    QCOMPARE(window->index(), index);
}

void ViewerWindowControllerTest::arrowKeysStepUnlessTextIsFocused()
{
    QPointer<QPlainTextEdit> text;
    m_viewMaker = [&](const FileItem &item, ViewerKind, QWidget *parent) -> QWidget * {
        if (item.name != u"item2.bin")
            return new QWidget(parent);
        text = new QPlainTextEdit(u"abc"_s, parent);
        return text;
    };
    ViewerWindowController *window = makeWindow(3, 0);
    // A widget becomes QApplication::focusWidget() only while its window is active, so the focus
    // check below depends on this.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window->current(), Qt::Key_Right);
    QCOMPARE(window->index(), 1);
    QVERIFY(text);
    text->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), text.data());
    // The caret moves from 0 to 1 and the window stays on its item: an editable text view keeps
    // the arrow keys for itself.
    QTest::keyClick(text, Qt::Key_Right);
    QCOMPARE(window->index(), 1);
    QCOMPARE(text->textCursor().position(), 1);
    QVERIFY(window->command(u"focusFilter"_s)->isEnabled());
    // Text that cannot be edited has no need of the arrows, so Left steps from index 1 back to 0
    // although the focus has not moved.
    text->setReadOnly(true);
    QTest::keyClick(text, Qt::Key_Left);
    QCOMPARE(window->index(), 0);
}

// Returns null as soon as a file, the window, its view or its activation fails, so callers verify
// the result before they use it. The files must be closed over by a folder that lives as long as
// the caller's test.
ViewerWindowController *ViewerWindowControllerTest::openFiles(const QTemporaryDir &dir,
                                                              const QStringList &names,
                                                              const QByteArray &contents)
{
    // The viewers themselves, not stand-ins.
    ViewerWindowController::setServices({});
    QList<FileItem> items;
    for (const QString &name : names) {
        if (!Test::writeFile(dir.filePath(name), contents))
            return nullptr;
        auto item = readFileItem(urlFromLocalPath(QFile::encodeName(dir.filePath(name))));
        if (!item)
            return nullptr;
        items.append(*item);
    }
    QPointer<ViewerWindowController> opened;
    ViewerWindowController::openViewer(items.first(), items,
                                       [&](ViewerWindowController *window) { opened = window; });
    // The order matters: current() is asked only after the callback has delivered a window. Being
    // active is part of the result, since the callers send keys to whatever has the focus.
    if (!QTest::qWaitFor([&] { return !opened.isNull(); }, 10000) || opened->current() == nullptr
        || !QTest::qWaitForWindowActive(opened))
        return nullptr;
    return opened;
}

void ViewerWindowControllerTest::documentOpensWithTheKeyboard_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    // The first line becomes the header, so four lines give the three rows expected later.
    QTest::newRow("table") << u"a.csv"_s << QByteArray("h1,h2\n1,2\n3,4\n5,6\n");
    QTest::newRow("text") << u"a.txt"_s << QByteArray("one\ntwo\nthree\n");
    QTest::newRow("rich text") << u"a.rtf"_s << QByteArray("{\\rtf1\\ansi one\\par two\\par}");
}

// A document or table just opened takes the keys at once: the caret or current cell moves
// (Ctrl+End) and → stays in it, with no click into the view first.
void ViewerWindowControllerTest::documentOpensWithTheKeyboard()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The neighbours get the same suffix, such as b.csv and c.csv beside a.csv. They are needed so
    // that an arrow key could step away; with a single file the index check at the end would prove
    // nothing.
    const QString suffix = name.mid(name.lastIndexOf(u'.'));
    ViewerWindowController *window =
        openFiles(dir, {name, u"b"_s + suffix, u"c"_s + suffix}, contents);
    QVERIFY(window);
    QWidget *view = window->current();
    // The focus may be on the view itself or on a widget inside it, depending on the kind of
    // document.
    QTRY_VERIFY(QApplication::focusWidget() != nullptr
                && (QApplication::focusWidget() == view
                    || view->isAncestorOf(QApplication::focusWidget())));
    QWidget *focus = QApplication::focusWidget();
    if (auto *table = qobject_cast<QAbstractItemView *>(focus)) {
        QTRY_COMPARE(table->model()->rowCount(), 3);
        // Sent to the window and not to a widget, so Qt passes it to whatever has the focus, as
        // with a real keyboard.
        QTest::keyClick(window->windowHandle(), Qt::Key_End, Qt::ControlModifier);
        // Rows count from 0, so the last of three is 2.
        QTRY_COMPARE(table->currentIndex().row(), 2);
        const int column = table->currentIndex().column();
        // Left is used because Ctrl+End leaves a neighbour on that side: the cell moves by one
        // column where the window would otherwise have stepped to another file.
        QTest::keyClick(window->windowHandle(), Qt::Key_Left);
        QCOMPARE(table->currentIndex().column(), column - 1);
    } else {
        // Once the text is read it is the user's to edit.
        const auto isEditable = [&focus] {
            focus = QApplication::focusWidget();
            if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
                return !plain->isReadOnly() && !plain->toPlainText().isEmpty();
            if (auto *rich = qobject_cast<QTextEdit *>(focus))
                return !rich->isReadOnly() && !rich->toPlainText().isEmpty();
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(isEditable(), 10000);
        QVERIFY(view->isAncestorOf(focus));
        QTest::keyClick(window->windowHandle(), Qt::Key_Right);
    }
    QCOMPARE(window->index(), 0);
    // The key must leave the focus where it was as well as the file shown.
    QCOMPARE(QApplication::focusWidget(), focus);
}

// Another program renames the file shown: the title names it anew, in its place among
// the files.
void ViewerWindowControllerTest::titleFollowsAFileRenamedByAnotherProgram()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ViewerWindowController *window =
        openFiles(dir, {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s}, "words\n");
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"a.txt[*] — 1 of 4"_s);
    // Once the file is read and watched, as the user sees it.
    auto *document = window->current()->findChild<DocumentFile *>();
    QVERIFY(document);
    // A rename made before the file is watched could go unnoticed, so the test waits for the watch
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(document->isWatching(), 10000);
    // Done directly on disk, so the window can learn of it only through its watch.
    QVERIFY(QFile::rename(dir.filePath(u"a.txt"_s), dir.filePath(u"renamed.txt"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), u"renamed.txt[*] — 1 of 4"_s, 10000);
    // The path and the stored item have to follow along with the title, since stepping back relies
    // on the item.
    QCOMPARE(window->windowFilePath(), dir.filePath(u"renamed.txt"_s));
    QCOMPARE(window->items().first().name, u"renamed.txt"_s);
    // Stepping away and back shows it under its new name.
    window->showNext();
    window->showPrevious();
    QCOMPARE(window->windowTitle(), u"renamed.txt[*] — 1 of 4"_s);
}

void ViewerWindowControllerTest::findersSearchPreOrder()
{
    // root ─ a ─ a1 (editor)      the editor is found before the player of b,
    //      └ b (player, editor)   and the view itself before its children.
    QWidget root;
    auto *a = new QWidget(&root);
    auto *a1 = new StandInEditor(a);
    auto *b = new StandInPlayer(&root);
    auto *b1 = new StandInEditor(b);
    // The search goes all the way down into `a` before it looks at `b`, so a1 wins over b1
    // although it lies deeper than `b`.
    QCOMPARE(findEditableViewer(&root), static_cast<EditableViewer *>(a1));
    QCOMPARE(findMediaPlayer(&root), static_cast<MediaPlayerControlling *>(b));
    // `b` is a player and no editor, so the search goes on to its child.
    QCOMPARE(findEditableViewer(b), static_cast<EditableViewer *>(b1));
    QCOMPARE(findEditableViewer(a1), static_cast<EditableViewer *>(a1));
    QVERIFY(findTextView(&root) == nullptr);
    // Added only now, three levels down, so the same search that found nothing a moment ago must
    // find it.
    auto *text = new QPlainTextEdit(b1);
    QCOMPARE(findTextView(&root), text);
    QVERIFY(findEditableViewer(nullptr) == nullptr);
}

void ViewerWindowControllerTest::tearDownStopsOnlyTheViewItself()
{
    QWidget parent;
    auto *holder = new QWidget(&parent);
    auto *inner = new StandInStoppable(holder);
    QPointer<QWidget> guardedHolder(holder);
    QPointer<StandInStoppable> guardedInner(inner);
    tearDownPreviewView(holder);
    // The holder leaves its parent at once but is deleted later by the event loop, which is why it
    // and `inner` can still be read here.
    QVERIFY(holder->parent() == nullptr);
    // The holder itself is not stoppable, and the teardown does not look for a stoppable view
    // among its children.
    QCOMPARE(inner->stops, 0);
    QTRY_VERIFY(guardedHolder.isNull());
    // The inner view is deleted together with the holder that owns it.
    QVERIFY(guardedInner.isNull());

    auto *stoppable = new StandInStoppable(&parent);
    QPointer<StandInStoppable> guarded(stoppable);
    tearDownPreviewView(stoppable);
    // Here the view handed over is stoppable itself, so it is stopped exactly once, before it is
    // deleted.
    QCOMPARE(stoppable->stops, 1);
    QVERIFY(parent.children().isEmpty());
    QTRY_VERIFY(guarded.isNull());

    // A view with nothing to stop takes the same path: detached at once, deleted later.
    auto *plain = new QLabel(&parent);
    QPointer<QLabel> guardedPlain(plain);
    tearDownPreviewView(plain);
    QVERIFY(parent.children().isEmpty());
    QTRY_VERIFY(guardedPlain.isNull());
}

QTEST_MAIN(ViewerWindowControllerTest)
#include "ViewerWindowControllerTest.moc"
