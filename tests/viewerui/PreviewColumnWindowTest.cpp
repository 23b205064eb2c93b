#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "model/FolderSizeCalculator.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"
#include "viewerui/PreviewViewController.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

// The column in a real browser window: it follows the active pane's selection, and a
// collapsed column keeps nothing running.
class PreviewColumnWindowTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsTheSelectionAndClearsWhenCollapsed();
    void followsWhatThePaneShows_data();
    void followsWhatThePaneShows();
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
    Settings settings;
    settings.registerDefaultSettings();
    BasicShellServices shell(settings);
    BasicFileOperations fileOperations;
    BasicViewerServices viewer;
    FolderSizeCalculator sizes;

    PreviewViewController *preview = nullptr;
    BrowserServices services;
    services.settings = &settings;
    services.panes.settings = &settings;
    services.panes.shell = &shell;
    services.panes.fileOperations = &fileOperations;
    services.panes.viewer = &viewer;
    services.panes.folderSizes = &sizes;
    services.makePreview = [&]() -> std::unique_ptr<PreviewColumn> {
        auto column = std::make_unique<PreviewViewController>(&sizes, nullptr);
        preview = column.get();
        return column;
    };
    BrowserWindowController *window = BrowserWindowController::showBrowserWindow(
        WindowState{folder, {}, u"list"_s, true, true}, services);
    QVERIFY(preview != nullptr);
    PaneViewController *pane = window->activePane();
    QVERIFY(QTest::qWaitFor([pane] { return !pane->isLoading(); }, 20000));

    const QUrl png = QUrl::fromLocalFile(QDir(folder).filePath(u"blue.png"_s));
    const QUrl notes = QUrl::fromLocalFile(QDir(folder).filePath(u"notes.txt"_s));
    pane->selectURLs({notes});
    QTRY_COMPARE_WITH_TIMEOUT(preview->titleText(), u"notes.txt"_s, 20000);
    pane->selectURLs({png});
    QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(), std::optional<QUrl>(png), 20000);
    QPointer<QWidget> shown = preview->previewView();
    QVERIFY(shown);

    window->setShowsPreview(false);
    QCOMPARE(preview->previewView(), nullptr);
    QCOMPARE(preview->shownUrl(), std::nullopt);
    QTRY_VERIFY(shown.isNull());

    window->setShowsPreview(true);
    QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(), std::optional<QUrl>(png), 20000);
    QVERIFY(preview->previewView() != nullptr);

    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
}

void PreviewColumnWindowTest::followsWhatThePaneShows_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("go to folder") << u"go to folder"_s;
    QTest::newRow("search") << u"search"_s;
    QTest::newRow("file on show grows") << u"appended"_s;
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
    Settings settings;
    settings.registerDefaultSettings();
    BasicShellServices shell(settings);
    BasicFileOperations fileOperations;
    BasicViewerServices viewer;
    FolderSizeCalculator sizes;
    PreviewViewController *preview = nullptr;
    BrowserServices services;
    services.settings = &settings;
    services.panes.settings = &settings;
    services.panes.shell = &shell;
    services.panes.fileOperations = &fileOperations;
    services.panes.viewer = &viewer;
    services.panes.folderSizes = &sizes;
    services.makePreview = [&]() -> std::unique_ptr<PreviewColumn> {
        auto column = std::make_unique<PreviewViewController>(&sizes, nullptr);
        preview = column.get();
        return column;
    };
    BrowserWindowController *window = BrowserWindowController::showBrowserWindow(
        WindowState{folder, {}, u"list"_s, true, true}, services);
    PaneViewController *pane = window->activePane();
    QVERIFY(QTest::qWaitFor([pane] { return !pane->isLoading(); }, 20000));
    const QUrl notes = QUrl::fromLocalFile(QDir(folder).filePath(u"notes.txt"_s));
    pane->selectURLs({notes});
    QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(), std::optional<QUrl>(notes), 20000);

    if (change == u"go to folder") {
        pane->goToPath(QUrl::fromLocalFile(other));
        QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(),
                                  std::optional<QUrl>(QUrl::fromLocalFile(other)), 20000);
    } else if (change == u"search") {
        pane->setFilterText(u"report"_s);
        QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch() && pane->searchFinished(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(preview->shownUrl() != std::optional<QUrl>(notes), 20000);
        const QUrl report = QUrl::fromLocalFile(QDir(folder).filePath(u"Trip/report.txt"_s));
        pane->selectURLs({report});
        QTRY_COMPARE_WITH_TIMEOUT(preview->shownUrl(), std::optional<QUrl>(report), 20000);
    } else {
        const auto sizeRow = [preview] {
            for (const auto &row : preview->detailRows()) {
                if (row.label == u"Size")
                    return row.value;
            }
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(sizeRow(), u"6 bytes"_s, 20000);
        QFile file(QDir(folder).filePath(u"notes.txt"_s));
        QVERIFY(file.open(QIODevice::Append));
        file.write(QByteArray(2000, 'n'));
        file.close();
        QTRY_COMPARE_WITH_TIMEOUT(sizeRow(), u"2 KB"_s, 20000);
        QCOMPARE(preview->shownUrl(), std::optional<QUrl>(notes));
    }
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
}

QTEST_MAIN(PreviewColumnWindowTest)
#include "PreviewColumnWindowTest.moc"
