/*
 * Tests the command palette: how a query is scored against a title, and what the palette lists,
 * selects and runs inside a started application. The scoring tests call paletteMatchScore() alone.
 * The others first store favourites, recent folders or files in a temporary home, then call
 * launch(), which starts the application on them, and open the palette, mostly through
 * showPalette(). They type into its field and read back its entries. shownTitles() reads the
 * palette that was last stored in m_palette, so it needs that step first.
 */
#include "app/CommandPalette.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "model/Favorites.h"
#include "model/RecentFolders.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"
#include "views/FileContentView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

QStringList names(const QList<FileItem> &items)
{
    QStringList list;
    for (const FileItem &item : items)
        list.append(item.name);
    return list;
}

} // namespace

class CommandPaletteTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matchScore_data();
    void matchScore();
    void init();
    void cleanup();
    void emptyQueryListsPlacesOnce();
    void vanishedRecentFoldersLeave();
    void equalScoresKeepCollectionOrder();
    void enabledCommandsOnly();
    void typedPaths_data();
    void typedPaths();
    void typedFileOpensItsFolderSelected();
    void keys();
    void losingFocusHidesAndNextShowStartsEmpty();
    void quickOpenRunsNewFolder();

private:
    void launch();
    CommandPalette &showPalette();
    QStringList shownTitles() const;

    // The home is declared first and so destroyed last, after the settings and the delegate that
    // work inside it. The delegate is built on a reference to the settings and must go before
    // them.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppDelegate> m_delegate;
    // Neither this pointer nor the next owns its object. They are filled in by launch() and
    // showPalette(), and cleared before the application goes away.
    BrowserWindowController *m_window = nullptr;
    CommandPalette *m_palette = nullptr;
};

// The scores follow one sum: a matched character gives 10 at the start of a word, 6 right after
// the previous match and 1 elsewhere; the sum is multiplied by 100 and the title's length taken
// off. "nf" in "New Folder" is (10 + 10) * 100 - 10 = 1990. The length thus only separates titles
// that match equally well, as long as they are shorter than 100 characters.
void CommandPaletteTest::matchScore_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("score"); // -1: no match
    QTest::newRow("nf, word starts") << u"nf"_s << u"New Folder"_s << 1990;
    QTest::newRow("nf, longer title ranks lower")
        << u"nf"_s << u"New Folder with Selection"_s << 1975;
    // The n is found inside "Enter" for 1 and the F starts a word for 10: 11 * 100 - 17 = 1083.
    QTest::newRow("nf, inside a word") << u"nf"_s << u"Enter Full Screen"_s << 1083;
    // The e follows the matched N directly: (10 + 6) * 100 - 10 = 1590, less than two word starts
    // would give.
    QTest::newRow("ne, consecutive") << u"ne"_s << u"New Window"_s << 1590;
    QTest::newRow("spaces ignored") << u" n f"_s << u"New Folder"_s << 1990;
    QTest::newRow("case ignored") << u"NF"_s << u"new folder"_s << 1990;
    // The characters must appear in the order typed: after the F of "Folder" there is no n left to
    // find.
    QTest::newRow("order matters") << u"fn"_s << u"New Folder"_s << -1;
    QTest::newRow("missing character") << u"nfz"_s << u"New Folder"_s << -1;
    // An empty query matches everything with 0, which is not the same as no match.
    QTest::newRow("empty query") << QString() << u"New Folder"_s << 0;
    QTest::newRow("only a line break") << u"\n"_s << u"New Folder"_s << 0;
    // é typed as e and a combining accent is one character, equal to the precomposed é.
    QTest::newRow("decomposed query") << u"cafe\u0301"_s << u"Café"_s << (10 + 6 + 6 + 6) * 100 - 4;
    // The title is five code units long but counts as four characters, so 4 is taken off. The é
    // lies inside the word and gives 1.
    QTest::newRow("decomposed title") << u"é"_s << u"Cafe\u0301"_s << 100 - 4;
    QTest::newRow("accent is not the bare letter") << u"e"_s << u"Café"_s << -1;
    QTest::newRow("digit counts as a word break") << u"b"_s << u"2b"_s << 1000 - 2;
}

void CommandPaletteTest::matchScore()
{
    QFETCH(QString, query);
    QFETCH(QString, title);
    QFETCH(int, score);
    // The function returns an empty optional for no match; -1 stands for it here, so that one
    // integer column covers both cases.
    const std::optional<int> actual = paletteMatchScore(query, title);
    QCOMPARE(actual.value_or(-1), score);
}

// Qt Test calls this before each test function and again for each data row, so nothing stored by
// one row is seen by the next.
void CommandPaletteTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkpath(m_home->home()));
}

// Takes everything down in the reverse order of its creation. The borrowed pointers are cleared
// first, since what they point to goes with the delegate.
void CommandPaletteTest::cleanup()
{
    m_palette = nullptr;
    m_window = nullptr;
    m_delegate.reset();
    m_settings.reset();
    m_home.reset();
}

// Starts the application as the program would, in two steps, and returns with a window whose first
// folder has loaded. What a test wants found at startup, such as favourites, has to be stored
// before this call.
void CommandPaletteTest::launch()
{
    m_settings = std::make_unique<Settings>();
    m_delegate = std::make_unique<AppDelegate>(*m_settings);
    m_delegate->willFinishLaunching();
    m_delegate->finishLaunching();
    QTRY_VERIFY_WITH_TIMEOUT(!BrowserWindowController::openBrowserWindows().isEmpty(), 10000);
    m_window = BrowserWindowController::openBrowserWindows().constLast();
    // Waiting for the listing means that the tests act on a settled pane and not on one still
    // being filled.
    QVERIFY(QTest::qWaitFor([this] { return !m_window->activePane()->isLoading(); }, 10000));
}

// Opens the palette through its menu command, then looks it up among the window's children.
// Calling it again reopens the palette: keys() and the focus test go on using their first
// reference afterwards, so the same object has to be shown again.
CommandPalette &CommandPaletteTest::showPalette()
{
    BrowserFrame *frame = m_window->frame();
    MainMenu::of(*frame->menuBar())->perform(u"quickOpen"_s);
    m_palette = frame->findChild<CommandPalette *>();
    return *m_palette;
}

QStringList CommandPaletteTest::shownTitles() const
{
    QStringList titles;
    for (const CommandPalette::Entry &entry : m_palette->shownEntries())
        titles.append(entry.title);
    return titles;
}

// Stores 15 favourites, more than the 12 rows the empty palette shows, and makes one of them a
// recent folder too.
void CommandPaletteTest::emptyQueryListsPlacesOnce()
{
    const QString both = m_home->filePath(u"home/Both"_s);
    QVERIFY(QDir().mkpath(both));
    {
        // This object lives only in the inner block, so it is gone before launch() makes the
        // settings the application uses.
        Settings settings;
        QList<QUrl> favorites;
        for (int i = 0; i < 14; ++i) {
            const QString folder = m_home->filePath(u"home/Fav%1"_s.arg(i));
            QVERIFY(QDir().mkpath(folder));
            favorites.append(QUrl::fromLocalFile(folder));
        }
        // Put in front, so that it must be the first row and is not cut off by the limit.
        favorites.prepend(QUrl::fromLocalFile(both));
        saveFavorites(settings, favorites);
        // The trailing slash makes this URL differ from the favourite's, so the two are found
        // equal only if the comparison ignores it.
        addRecentFolder(settings, QUrl::fromLocalFile(both + u"/"_s));
    }
    launch();
    CommandPalette &palette = showPalette();
    QVERIFY(palette.isVisible());
    QCOMPARE(palette.shownEntries().size(), 12);
    for (const CommandPalette::Entry &entry : palette.shownEntries())
        QCOMPARE(entry.kind, CommandPalette::Entry::Kind::Place);
    QCOMPARE(palette.selectedRow(), 0);
    QCOMPARE(palette.shownEntries().first().title, u"Both"_s);
    QCOMPARE(palette.shownEntries().first().detail, u"~/Both"_s);

    // Typing shows the folder once, though it is a favourite and a recent folder.
    QTest::keyClicks(palette.field(), u"both"_s);
    // With an empty query a second entry could hide beyond the twelfth row; the typed query
    // narrows the list, so a duplicate would show.
    QCOMPARE(shownTitles().count(u"Both"_s), 1);
}

// A recent folder removed since it was visited is not offered; one that is also a
// favourite stays, to show its error when chosen, as in the sidebar.
void CommandPaletteTest::vanishedRecentFoldersLeave()
{
    const QString kept = m_home->filePath(u"home/Kept"_s);
    const QString gone = m_home->filePath(u"home/Gone"_s);
    const QString favorite = m_home->filePath(u"home/Pinned"_s);
    for (const QString &folder : {kept, gone, favorite})
        QVERIFY(QDir().mkpath(folder));
    {
        Settings settings;
        saveFavorites(settings, {QUrl::fromLocalFile(favorite)});
        for (const QString &folder : {kept, gone, favorite})
            addRecentFolder(settings, QUrl::fromLocalFile(folder));
    }
    // Both folders existed when they were stored and disappear only now, which leaves their
    // entries in the saved lists.
    QVERIFY(QDir(gone).removeRecursively());
    QVERIFY(QDir(favorite).removeRecursively());
    launch();
    CommandPalette &palette = showPalette();
    // Shown at once from the stored list; the vanished one leaves once its disk answered.
    QTRY_VERIFY2_WITH_TIMEOUT(!shownTitles().contains(u"Gone"_s),
                              qPrintable(shownTitles().join(u", "_s)), 10000);
    QVERIFY(shownTitles().contains(u"Kept"_s));
    QVERIFY(shownTitles().contains(u"Pinned"_s));
    // Typing leaves it out too.
    QTest::keyClicks(palette.field(), u"gone"_s);
    QVERIFY(!shownTitles().contains(u"Gone"_s));
}

void CommandPaletteTest::equalScoresKeepCollectionOrder()
{
    {
        Settings settings;
        QList<QUrl> favorites;
        // The names are out of alphabetical order on purpose and equally long, so "deck" scores
        // (10 + 6 + 6 + 6) * 100 - 5 = 2795 for each. Only the order of the favourites can then
        // decide the result.
        for (const QString &name : {u"deckB"_s, u"deckA"_s, u"deckC"_s}) {
            QVERIFY(QDir().mkpath(m_home->filePath(u"home/"_s + name)));
            favorites.append(QUrl::fromLocalFile(m_home->filePath(u"home/"_s + name)));
        }
        saveFavorites(settings, favorites);
    }
    launch();
    CommandPalette &palette = showPalette();
    QTest::keyClicks(palette.field(), u"deck"_s);
    QCOMPARE(shownTitles(), (QStringList{u"deckB"_s, u"deckA"_s, u"deckC"_s}));
}

void CommandPaletteTest::enabledCommandsOnly()
{
    launch();
    CommandPalette &palette = showPalette();
    QTest::keyClicks(palette.field(), u"new folder"_s);
    QStringList titles = shownTitles();
    QVERIFY2(titles.contains(u"New Folder"_s), qPrintable(titles.join(u", "_s)));
    // The two ends come from separate calls, so shownEntries() has to return a reference to one
    // list, not a copy. The check before this makes sure that there is an entry to find.
    const auto newFolder = std::find_if(
        palette.shownEntries().begin(), palette.shownEntries().end(),
        [](const CommandPalette::Entry &entry) { return entry.title == u"New Folder"; });
    QCOMPARE(newFolder->kind, CommandPalette::Entry::Kind::Command);
    // A command's detail is its menu's title, three spaces and the shortcut in the platform's own
    // notation.
    QCOMPARE(newFolder->detail,
             u"File   "_s + QKeySequence(u"Ctrl+Shift+N"_s).toString(QKeySequence::NativeText));

    // "Save" belongs to the viewer: disabled over a browser window, so not offered.
    palette.field()->clear();
    QTest::keyClicks(palette.field(), u"save"_s);
    QVERIFY(!shownTitles().contains(u"Save"_s));
    // A submenu's item carries the submenu as its detail.
    palette.field()->clear();
    QTest::keyClicks(palette.field(), u"date modified"_s);
    QVERIFY(!palette.shownEntries().isEmpty());
    QCOMPARE(palette.shownEntries().first().title, u"Date Modified"_s);
    QCOMPARE(palette.shownEntries().first().detail, u"Sort By"_s);
}

void CommandPaletteTest::typedPaths_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("listed");
    QTest::newRow("root") << u"/"_s << true;
    QTest::newRow("home") << u"~"_s << true;
    QTest::newRow("folder under home") << u"~/Docs"_s << true;
    QTest::newRow("missing") << u"/no/such/folder/here"_s << false;
}

void CommandPaletteTest::typedPaths()
{
    QFETCH(QString, typed);
    QFETCH(bool, listed);
    QVERIFY(QDir().mkpath(m_home->filePath(u"home/Docs"_s)));
    launch();
    CommandPalette &palette = showPalette();
    QSignalSpy looked(&palette, &CommandPalette::pathLookedUp);
    // Sets the text in one step, where typing it key by key would pass through other paths on the
    // way, such as "/no".
    palette.field()->setText(typed);
    // wait() only counts a signal that arrives while it is waiting, so the lookup has to answer
    // later, from the event loop. It must also answer for a path that does not exist, as the
    // "missing" row needs.
    QVERIFY(looked.wait(10000));
    // The title repeats the text as typed: "~/Docs" is not expanded to the full path.
    const QString title = u"Go to "_s + typed;
    QCOMPARE(shownTitles().contains(title), listed);
    if (listed) {
        QCOMPARE(shownTitles().first(), title);
        QCOMPARE(palette.shownEntries().first().detail, u"Path"_s);
    }
}

// Choosing a typed path to a file must not open the file: the pane goes to the folder around it
// and selects it there.
void CommandPaletteTest::typedFileOpensItsFolderSelected()
{
    const QString file = m_home->filePath(u"home/Docs/plan.txt"_s);
    QVERIFY(Test::writeFile(file, "x"));
    launch();
    CommandPalette &palette = showPalette();
    QSignalSpy looked(&palette, &CommandPalette::pathLookedUp);
    palette.field()->setText(file);
    QVERIFY(looked.wait(10000));
    QCOMPARE(shownTitles().first(), u"Go to "_s + file);
    QTest::keyClick(palette.field(), Qt::Key_Return);
    QVERIFY(!palette.isVisible());
    PaneViewController *pane = m_window->activePane();
    QTRY_COMPARE_WITH_TIMEOUT(pane->location().toLocalFile(), m_home->filePath(u"home/Docs"_s),
                              10000);
    // The earlier folder's selection stays until the new listing arrives.
    QTRY_COMPARE_WITH_TIMEOUT(names(pane->content()->selectedItems()), QStringList{u"plan.txt"_s},
                              10000);
}

void CommandPaletteTest::keys()
{
    launch();
    CommandPalette &palette = showPalette();
    QTest::keyClicks(palette.field(), u"show"_s);
    const int count = int(palette.shownEntries().size());
    // Three entries or more leave room for the steps below, where row 1 must be neither the first
    // nor the last.
    QVERIFY(count >= 3);
    QCOMPARE(palette.selectedRow(), 0);
    QTest::keyClick(palette.field(), Qt::Key_Up);
    QCOMPARE(palette.selectedRow(), 0);
    QTest::keyClick(palette.field(), Qt::Key_Down);
    QCOMPARE(palette.selectedRow(), 1);
    // From row 1 this is more presses than there are rows left, so the selection has to stop at
    // the last one.
    for (int i = 0; i < count + 2; ++i)
        QTest::keyClick(palette.field(), Qt::Key_Down);
    QCOMPARE(palette.selectedRow(), count - 1);
    QTest::keyClick(palette.field(), Qt::Key_Escape);
    QVERIFY(!palette.isVisible());

    // No match: an empty list, and Return does nothing.
    showPalette();
    QTest::keyClicks(palette.field(), u"qqqqzzzz"_s);
    QVERIFY(palette.shownEntries().isEmpty());
    // Return with nothing selected must not close the palette either, so that the query can still
    // be corrected.
    QTest::keyClick(palette.field(), Qt::Key_Return);
    QVERIFY(palette.isVisible());
}

void CommandPaletteTest::losingFocusHidesAndNextShowStartsEmpty()
{
    launch();
    // Focus only moves in an active window, so the window is shown and activated before the
    // palette opens.
    m_window->frame()->show();
    m_window->frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window->frame()));
    CommandPalette &palette = showPalette();
    QTest::keyClicks(palette.field(), u"new"_s);
    QVERIFY(palette.field()->hasFocus());
    // Moves the focus to the file view, as a click there would; the palette has to notice this by
    // itself.
    m_window->activePane()->content()->focusView()->setFocus();
    QTRY_VERIFY(!palette.isVisible());
    showPalette();
    QVERIFY(palette.isVisible());
    QVERIFY(palette.field()->text().isEmpty());
}

// Runs the whole path with keys alone: the shortcut opens the palette, a query picks a command,
// and Return runs it on the folder in the pane.
void CommandPaletteTest::quickOpenRunsNewFolder()
{
    const QString folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(QDir().mkpath(folder));
    launch();
    m_window->activePane()->navigateTo(QUrl::fromLocalFile(folder));
    QVERIFY(QTest::qWaitFor([this] { return !m_window->activePane()->isLoading(); }, 10000));
    BrowserFrame *frame = m_window->frame();
    frame->show();
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame));
    QWidget *view = m_window->activePane()->content()->focusView();
    view->setFocus();
    // The key goes to the file view, so the shortcut has to work from there. showPalette() would
    // bypass it, which is why the palette is looked up by hand afterwards.
    QTest::keyClick(view, Qt::Key_P, Qt::ControlModifier);
    m_palette = frame->findChild<CommandPalette *>();
    QVERIFY(m_palette);
    QTRY_VERIFY(m_palette->isVisible());
    QVERIFY(m_palette->field()->hasFocus());
    // Centred, 90 px below the window's top.
    QVERIFY(qAbs(m_palette->geometry().center().x() - frame->rect().center().x()) <= 1);
    QCOMPARE(m_palette->y(), 90);
    QTest::keyClicks(m_palette->field(), u"nf"_s);
    // "New Folder" scores 1990 and "New Folder with Selection" 1975, so the shorter title leads.
    // value(0) gives an empty string for an empty list, so a missing entry fails the comparison
    // instead of reading out of range.
    QCOMPARE(shownTitles().value(0), u"New Folder"_s);
    QTest::keyClick(m_palette->field(), Qt::Key_Return);
    QVERIFY(!m_palette->isVisible());
    // The palette closes at once, but the folder may appear on the disk later, so it is polled
    // for.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + u"/untitled folder"_s).isDir(), 10000);
}

// Widgets need a QApplication, which this main creates before the tests run.
QTEST_MAIN(CommandPaletteTest)
#include "CommandPaletteTest.moc"
