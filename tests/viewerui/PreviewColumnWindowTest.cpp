/*
 * Opens real browser windows through PreviewWindowServices, drives the active pane and checks what
 * the preview column shows in answer. Each test writes its files into an isolated home, builds the
 * services, opens the window and waits for the pane's first load before it touches the selection.
 * The column catches up through the event loop, so most expectations are polled for up to 20
 * seconds, while plain comparisons cover what must hold at that very moment. The windows are
 * deleted at the end of a test, while the services they use still exist.
 */
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "model/FolderModel.h"
#include "model/FolderSizeCalculator.h"
#include "model/MetadataQuery.h"
#include "model/Settings.h"
#include "platform/Trash.h"
#include "platform/TrashContents.h"
#include "support/IsolatedHome.h"
#include "support/PaneLoading.h"
#include "support/PlainServices.h"
#include "support/TestFiles.h"
#include "viewerui/PreviewViewController.h"
#include "viewerui/TextEditorView.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

// What a browser window with a preview column needs, and the column it made.
struct PreviewWindowServices
{
    // Declared first because the shell services are built from it; members are made in this order
    // and destroyed in reverse.
    Settings settings;
    BasicShellServices shell{settings};
    BasicFileOperations fileOperations;
    BasicViewerServices viewer;
    FolderSizeCalculator sizes;
    // Not owned: makePreview hands the column over and keeps this pointer to it. It is null until
    // a window has made its column, and must not be used after that window is gone.
    PreviewViewController *preview = nullptr;

    PreviewWindowServices() { settings.registerDefaultSettings(); }

    // A window in list view on `folder`, its sidebar and preview shown.
    BrowserWindowController *open(const QString &folder)
    {
        BrowserServices services = Test::plainServices(settings, shell, fileOperations, viewer);
        services.panes.folderSizes = &sizes;
        // Captures this object, so it has to outlive the window whose column it makes.
        services.makePreview = [this]() -> std::unique_ptr<PreviewColumn> {
            auto column = std::make_unique<PreviewViewController>(&sizes, nullptr);
            preview = column.get();
            return column;
        };
        return BrowserWindowController::showBrowserWindow(
            WindowState{QFile::encodeName(folder), {}, u"list"_s, true, true}, services);
    }
};

} // namespace

// The column in a real browser window: it follows the active pane's selection, and a
// collapsed column keeps nothing running.
class PreviewColumnWindowTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsTheSelectionAndClearsWhenCollapsed();
    void followsWhatThePaneShows_data();
    void followsWhatThePaneShows();
    void showsThePanesFolderThroughItsModel();
};

void PreviewColumnWindowTest::followsTheSelectionAndClearsWhenCollapsed()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(u"home/Pictures"_s);
    QVERIFY(Test::writeFile(QDir(folder).filePath(u"notes.txt"_s), "notes\n"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(QDir(folder).filePath(u"blue.png"_s)));
    PreviewWindowServices services;
    // A reference to the pointer, which is still null here: open() sets it, and a copy taken now
    // would stay null.
    PreviewViewController *&preview = services.preview;
    BrowserWindowController *window = services.open(folder);
    QVERIFY(preview != nullptr);
    PaneViewController *pane = window->activePane();
    QVERIFY(Test::waitForLoad(pane, 20000));

    const QUrl png = QUrl::fromLocalFile(QDir(folder).filePath(u"blue.png"_s));
    const QUrl notes = QUrl::fromLocalFile(QDir(folder).filePath(u"notes.txt"_s));
    // The text file goes first, so that the picture has to replace something the column already
    // shows.
    pane->selectURLs({notes});
    QTRY_COMPARE_WITH_TIMEOUT(preview->titleText(), u"notes.txt"_s, 20000);
    pane->selectURLs({png});
    QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(), std::optional<QUrl>(png), 20000);
    // Turns null when the widget is destroyed, which the check after collapsing relies on.
    QPointer<QWidget> shown = preview->previewView();
    QVERIFY(shown);

    // Collapsing clears the column within the call, so two plain comparisons follow. The old view
    // itself may be deleted a little later, hence the wait for the guarded pointer.
    window->setShowsPreview(false);
    QCOMPARE(preview->previewView(), nullptr);
    QCOMPARE(preview->shownUrl(), std::nullopt);
    QTRY_VERIFY(shown.isNull());

    // Nothing is selected anew: the column must find the pane's kept selection by itself when it
    // is shown again.
    window->setShowsPreview(true);
    QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(), std::optional<QUrl>(png), 20000);
    QVERIFY(preview->previewView() != nullptr);

    // Deleted here and not left to the end of the program, because the services are locals and go
    // when the function returns.
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
}

void PreviewColumnWindowTest::followsWhatThePaneShows_data()
{
    // The value, not the row's title, picks the branch in the test: "file on show grows" runs the
    // "appended" one. The Trash row is handled by the final else.
    QTest::addColumn<QString>("change");
    QTest::newRow("go to folder") << u"go to folder"_s;
    QTest::newRow("search") << u"search"_s;
    QTest::newRow("recents") << u"recents"_s;
    QTest::newRow("file on show grows") << u"appended"_s;
    QTest::newRow("folder on show dated anew") << u"folder dated"_s;
    QTest::newRow("trash emptied") << u"trash emptied"_s;
}

// After the pane shows something else, the column never keeps an item of before: it
// shows the new selection, else the pane's folder; a file on show that grows shows its
// new size.
void PreviewColumnWindowTest::followsWhatThePaneShows()
{
    QFETCH(QString, change);
    IsolatedHome home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(u"home/Pictures"_s);
    const QString other = home.filePath(u"home/Other"_s);
    QVERIFY(Test::writeFile(QDir(folder).filePath(u"notes.txt"_s), "notes\n"));
    QVERIFY(Test::writeFile(QDir(folder).filePath(u"Trip/report.txt"_s), "report\n"));
    QVERIFY(Test::writeFile(QDir(other).filePath(u"b.txt"_s), "b\n"));
    PreviewWindowServices services;
    PreviewViewController *&preview = services.preview;
    // Reads the rows afresh on each call, so the waits below can poll it. It gives an empty string
    // while there is no Size row.
    const auto sizeRow = [&preview] {
        for (const auto &row : preview->detailRows()) {
            if (row.label == u"Size")
                return row.value;
        }
        return QString();
    };
    const QString trashFiles = QFile::decodeName(Trash::homeTrashPath()) + u"/files"_s;
    // The Trash and the list of recent files are filled before the window opens, so both are in
    // place when the pane goes to them.
    if (change == u"trash emptied") {
        for (const QString &name : {u"t1.txt"_s, u"t2.txt"_s, u"t3.txt"_s}) {
            QVERIFY(Test::writeFile(QDir(folder).filePath(name), "trashed\n"));
            QVERIFY(Trash::moveToTrash(QFile::encodeName(QDir(folder).filePath(name))));
        }
    } else if (change == u"recents") {
        // Dated now, so the entry counts as recent.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        QVERIFY(Test::writeFile(
            QDir(home.dataHome()).filePath(u"recently-used.xbel"_s),
            u"<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">"
            "<bookmark href=\"%1\" added=\"%2\" modified=\"%2\" visited=\"%2\"/>"
            "</xbel>\n"_s
                .arg(QString::fromLatin1(
                         QUrl::fromLocalFile(QDir(other).filePath(u"b.txt"_s)).toEncoded()),
                     now)
                .toUtf8()));
    }
    BrowserWindowController *window = services.open(folder);
    PaneViewController *pane = window->activePane();
    QVERIFY(Test::waitForLoad(pane, 20000));
    const QUrl notes = QUrl::fromLocalFile(QDir(folder).filePath(u"notes.txt"_s));
    // The common start of all rows: notes.txt is on show, and it is the item that must not linger
    // after the change.
    pane->selectURLs({notes});
    QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(), std::optional<QUrl>(notes), 20000);

    if (change == u"go to folder") {
        // Nothing is selected in the new folder, so the column falls back to the folder itself.
        pane->goToPath(QUrl::fromLocalFile(other));
        QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(),
                                  std::optional<QUrl>(QUrl::fromLocalFile(other)), 20000);
    } else if (change == u"search") {
        pane->setFilterText(u"report"_s);
        // The order matters: the search is asked whether it has finished only once the pane shows
        // one.
        QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch() && pane->search().isFinished(), 20000);
        // notes.txt does not match "report" and has to leave the column. What takes its place is
        // left open until a result is selected.
        QTRY_VERIFY_WITH_TIMEOUT(preview->shownUrl() != std::optional<QUrl>(notes), 20000);
        const QUrl report = QUrl::fromLocalFile(QDir(folder).filePath(u"Trip/report.txt"_s));
        pane->selectURLs({report});
        QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(), std::optional<QUrl>(report), 20000);
    } else if (change == u"recents") {
        pane->runSmartQuery(u"Recents"_s, MetadataPredicate::recents(), true);
        QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch() && pane->search().isFinished(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(preview->shownUrl() != std::optional<QUrl>(notes), 20000);
        // This file lies outside the folder the window was opened on, so the column has to follow
        // a result from elsewhere.
        const QUrl used = QUrl::fromLocalFile(QDir(other).filePath(u"b.txt"_s));
        pane->selectURLs({used});
        QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(), std::optional<QUrl>(used), 20000);
    } else if (change == u"appended") {
        // "notes" and its line break make 6 bytes.
        QTRY_COMPARE_WITH_TIMEOUT(sizeRow(), u"6 bytes"_s, 20000);
        // Guarded, so that a deleted view reads as null. A plain pointer could by chance equal a
        // new widget at the same address.
        const QPointer<QWidget> before = preview->previewView();
        QVERIFY(before);
        // Looks the editor up on each call and answers with an empty string until it has loaded
        // its file.
        const auto shownText = [&preview] {
            auto *text = preview->previewView()
                             ? preview->previewView()->findChild<TextEditorView *>()
                             : nullptr;
            return text && text->isLoaded() ? text->shownText() : QString();
        };
        // The old text must be in the view before the file grows; otherwise a first load of the
        // longer file would pass for following it.
        QTRY_COMPARE_WITH_TIMEOUT(shownText(), u"notes\n"_s, 20000);
        QFile file(QDir(folder).filePath(u"notes.txt"_s));
        QVERIFY(file.open(QIODevice::Append));
        // 6 + 2000 bytes make 2006, shown as "2 KB". Each byte is one character, so the text below
        // is 2006 characters long too.
        file.write(QByteArray(2000, 'n'));
        file.close();
        QTRY_COMPARE_WITH_TIMEOUT(sizeRow(), u"2 KB"_s, 20000);
        QCOMPARE(preview->shownUrl(), std::optional<QUrl>(notes));
        // The text follows its file by itself, reading what was appended: the same view
        // shows the new tail.
        QTRY_COMPARE_WITH_TIMEOUT(shownText().size(), 2006, 20000);
        QCOMPARE(preview->previewView(), before.data());
    } else if (change == u"folder dated") {
        const QString trip = QDir(folder).filePath(u"Trip"_s);
        pane->selectURLs({QUrl::fromLocalFile(trip)});
        QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(),
                                  std::optional<QUrl>(QUrl::fromLocalFile(trip)), 20000);
        // The size text takes one of two forms once the folder has been counted; until then
        // neither matches.
        const auto isCounted = [&sizeRow] {
            return sizeRow().endsWith(u" on disk"_s) || sizeRow().contains(u" on disk for "_s);
        };
        QTRY_VERIFY_WITH_TIMEOUT(isCounted(), 20000);
        const QString counted = sizeRow();
        const QPointer<QWidget> before = preview->previewView();
        QVERIFY(before);
        // 64 KiB is enough to change the size on disk, so the new count can be told from the old
        // text.
        QVERIFY(Test::writeFile(QDir(trip).filePath(u"more.txt"_s), QByteArray(64 * 1024, 'm')));
        // Dated explicitly, as a copier or an editor saving in place does: the pane's
        // watch reports it.
        const QDateTime dated = QDateTime::currentDateTimeUtc().addSecs(-3600);
        // The first entry is the access time, left as it is; the second is the modification time,
        // in whole seconds to match the comparison below.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(dated.toSecsSinceEpoch()), 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(trip).constData(), times, 0) == 0);
        // The date the pane itself holds for the folder, or 0 while the folder is not listed,
        // which can't equal the date set above.
        const auto paneDate = [pane, &trip] {
            for (const FileItem &item : pane->visibleItems()) {
                if (item.url() == QUrl::fromLocalFile(trip))
                    return item.modified().value_or(QDateTime()).toSecsSinceEpoch();
            }
            return qint64(0);
        };
        // Waits for the pane first: this shows that the change was noticed before the column is
        // judged.
        QTRY_COMPARE_WITH_TIMEOUT(paneDate(), dated.toSecsSinceEpoch(), 20000);
        // The folder keeps its preview; only its size is counted again.
        QTRY_VERIFY_WITH_TIMEOUT(isCounted() && sizeRow() != counted, 20000);
        QVERIFY(before);
        QCOMPARE(preview->previewView(), before.data());
    } else {
        // Nothing selected in the Trash: the column shows the folder and counts its items.
        pane->goToPath(QUrl::fromLocalFile(trashFiles));
        QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(),
                                  std::optional<QUrl>(QUrl::fromLocalFile(trashFiles)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sizeRow().endsWith(u" for 3 items"_s), 20000);
        // Emptied as Empty Trash does, but for one item that stays.
        TrashListing listing = listTrashContents();
        QVERIFY(!listing.error);
        // Taken off the list, t3.txt stays in the Trash: two of the three items are removed and
        // the count goes from 3 to 1.
        listing.items.removeIf([](const QByteArray &path) { return path.contains("t3.txt"); });
        const EmptyTrashOutcome outcome = removeTrashContents(listing.items);
        // Counts against the list passed in, so the item held back on purpose is not among those
        // left.
        QCOMPARE(outcome.left, 0);
        QTRY_VERIFY_WITH_TIMEOUT(sizeRow().endsWith(u" for 1 item"_s), 20000);
        QCOMPARE(preview->shownUrl(), std::optional<QUrl>(QUrl::fromLocalFile(trashFiles)));
    }
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
}

// The pane's folder on show in the column is followed through the pane's model of it:
// no second listing or watch, and the model goes with the views of the folder.
void PreviewColumnWindowTest::showsThePanesFolderThroughItsModel()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(u"home/Pictures"_s);
    QVERIFY(Test::writeFile(QDir(folder).filePath(u"notes.txt"_s), "notes\n"));
    QVERIFY(QDir().mkpath(home.filePath(u"home/Other"_s)));
    PreviewWindowServices services;
    PreviewViewController *&preview = services.preview;
    BrowserWindowController *window = services.open(folder);
    QVERIFY(preview != nullptr);
    PaneViewController *pane = window->activePane();
    QVERIFY(Test::waitForLoad(pane, 20000));
    const QUrl shown = QUrl::fromLocalFile(folder);
    QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(), std::optional<QUrl>(shown), 20000);

    FolderModel *model = pane->folderModel();
    QVERIFY(model != nullptr);
    // The column follows the very model the pane uses: two observers share one listing and one
    // watch. A column that read the folder by itself would raise one of these counts or hold
    // another model.
    QCOMPARE(preview->followedFolder(), model);
    QCOMPARE(model->observerCount(), 2);
    QCOMPARE(model->listingsStarted(), 1);
    QCOMPARE(model->watchesStarted(), 1);

    // A folder selected that no view lists is not read for the column.
    const QPointer<FolderModel> left = model;
    // Goes up to the parent with the old folder selected. The URL on show stays the same, but it
    // now stands for a selected item and not for the pane's folder, so the column must let go of
    // the model. With its last observers gone, the model is destroyed.
    pane->navigateTo(QUrl::fromLocalFile(home.filePath(u"home"_s)), {shown});
    QTRY_COMPARE_WITH_TIMEOUT(preview->followedFolder(), nullptr, 20000);
    QCOMPARE(preview->shownUrl(), std::optional<QUrl>(shown));
    QTRY_VERIFY(!left);

    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
}

QTEST_MAIN(PreviewColumnWindowTest)
#include "PreviewColumnWindowTest.moc"
