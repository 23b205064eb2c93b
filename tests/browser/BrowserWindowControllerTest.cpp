#include "browser/BrowserWindowController.h"

#include "browser/BrowserFrame.h"
#include "browser/BrowserToolbar.h"
#include "browser/MessageBoxAlerts.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "model/Settings.h"
#include "operations/ItemActions.h"
#include "operations/TransferQueue.h"
#include "platform/LocalPath.h"
#include "support/IsolatedHome.h"
#include "support/PaneLoading.h"
#include "support/PlainServices.h"
#include "support/TestFiles.h"
#include "support/TmpfsMount.h"
#include "support/Waiting.h"
#include "views/FileContentView.h"
#include "views/FileOutlineView.h"
#include "views/ListColumn.h"
#include "widgets/ErrorAlert.h"
#include "widgets/TextPrompt.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;
using Vorel::Test::waitForLoad;

class BrowserWindowControllerTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void tabMovesTheActivePane();
    void newTabAddsAPage();
    void closingStoresTheLayout();
    void windowsFitTheScreen();
    void narrowWindowKeepsItsColumnsApart();
    void dualPaneToggle();
    void toolbarItems();
    void screenshot();
    void activePaneIsMarked();
    void listColumnsFitTwoPanes();
    void escapeEndsTheSearch();
    void namesShowOneNotationEverywhere();
    void freeSpaceFollowsADelete();
    void focusReturnsToTheActivePane_data();
    void focusReturnsToTheActivePane();
    void firstDownSelectsTheFirstItem_data();
    void firstDownSelectsTheFirstItem();

private:
    BrowserWindowController *open(const WindowState &state,
                                  ItemActions *itemActions = nullptr,
                                  TransferQueue *transfers = nullptr);

    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    QString m_left;
    QString m_right;
};

void BrowserWindowControllerTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_left = m_home->filePath(u"home/Projects"_s);
    m_right = m_home->filePath(u"home/Pictures"_s);
    for (const QString &name : {u"vorel/README.md"_s, u"vorel/CMakeLists.txt"_s, u"notes.txt"_s,
                                u"budget.csv"_s, u"src/main.cpp"_s})
        QVERIFY(Test::writeFile(QDir(m_left).filePath(name), "text\n"));
    for (const QString &name : {u"holiday.jpg"_s, u"scan.png"_s, u"2024/beach.jpg"_s})
        QVERIFY(Test::writeFile(QDir(m_right).filePath(name), "image"));
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
}

void BrowserWindowControllerTest::cleanup()
{
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    QVERIFY(BrowserWindowController::openBrowserWindows().isEmpty());
    m_shell.reset();
    m_settings.reset();
    m_home.reset();
}

BrowserWindowController *BrowserWindowControllerTest::open(const WindowState &state,
                                                           ItemActions *itemActions,
                                                           TransferQueue *transfers)
{
    BrowserServices services =
        Test::plainServices(*m_settings, *m_shell, m_fileOperations, m_viewer);
    services.itemActions = itemActions;
    services.transfers = transfers;
    return BrowserWindowController::showBrowserWindow(state, services);
}

void BrowserWindowControllerTest::tabMovesTheActivePane()
{
    BrowserWindowController *window = open(
        WindowState{QFile::encodeName(m_left), QFile::encodeName(m_right), u"list"_s, true, true});
    QVERIFY(QTest::qWaitForWindowActive(window->frame()));
    PaneViewController *first = window->panes()->primary();
    PaneViewController *second = window->panes()->secondary();
    QVERIFY(second);
    QVERIFY(waitForLoad(first) && waitForLoad(second));
    QCOMPARE(window->activePane(), first);
    QVERIFY(first->isActive());
    QVERIFY(!second->isActive());

    QWidget *focus = first->content()->focusView();
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Tab);
    QCOMPARE(window->activePane(), second);
    QVERIFY(second->isActive());
    QVERIFY(!first->isActive());
    QTRY_VERIFY(second->content()->focusView()->hasFocus());

    QTest::keyClick(second->content()->focusView(), Qt::Key_Tab);
    QCOMPARE(window->activePane(), first);

    // With one pane Tab changes nothing.
    window->perform(u"toggleDualPane"_s, {});
    QCOMPARE(window->panes()->allPanes().size(), 1);
    QTest::keyClick(first->content()->focusView(), Qt::Key_Tab);
    QCOMPARE(window->activePane(), first);
    QVERIFY(first->isActive());
}

void BrowserWindowControllerTest::newTabAddsAPage()
{
    BrowserWindowController *window =
        open(WindowState{QFile::encodeName(m_left), {}, u"icons"_s, true, true});
    BrowserFrame *frame = window->frame();
    QVERIFY(frame->tabBar()->isHidden()); // hidden at one tab
    window->perform(u"newWindowForTab"_s, {});
    QCOMPARE(frame->pages().size(), 2);
    QCOMPARE(BrowserWindowController::openBrowserWindows().size(), 2);
    QCOMPARE(BrowserFrame::openFrames().size(), 1);
    QVERIFY(!frame->tabBar()->isHidden());
    BrowserWindowController *tab = frame->currentPage();
    QVERIFY(tab != window);
    QCOMPARE(tab->activePane()->location(), window->activePane()->location());
    // Each page has its own panes and undo stack.
    QVERIFY(tab->panes() != window->panes());
    QVERIFY(&tab->fileUndoManager() != &window->fileUndoManager());

    frame->closePage(tab);
    QCOMPARE(frame->pages().size(), 1);
    QCOMPARE(BrowserWindowController::openBrowserWindows(), QList{window});
    QVERIFY(frame->tabBar()->isHidden());
}

void BrowserWindowControllerTest::closingStoresTheLayout()
{
    BrowserWindowController *window =
        open(WindowState{QFile::encodeName(m_left), {}, u"list"_s, true, true});
    window->perform(u"toggleDualPane"_s, {});
    window->panes()->secondary()->navigateTo(QUrl::fromLocalFile(m_right));
    window->perform(u"setColumnsView"_s, {});
    window->perform(u"togglePreview"_s, {});
    window->frame()->close();
    QTRY_VERIFY(BrowserWindowController::openBrowserWindows().isEmpty());

    const auto saved = loadWindowState(*m_settings);
    QVERIFY(saved);
    // The second pane became active when it opened, so its mode is the window's.
    QCOMPARE(*saved, (WindowState{QFile::encodeName(m_left), QFile::encodeName(m_right),
                                  u"columns"_s, false, true}));
    QVERIFY(m_settings->isStored(SettingsKey::browserSplit));
    QVERIFY(m_settings->isStored(SettingsKey::browserWindow));
}

void BrowserWindowControllerTest::windowsFitTheScreen()
{
    // The test screen is smaller than a first window's size; a cascade of windows
    // stays on it too.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(available.width() < 1180 || available.height() < 720);
    for (int i = 0; i < 12; ++i) {
        BrowserWindowController *window =
            open(WindowState{QFile::encodeName(m_left), {}, u"list"_s, true, true});
        QVERIFY2(available.contains(window->frame()->frameGeometry()),
                 qPrintable(u"window %1 at %2,%3 %4x%5"_s.arg(i)
                                .arg(window->frame()->frameGeometry().x())
                                .arg(window->frame()->frameGeometry().y())
                                .arg(window->frame()->frameGeometry().width())
                                .arg(window->frame()->frameGeometry().height())));
    }
}

void BrowserWindowControllerTest::narrowWindowKeepsItsColumnsApart()
{
    // Made as narrow as it allows, with the sidebar and the preview shown, the window
    // still holds each column whole beside the others, none drawn over another.
    BrowserWindowController *window =
        open(WindowState{QFile::encodeName(m_left), {}, u"list"_s, true, true});
    QVERIFY(window->showsPreview());
    BrowserFrame *frame = window->frame();
    frame->resize(frame->minimumSize());
    QTRY_COMPARE(frame->size(), frame->minimumSize());
    QVERIFY(frame->minimumWidth() >= 640);
    QWidget *panes = window->panes();
    QWidget *preview = window->previewWidget();
    QTRY_VERIFY(preview->isVisible());
    const QRect panesRect(panes->mapTo(frame, QPoint()), panes->size());
    const QRect previewRect(preview->mapTo(frame, QPoint()), preview->size());
    QVERIFY2(!panesRect.intersects(previewRect),
             qPrintable(u"panes %1..%2, preview %3..%4"_s.arg(panesRect.left())
                            .arg(panesRect.right())
                            .arg(previewRect.left())
                            .arg(previewRect.right())));
    QVERIFY(previewRect.right() < frame->width());
    QVERIFY(panes->width() >= panes->minimumWidth());
    QVERIFY(preview->width() >= preview->minimumWidth());
    // Hidden again, the preview leaves room the window may give back.
    const int widest = frame->minimumWidth();
    window->perform(u"togglePreview"_s, {});
    QTRY_VERIFY(frame->minimumWidth() < widest);
}

void BrowserWindowControllerTest::dualPaneToggle()
{
    BrowserWindowController *window =
        open(WindowState{QFile::encodeName(m_left), {}, u"gallery"_s, true, true});
    window->activePane()->setViewMode(ViewMode::List);
    window->perform(u"toggleDualPane"_s, {});
    PaneViewController *second = window->panes()->secondary();
    QVERIFY(second);
    QCOMPARE(second->location(), window->panes()->primary()->location());
    // The second pane opens in the mode the window was made with.
    QCOMPARE(second->viewMode(), ViewMode::Gallery);
    QCOMPARE(window->activePane(), second);
    window->panes()->setDualPane(true, QUrl::fromLocalFile(m_right)); // one exists: nothing
    QCOMPARE(window->panes()->secondary(), second);
    window->perform(u"toggleDualPane"_s, {});
    QCOMPARE(window->panes()->allPanes().size(), 1);
    QCOMPARE(window->activePane(), window->panes()->primary());
}

void BrowserWindowControllerTest::toolbarItems()
{
    BrowserWindowController *window =
        open(WindowState{QFile::encodeName(m_left), {}, u"list"_s, true, true});
    BrowserToolbar *toolbar = window->browserToolbar();
    QCOMPARE(toolbar->items(), toolbarDefaultItems());
    QCOMPARE(toolbarDefaultItems().size(), 11);
    QVERIFY(toolbar->viewModeAction(ViewMode::List)->isChecked());
    QVERIFY(toolbar->backAction() && !toolbar->backAction()->isEnabled());

    // A stored choice is applied to every open window; unknown items are dropped.
    saveToolbarItems(*m_settings, {u"navigation"_s, u"terminal"_s, u"bogus"_s, u"filter"_s});
    QCOMPARE(toolbar->items(), (QStringList{u"navigation"_s, u"terminal"_s, u"filter"_s}));
    QCOMPARE(m_settings->stringListValue(SettingsKey::browserToolbar).size(), 4);
    QVERIFY(!toolbar->viewModeAction(ViewMode::List));

    // The search field filters the active pane on every keystroke.
    QVERIFY(toolbar->searchField());
    QTest::keyClicks(toolbar->searchField(), u"not"_s);
    QCOMPARE(window->activePane()->filterText(), u"not"_s);

    saveToolbarItems(*m_settings, toolbarDefaultItems());
    QVERIFY(!m_settings->isStored(SettingsKey::browserToolbar));
    QCOMPARE(toolbar->items(), toolbarDefaultItems());
}

void BrowserWindowControllerTest::screenshot()
{
    // The two-pane window as a user meets it; kept when VOREL_SCREENSHOT names a file.
    BrowserWindowController *window = open(
        WindowState{QFile::encodeName(m_left), QFile::encodeName(m_right), u"list"_s, true, true});
    window->frame()->resize(1180, 720);
    QVERIFY(waitForLoad(window->panes()->primary()));
    QVERIFY(waitForLoad(window->panes()->secondary()));
    // Icons and sizes paint in after the listing: the shot is of the window a moment
    // later, as a user meets it.
    Test::letTimePass(200);
    const QPixmap shot = window->frame()->grab();
    QVERIFY(!shot.isNull());
    const QString target = qEnvironmentVariable("VOREL_SCREENSHOT");
    if (!target.isEmpty())
        QVERIFY(shot.save(target));
}

void BrowserWindowControllerTest::activePaneIsMarked()
{
    BrowserWindowController *window = open(
        WindowState{QFile::encodeName(m_left), QFile::encodeName(m_right), u"list"_s, false, true});
    PaneViewController *left = window->panes()->primary();
    PaneViewController *right = window->panes()->secondary();
    const auto highlight = [](PaneViewController *pane) {
        return pane->content()->focusView()->palette().color(QPalette::Active, QPalette::Highlight);
    };
    window->setActivePane(*left);
    QVERIFY(left->showsActiveMark());
    QVERIFY(!right->showsActiveMark());
    const QColor strong = highlight(left);
    QCOMPARE(strong, window->palette().color(QPalette::Active, QPalette::Highlight));
    QVERIFY(highlight(right) != strong); // F5's source is the one that stands out

    window->setActivePane(*right);
    QVERIFY(right->showsActiveMark());
    QVERIFY(!left->showsActiveMark());
    QCOMPARE(highlight(right), strong);
    QVERIFY(highlight(left) != strong);

    // As drawn, in an active window: only the active pane's selection is strong.
    QVERIFY(waitForLoad(left));
    QVERIFY(waitForLoad(right));
    left->selectURLs({QUrl::fromLocalFile(QDir(m_left).filePath(u"notes.txt"_s))});
    right->selectURLs({QUrl::fromLocalFile(QDir(m_right).filePath(u"scan.png"_s))});
    window->frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window->frame()));
    // Activating the window gives the keyboard back to a pane, which makes it active.
    right->content()->focusView()->setFocus();
    QCOMPARE(window->activePane(), right);
    const auto strongPixels = [strong](PaneViewController *pane) {
        auto *view = static_cast<QAbstractScrollArea *>(pane->content()->focusView());
        const QImage image = view->viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                count += std::abs(pixel.red() - strong.red()) < 16
                                 && std::abs(pixel.green() - strong.green()) < 16
                                 && std::abs(pixel.blue() - strong.blue()) < 16
                             ? 1
                             : 0;
            }
        }
        return count;
    };
    // A selected row is thousands of pixels; folder icons bring a few dozen of a blue.
    QVERIFY(strongPixels(right) > 3000);
    QVERIFY2(strongPixels(left) < 300, qPrintable(QString::number(strongPixels(left))));

    // One pane alone needs no mark and keeps the strong selection.
    window->perform(u"toggleDualPane"_s, {});
    QCOMPARE(window->panes()->allPanes().size(), 1);
    QVERIFY(!left->showsActiveMark());
    QCOMPARE(highlight(left), strong);
}

void BrowserWindowControllerTest::listColumnsFitTwoPanes()
{
    // The default layout at 1280 pixels: sidebar, two panes and the preview column.
    BrowserWindowController *window = open(
        WindowState{QFile::encodeName(m_left), QFile::encodeName(m_right), u"list"_s, true, true});
    window->frame()->resize(1280, 800);
    for (PaneViewController *pane : window->panes()->allPanes())
        QVERIFY(waitForLoad(pane));
    const auto check = [](PaneViewController *pane) {
        auto *view = qobject_cast<FileOutlineView *>(pane->content()->focusView());
        QVERIFY(view);
        QHeaderView *header = view->header();
        // Nothing sits behind a horizontal scroll bar, every column is in view.
        QTRY_COMPARE(view->horizontalScrollBar()->maximum(), 0);
        // The columns fit once the resized window has been laid out.
        QTRY_VERIFY2(header->length() <= view->viewport()->width(),
                     qPrintable(u"%1 > %2"_s.arg(header->length()).arg(view->viewport()->width())));
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            QVERIFY(header->sectionSize(section) >= header->minimumSectionSize());
        }
        // The name takes what is left over: the widest column.
        const int name = header->sectionSize(int(ListColumn::Name));
        QVERIFY2(name >= listColumnInfo(ListColumn::Name).minimumWidth,
                 qPrintable(u"name %1 in %2"_s.arg(name).arg(view->viewport()->width())));
    };
    for (PaneViewController *pane : window->panes()->allPanes())
        check(pane);

    // Search results add the Where column, still with nothing out of view.
    PaneViewController *left = window->panes()->primary();
    window->setActivePane(*left);
    window->filterTextChanged(u"notes"_s);
    QTRY_VERIFY_WITH_TIMEOUT(left->showsSearch(), 5000);
    auto *view = qobject_cast<FileOutlineView *>(left->content()->focusView());
    QTRY_VERIFY(!view->header()->isSectionHidden(int(ListColumn::Location)));
    check(left);

    // A wide window gives the extra width to the name alone.
    window->filterTextChanged(QString());
    window->frame()->resize(1900, 800);
    QTRY_COMPARE(view->header()->sectionSize(int(ListColumn::Modified)),
                 listColumnInfo(ListColumn::Modified).width);
    QCOMPARE(view->header()->sectionSize(int(ListColumn::Kind)),
             listColumnInfo(ListColumn::Kind).width);
    check(left);
}

// Folders and files whose names read alike: each is shown in the one notation of names, in
// the list's rows and in the search's "Where" column alike, so that no two look the same
// and each shown text is that name's alone.
void BrowserWindowControllerTest::namesShowOneNotationEverywhere()
{
    const QByteArray root = QFile::encodeName(m_home->filePath(u"home/Alike"_s));
    QVERIFY(QDir().mkpath(QFile::decodeName(root)));
    // Folder bytes, as the Where column must show them.
    const QList<QPair<QByteArray, QString>> folders{
        {"dir\xFF", u"dir\\xFF"_s},
        {"dir\xEF\xBF\xBD", u"dir\uFFFD"_s},
        {"tab\tgap", u"tab\\x09gap"_s},
        {"esc\x1B", u"esc\\x1B"_s},
        {"lf\\x0Aliteral", u"lf\\\\x0Aliteral"_s},
    };
    QList<QByteArray> made;
    const auto removeMade = qScopeGuard([&] {
        for (BrowserFrame *frame : BrowserFrame::openFrames())
            delete frame;
        for (auto it = made.crbegin(); it != made.crend(); ++it)
            ::remove(it->constData());
    });
    const auto makeFile = [&made](const QByteArray &path) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
        made.append(path);
        return true;
    };
    for (const auto &[bytes, shown] : folders) {
        QVERIFY(::mkdir((root + '/' + bytes).constData(), 0755) == 0);
        made.append(root + '/' + bytes);
        QVERIFY(makeFile(root + '/' + bytes + "/findme.txt"));
    }
    // A file literally named "a\x0Ab findme" beside one holding a line feed.
    QVERIFY(makeFile(root + "/a\\x0Ab findme"));
    QVERIFY(makeFile(root + "/a\nb findme"));

    BrowserWindowController *window = open(WindowState{root, {}, u"list"_s, false, true});
    PaneViewController *pane = window->activePane();
    QVERIFY(waitForLoad(pane));
    auto *view = qobject_cast<FileOutlineView *>(pane->content()->focusView());
    QVERIFY(view);
    const auto column = [view](ListColumn which) {
        QStringList texts;
        QAbstractItemModel *model = view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts.append(model->index(row, int(which)).data().toString());
        texts.sort();
        return texts;
    };
    QStringList names;
    for (const auto &[bytes, shown] : folders)
        names.append(shown);
    names << u"a\\\\x0Ab findme"_s << u"a\\x0Ab findme"_s;
    names.sort();
    QTRY_COMPARE(column(ListColumn::Name), names);

    window->filterTextChanged(u"findme"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(pane->visibleItems().size(), qsizetype(folders.size() + 2), 10000);
    QStringList where;
    for (const auto &[bytes, shown] : folders)
        where.append(shown);
    where << u"Alike"_s << u"Alike"_s;
    where.sort();
    QTRY_COMPARE(column(ListColumn::Location), where);
    // Each shown name reads back as its own bytes.
    for (const FileItem &item : pane->visibleItems())
        QCOMPARE(nameBytesFromShownText(item.displayName()), fileNameBytes(item.url()));
}

void BrowserWindowControllerTest::escapeEndsTheSearch()
{
    BrowserWindowController *window =
        open(WindowState{QFile::encodeName(m_left), {}, u"list"_s, false, true});
    PaneViewController *pane = window->activePane();
    QVERIFY(waitForLoad(pane));
    QLineEdit *field = window->browserToolbar()->searchField();
    QVERIFY(field);
    window->frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window->frame()));
    field->setFocus();
    QTest::keyClicks(field, u"main"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch(), 5000);

    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(field->text(), QString());
    QVERIFY(!pane->showsSearch());
    QCOMPARE(pane->filterText(), QString());
    QVERIFY(pane->search().root().value_or(QUrl()).isEmpty());
    QTRY_VERIFY(pane->content()->focusView()->hasFocus());
    QVERIFY(waitForLoad(pane));
    QCOMPARE(pane->visibleItems().size(), 4); // the folder itself again
}

void BrowserWindowControllerTest::freeSpaceFollowsADelete()
{
    // A small file system of its own, so that nothing else changes its free space.
    const QString mountPoint = m_home->filePath(u"home/Disk"_s);
    QVERIFY(QDir().mkpath(mountPoint));
    Test::TmpfsMount mount(mountPoint);
    if (!mount.isMounted())
        QSKIP(qPrintable(u"no tmpfs to measure: "_s + mount.failure()));
    QVERIFY(Test::writeFile(mountPoint + u"/big.bin"_s, QByteArray(2 << 20, 'x')));
    QVERIFY(QDir().mkpath(mountPoint + u"/Other"_s));

    MessageBoxItemActionAlerts alerts;
    ItemActions actions(alerts);
    // The other pane shows another folder of the same volume: it lists nothing new.
    BrowserWindowController *window =
        open(WindowState{QFile::encodeName(mountPoint), QFile::encodeName(mountPoint + u"/Other"_s),
                         u"list"_s, false, true},
             &actions);
    PaneViewController *other = window->panes()->secondary();
    for (PaneViewController *pane : window->panes()->allPanes())
        QVERIFY(waitForLoad(pane));
    const auto available = [](PaneViewController *pane) {
        const QStringList parts = pane->paneStatusText().split(u", "_s);
        return parts.last().endsWith(u" available"_s) ? parts.last() : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!available(other).isEmpty(), 5000);
    const QString before = available(other);

    QSignalSpy deleted(&actions, &ItemActions::itemsDeleted);
    actions.deleteImmediately({QUrl::fromLocalFile(mountPoint + u"/big.bin"_s)}, window, false);
    QVERIFY(deleted.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(available(other) != before, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(available(window->panes()->primary()), available(other), 5000);
}

namespace {

// Answers every alert and prompt as it opens, the way a user would, and counts them.
// Application-modal ones run their own event loop, in which this timer still fires.
class DialogAnswerer final : public QObject
{
public:
    // `button`: the text of the button to press; empty presses Escape.
    DialogAnswerer(QString button, QString typed)
        : m_button(std::move(button))
        , m_typed(std::move(typed))
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::answer);
        m_timer.start(20);
    }
    int answered = 0;
    QStringList texts;

private:
    void answer()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(top);
            if (!dialog || !dialog->isVisible() || m_seen.contains(dialog))
                continue;
            m_seen.insert(dialog);
            ++answered;
            if (auto *box = qobject_cast<QMessageBox *>(dialog))
                texts.append(box->text());
            if (auto *prompt = qobject_cast<TextPrompt *>(dialog); prompt && !m_typed.isEmpty())
                prompt->field()->setText(m_typed);
            QPushButton *press = nullptr;
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                if (button->text() == m_button)
                    press = button;
            }
            if (press)
                press->click();
            else
                dialog->reject();
            return;
        }
    }

    QString m_button;
    QString m_typed;
    QTimer m_timer;
    QSet<QDialog *> m_seen;
};

} // namespace

void BrowserWindowControllerTest::focusReturnsToTheActivePane_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("rename error") << u"rename"_s << u"OK"_s << 1;
    QTest::newRow("conflict prompt") << u"copyToOtherPane"_s << u"Skip"_s << 1;
    QTest::newRow("delete confirmation") << u"deleteImmediately"_s << u"Cancel"_s << 1;
    QTest::newRow("error alert") << u"error"_s << u"OK"_s << 1;
    QTest::newRow("go to folder") << u"goToFolder"_s << u"Go"_s << 1;
}

void BrowserWindowControllerTest::focusReturnsToTheActivePane()
{
    QFETCH(QString, command);
    QFETCH(QString, button);
    QFETCH(int, dialogs);
    // A clash for the copy into the first pane.
    QVERIFY(Test::writeFile(QDir(m_left).filePath(u"holiday.jpg"_s), "other"));
    MessageBoxItemActionAlerts alerts;
    ItemActions actions(alerts);
    TransferQueue queue;
    BrowserWindowController *window = open(
        WindowState{QFile::encodeName(m_left), QFile::encodeName(m_right), u"list"_s, false, true},
        &actions, &queue);
    QVERIFY(QTest::qWaitForWindowActive(window->frame()));
    PaneViewController *first = window->panes()->primary();
    PaneViewController *second = window->panes()->secondary();
    QVERIFY(waitForLoad(first) && waitForLoad(second));
    // The user works in the second pane; the first is the one a stray focus would find.
    QWidget *view = second->content()->focusView();
    view->setFocus();
    QTRY_COMPARE(window->activePane(), second);
    second->selectURLs({QUrl::fromLocalFile(QDir(m_right).filePath(u"holiday.jpg"_s))});
    QCOMPARE(window->activeSelectedItems().size(), 1);

    DialogAnswerer answerer(button, QDir(m_right).filePath(u"2024"_s));
    if (command == u"rename") {
        window->perform(u"renameSelection"_s, {});
        QLineEdit *editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<QLineEdit *>(QApplication::focusWidget())));
        editor->setText(u"scan.png"_s); // taken
        QTest::keyClick(editor, Qt::Key_Return);
    } else if (command == u"error") {
        showErrorAlert(makeError(Error::Code::ReadUnknown, u"The item couldn’t be read."_s),
                       window);
    } else {
        window->perform(command, {});
    }
    QTRY_COMPARE(answerer.answered, dialogs);
    // The offscreen platform does not hand the keyboard back to the window a dialog
    // leaves, as a window system does; the window's own focus widget then gets it.
    if (!QApplication::activeWindow())
        window->frame()->activateWindow();
    // Focus is back in the pane the user worked in (the view, or the name editor still
    // open in it), and that pane is the one Shift+Delete would act on.
    QTRY_VERIFY(QApplication::focusWidget()
                && (QApplication::focusWidget() == view
                    || view->isAncestorOf(QApplication::focusWidget())));
    QCOMPARE(window->activePane(), second);
    QVERIFY(second->isActive());
    QVERIFY(!first->isActive());
    // A rename editor that lost its keyboard to the alert does not commit the taken
    // name again on its way out.
    QVERIFY(QFileInfo::exists(QDir(m_right).filePath(u"holiday.jpg"_s)));
    QCOMPARE(answerer.answered, dialogs);
    QCOMPARE(QFileInfo(QDir(m_left).filePath(u"holiday.jpg"_s)).size(), 5);
    if (command == u"goToFolder")
        QTRY_COMPARE(second->location(), QUrl::fromLocalFile(QDir(m_right).filePath(u"2024"_s)));
}

void BrowserWindowControllerTest::firstDownSelectsTheFirstItem_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("icons") << u"icons"_s;
    QTest::newRow("list") << u"list"_s;
    QTest::newRow("columns") << u"columns"_s;
    QTest::newRow("gallery") << u"gallery"_s;
}

void BrowserWindowControllerTest::firstDownSelectsTheFirstItem()
{
    QFETCH(QString, mode);
    BrowserWindowController *window =
        open(WindowState{QFile::encodeName(m_right), {}, mode, false, true});
    QVERIFY(QTest::qWaitForWindowActive(window->frame()));
    PaneViewController *pane = window->activePane();
    QVERIFY(waitForLoad(pane));
    QWidget *view = pane->content()->focusView();
    // The gallery selects its first item itself; a user can still empty the selection.
    if (mode == u"gallery") {
        auto *strip = qobject_cast<QAbstractItemView *>(view);
        strip->clearSelection();
        strip->selectionModel()->clearCurrentIndex();
    }
    QVERIFY(window->activeSelectedItems().isEmpty());
    // Focus arriving (the window opening, another window or an alert closing) chooses
    // nothing by itself.
    view->clearFocus();
    view->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(view->hasFocus());
    QVERIFY(window->activeSelectedItems().isEmpty());
    QTest::keyClick(view, Qt::Key_Down);
    const QList<FileItem> selected = window->activeSelectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().url(), pane->visibleItems().first().url());
}

QTEST_MAIN(BrowserWindowControllerTest)
#include "BrowserWindowControllerTest.moc"
