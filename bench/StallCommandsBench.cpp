#include "app/MainMenu.h"
#include "bench/BenchPane.h"
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/MessageBoxAlerts.h"
#include "browser/PaneViewController.h"
#include "guimodel/CommandChain.h"
#include "operations/ItemActions.h"
#include "operations/TransferQueue.h"
#include "support/CountingAlerts.h"
#include "support/GatedFuseMount.h"
#include "support/LaneStall.h"
#include "support/LoadedTextEditor.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/TextEditorView.h"
#include "viewerui/ViewerErrors.h"
#include "viewerui/ViewerWindowController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>

namespace Vorel::Bench {

namespace {

// A command stuck in the mount on the main thread is freed after this long: the
// server reopens the gate by itself, failing what it held.
constexpr int gateLimitMs = 3000;

// vorel-bench stall --commands: a window on a folder whose mount stops answering
// runs each file command there; prints the longest main-thread block of each and
// of all, then, once the mount answers again, how each command ended.
int stallCommandsBench()
{
    QTemporaryDir root;
    const QString source = QDir(root.path()).filePath(QStringLiteral("Work"));
    QDir(root.path()).mkpath(QStringLiteral("Work"));
    const QStringList files{QStringLiteral("rename.txt"), QStringLiteral("duplicate.txt"),
                            QStringLiteral("batch1.txt"), QStringLiteral("batch2.txt"),
                            QStringLiteral("trash.txt"),  QStringLiteral("undo.txt"),
                            QStringLiteral("save.txt"),   QStringLiteral("tag.txt")};
    for (const QString &name : files) {
        QFile file(QDir(source).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("x\n") != 2)
            return 1;
    }

    auto mount = std::make_unique<Test::GatedFuseMount>(source);
    std::unique_ptr<Test::LaneStall> laneStall;
    QString folder = source;
    if (mount->isMounted()) {
        folder = mount->path();
    } else {
        std::printf("no FUSE mount (%s): the file-change lane is held instead, which shows "
                    "the commands use it but cannot catch file work on the main thread\n",
                    qPrintable(mount->failure()));
        mount.reset();
        laneStall = std::make_unique<Test::LaneStall>(IoExecutor::Lane::Mutation);
    }
    const auto closeGate = [&] {
        if (mount)
            mount->closeGate(gateLimitMs);
        else
            laneStall->arm();
    };
    const auto openGate = [&] {
        if (mount)
            mount->openGate();
        else
            laneStall->release();
    };
    const auto inFolder = [&](const QString &name) {
        return QUrl::fromLocalFile(QDir(folder).filePath(name));
    };

    BenchPaneServices bench;
    // Errors are counted, never shown: nobody is there to close a box.
    Test::CountingAlerts alerts;
    ItemActions itemActions(alerts);
    TransferQueue queue;
    itemActions.setTransferQueue(&queue, askConflictInSheet);
    BrowserServices services;
    services.settings = &bench.settings();
    services.panes = bench.services();
    services.itemActions = &itemActions;
    const WindowState state{QFile::encodeName(folder), {}, QStringLiteral("list"), true, false};
    auto *window = BrowserWindowController::showBrowserWindow(state, services);
    PaneViewController *pane = window->activePane();
    if (!runUntil([&] { return !pane->isLoading() && pane->visibleItems().size() == files.size(); },
                  30000)) {
        std::fprintf(stderr, "vorel-bench: the folder did not load\n");
        return 1;
    }
    // The menu bar a window of the application has, asking the window's chain, so that
    // a command can be chosen from it as the user would.
    QPointer<BrowserWindowController> guarded(window);
    auto *menu = new MainMenu(*window->frame()->menuBar(), bench.settings(), [guarded] {
        CommandChain chain;
        if (guarded)
            chain.append(guarded->commandChain()).append(guarded->frame()->commands());
        return chain;
    });
    const auto tagItem = [menu](const QString &tag) -> QAction * {
        for (QAction *item : menu->allActions()) {
            if (item->objectName() == QStringLiteral("toggleTag") && item->data() == tag)
                return item;
        }
        return nullptr;
    };
    if (!tagItem(QStringLiteral("Red"))) {
        std::fprintf(stderr, "vorel-bench: the menu has no Red tag\n");
        return 1;
    }
    // Something to undo, done while the mount answers.
    const auto findItem = [&](const QString &name) {
        const QList<FileItem> items = pane->visibleItems();
        for (const FileItem &item : items)
            if (item.name == name)
                return item;
        return FileItem();
    };
    pane->commitRename(findItem(QStringLiteral("undo.txt")), QStringLiteral("undone.txt"));
    runUntil([&] { return window->fileUndoManager().count() == 1; }, 10000);
    runUntil([&] { return !findItem(QStringLiteral("undone.txt")).name.isEmpty(); }, 10000);
    const FileItem toRename = findItem(QStringLiteral("rename.txt"));
    // A text edited in the viewer's window, to be saved there.
    setViewerErrorPresenter(
        [&alerts](const Error &error, QWidget *) { alerts.showError(error, nullptr); });
    // A FUSE mount counts as remote, where the viewer does not read a file to learn its
    // kind; the window is told it is text, as a local file's would be.
    QPointer<ViewerWindowController> viewer =
        new ViewerWindowController({findItem(QStringLiteral("save.txt"))}, {ViewerKind::text}, 0);
    viewer->show();
    const auto editor = [&viewer] { return Test::loadedTextEditor(viewer); };
    if (!runUntil([&] { return editor() != nullptr; }, 30000)) {
        std::fprintf(stderr, "vorel-bench: the viewer did not open its text\n");
        return 1;
    }
    editor()->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor()->textView(), QStringLiteral("more"));

    struct Step
    {
        QString name;
        std::function<void()> run;
    };
    const QList<Step> steps{
        {QStringLiteral("undo"), [&] { window->perform(QStringLiteral("undo"), {}); }},
        {QStringLiteral("rename"),
         [&] { pane->commitRename(toRename, QStringLiteral("renamed.txt")); }},
        {QStringLiteral("new folder"), [&] { window->perform(QStringLiteral("newFolder"), {}); }},
        {QStringLiteral("new text file"),
         [&] { window->perform(QStringLiteral("newTextFile"), {}); }},
        {QStringLiteral("duplicate"),
         [&] {
             pane->selectURLs({inFolder(QStringLiteral("duplicate.txt"))});
             window->perform(QStringLiteral("duplicate"), {});
         }},
        {QStringLiteral("batch rename"),
         [&] {
             itemActions.applyRenames({RenamePair{inFolder(QStringLiteral("batch1.txt")),
                                                  inFolder(QStringLiteral("batch 01.txt"))},
                                       RenamePair{inFolder(QStringLiteral("batch2.txt")),
                                                  inFolder(QStringLiteral("batch 02.txt"))}},
                                      window, &window->fileUndoManager(), true);
         }},
        {QStringLiteral("move to trash"),
         [&] {
             pane->selectURLs({inFolder(QStringLiteral("trash.txt"))});
             window->perform(QStringLiteral("moveToTrash"), {});
         }},
        {QStringLiteral("toggle tag from the menu"),
         [&] {
             pane->selectURLs({inFolder(QStringLiteral("tag.txt"))});
             // As a menu about to show validates its items: a disabled one does nothing.
             menu->updateActions();
             tagItem(QStringLiteral("Red"))->trigger();
         }},
        {QStringLiteral("viewer save"),
         [&] {
             if (viewer)
                 viewer->perform(QStringLiteral("saveDocument"), {});
         }},
    };

    MainThreadMeter meter;
    qint64 longest = 0;
    QStringList lines;
    for (const Step &step : steps) {
        closeGate(); // again: a command stuck on the main thread lets it go
        meter.reset();
        step.run();
        spinFor(300);
        const qint64 block = meter.longestGap();
        longest = std::max(longest, block);
        lines.append(
            QStringLiteral("  %1: longest main-thread block %2 ms").arg(step.name).arg(block));
    }
    std::printf("commands: longest main-thread block %lld ms (%s)\n",
                static_cast<long long>(longest),
                mount ? "FUSE mount held" : "file-change lane held");
    for (const QString &line : lines)
        std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);

    // Reopened: what was held fails; every command ends, with its error or done.
    openGate();
    runUntil(
        [&] {
            return itemActions.runningTaskCount() == 0 && queue.isEmpty()
                   && (!viewer || !viewer->isSaving());
        },
        30000);
    spinFor(1000); // late listings and alerts
    QStringList names =
        QDir(source).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    QStringList twice;
    for (const QString &name : names) {
        if (name.contains(QStringLiteral(" 2")) || name.startsWith(QStringLiteral(".rename-"))
            || name.contains(QStringLiteral("copy copy")))
            twice.append(name);
    }
    std::printf("after reopening: %lld errors shown, %d undoable steps, %d tasks still running\n",
                static_cast<long long>(alerts.errors.size()), window->fileUndoManager().count(),
                itemActions.runningTaskCount());
    for (const QString &error : alerts.errors)
        std::printf("  error: %s\n", qPrintable(error));
    std::printf("  folder: %s\n", qPrintable(names.join(QStringLiteral(", "))));
    const QByteArray savedText = [&] {
        QFile file(QDir(source).filePath(QStringLiteral("save.txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const bool isSaveWhole = savedText == "x\n" || savedText == "x\nmore";
    std::printf("  viewer save: %s\n", savedText == "x\nmore" ? "written"
                                       : savedText == "x\n"   ? "not written"
                                                              : "half-written");
    std::printf("  half-done or twice: %s\n",
                twice.isEmpty() ? "none" : qPrintable(twice.join(QStringLiteral(", "))));
    std::fflush(stdout);

    delete viewer;
    setViewerErrorPresenter({});
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    itemActions.setTransferQueue(nullptr, {});
    mount.reset();
    return twice.isEmpty() && isSaveWhole && itemActions.runningTaskCount() == 0 ? 0 : 1;
}

} // namespace

// The plain `stall` and this one share the command name.
int stallCommands(const QStringList &args)
{
    Q_UNUSED(args);
    return stallCommandsBench();
}

} // namespace Vorel::Bench
