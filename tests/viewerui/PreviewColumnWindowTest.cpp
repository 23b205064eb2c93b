#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "model/FolderSizeCalculator.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"
#include "viewerui/PreviewViewController.h"

#include <QDir>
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

QTEST_MAIN(PreviewColumnWindowTest)
#include "PreviewColumnWindowTest.moc"
