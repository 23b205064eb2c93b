/*
 * Builds the main menu on a menu bar and checks its titles, shortcuts, access letters and the way
 * its items reach the objects that carry out commands. The menu is given a function that returns a
 * chain of responders; validation and triggering go to the first one that answers an action. The
 * small responders here record, rename or count, so the tests can see what the menu asked of them.
 * Items are built after the bar's titles, and tests that depend on that moment wait for
 * itemsBuilt, while others ask for an action directly. Opening a menu is imitated by emitting
 * aboutToShow.
 */
#include "app/MainMenu.h"

#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "guimodel/CommandChain.h"
#include "guimodel/CommandResponder.h"
#include "model/MenuText.h"
#include "model/RecentFolders.h"
#include "model/Settings.h"
#include "model/WindowState.h"
#include "support/IsolatedHome.h"
#include "support/PlainServices.h"
#include "support/TestFiles.h"
#include "views/FileContentView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

// Answers the commands it is given and records what it was asked to do.
class RecordingResponder final : public CommandResponder
{
public:
    explicit RecordingResponder(QSet<QString> answers)
        : m_answers(std::move(answers))
    {
    }
    bool respondsTo(const QString &action) const override { return m_answers.contains(action); }
    void perform(const QString &action, const QVariant &argument) override
    {
        // Kept in the order of the calls, so a test can check both what arrived and in which
        // sequence.
        performed.append({action, argument});
    }
    QList<std::pair<QString, QVariant>> performed;

private:
    QSet<QString> m_answers;
};

// Answers every command it is given, naming each item anew as a window does ("Hide
// Sidebar", "Undo Rename").
class RetitlingResponder final : public CommandResponder
{
public:
    explicit RetitlingResponder(QHash<QString, QString> titles)
        : m_titles(std::move(titles))
    {
    }
    bool respondsTo(const QString &action) const override { return m_titles.contains(action); }
    // An unknown name would give an empty title, so this relies on being asked to validate just
    // those actions that respondsTo() accepted.
    void validate(QAction &item) override { item.setText(m_titles.value(item.objectName())); }
    void perform(const QString &, const QVariant &) override {}

private:
    QHash<QString, QString> m_titles;
};

// How many letters of `text` are marked as its access letter.
int accessLetterCount(const QString &text)
{
    int count = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == u'&') {
            count += text.at(i + 1) != u'&' ? 1 : 0;
            ++i;
        }
    }
    return count;
}

// The window's own answers, with each validation of one command counted.
class CountingResponder final : public CommandResponder
{
public:
    // Holds the wrapped responder by reference, so that one has to outlive this object.
    CountingResponder(CommandResponder &inner, QString counted)
        : m_inner(inner)
        , m_counted(std::move(counted))
    {
    }
    bool respondsTo(const QString &action) const override { return m_inner.respondsTo(action); }
    void validate(QAction &item) override
    {
        // Counts one chosen command rather than all of them: a validation pass over the whole menu
        // then adds one, however many items it has.
        if (item.objectName() == m_counted)
            ++validations;
        m_inner.validate(item);
    }
    void perform(const QString &action, const QVariant &argument) override
    {
        m_inner.perform(action, argument);
    }
    int validations = 0;

private:
    CommandResponder &m_inner;
    QString m_counted;
};

// Clipboard contents that count every time someone looks at them; on this platform
// the clipboard hands back the very object it was given.
class CountingMimeData final : public QMimeData
{
public:
    // Questions such as hasUrls() come through here, so merely asking what kind of data there is
    // counts as a look.
    QStringList formats() const override
    {
        ++reads;
        return QMimeData::formats();
    }

protected:
    // The typed getters of QMimeData fetch their data through this function, so reading the URLs
    // or the text is counted as well.
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        ++reads;
        return QMimeData::retrieveData(mimeType, type);
    }

public:
    // Mutable because the functions that count are const.
    mutable int reads = 0;
};

// Compares the title kept in the item's property, not its text, which a responder may change
// during validation. The access letter is taken out first, so callers write plain titles. The
// first match wins, and null means there is none.
QAction *findByTitle(const MainMenu &menu, const QString &title)
{
    for (QAction *item : menu.allActions()) {
        if (withoutAccessLetter(item->property("vorelTitle").toString()) == title)
            return item;
    }
    return nullptr;
}

// The portable form does not depend on the language or the platform, and the order of the keys is
// kept, so a swapped primary shortcut is noticed too.
QStringList portable(const QList<QKeySequence> &keys)
{
    QStringList texts;
    for (const QKeySequence &key : keys)
        texts.append(key.toString(QKeySequence::PortableText));
    return texts;
}

// Keeps the windows' expose events from everyone watching them, as if no window had
// come up on screen yet.
class ExposeHolder final : public QObject
{
public:
    // Returning true ends the delivery: neither filters further down the line nor the window
    // itself see the event.
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Expose; }
};

} // namespace

class MainMenuTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QApplication::setApplicationName(u"Vorel"_s); }
    void commands_data();
    void commands();
    void macOnlyItemsAreLeftOut();
    void shortcutsAreUniqueAndLeaveSuperAlone();
    void menusInOrder();
    void itemsHaveAccessLetters_data();
    void itemsHaveAccessLetters();
    void renamedItemsKeepTheirLetters_data();
    void renamedItemsKeepTheirLetters();
    void itemsGoToTheFirstResponder();
    void recentFoldersSubmenu();
    void selectionChangesValidateOnceWithoutTheClipboard();
    void itemsComeAfterTheFirstPaint();
    void keyBeforeTheFirstPaintFiresItsShortcut();
};

void MainMenuTest::commands_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("keys");
    // The title doubles as the name of the row, so a failing command is named in the output.
    const auto row = [](const QString &title, const QString &action, const QStringList &keys) {
        QTest::newRow(qPrintable(title)) << title << action << keys;
    };
    // An empty list is a check of its own: the item must exist and have no shortcut.
    row(u"Check for Updates…"_s, u"checkForUpdates"_s, {});
    row(u"Settings…"_s, u"showSettings"_s, {u"Ctrl+,"_s});
    row(u"Quit Vorel"_s, u"quit"_s, {u"Ctrl+Q"_s});
    row(u"New Window"_s, u"newWindow"_s, {u"Ctrl+N"_s});
    row(u"New Folder"_s, u"newFolder"_s, {u"Ctrl+Shift+N"_s});
    row(u"New Folder with Selection"_s, u"newFolderWithSelection"_s, {u"Ctrl+Alt+Shift+N"_s});
    row(u"New Text File"_s, u"newTextFile"_s, {u"Ctrl+Alt+N"_s});
    row(u"New Tab"_s, u"newWindowForTab"_s, {u"Ctrl+T"_s});
    row(u"Open"_s, u"openSelection"_s, {u"Ctrl+O"_s});
    row(u"Close Window"_s, u"performClose"_s, {u"Ctrl+W"_s});
    row(u"Get Info"_s, u"getInfo"_s, {u"Ctrl+I"_s});
    row(u"Duplicate"_s, u"duplicate"_s, {u"Ctrl+D"_s});
    row(u"Move to Trash"_s, u"moveToTrash"_s, {u"Del"_s});
    row(u"Delete Immediately…"_s, u"deleteImmediately"_s, {u"Shift+Del"_s});
    row(u"Find…"_s, u"focusFilter"_s, {u"Ctrl+F"_s});
    row(u"Quick Open…"_s, u"quickOpen"_s, {u"Ctrl+P"_s});
    row(u"Open in Terminal"_s, u"openInTerminal"_s, {u"Shift+F4"_s});
    row(u"Open in Editor"_s, u"openInEditor"_s, {u"Ctrl+Alt+E"_s});
    row(u"Open in New Tab"_s, u"openInNewTab"_s, {u"Ctrl+Alt+Shift+O"_s});
    row(u"Rename"_s, u"renameSelection"_s, {u"F2"_s});
    row(u"Make Alias"_s, u"makeAlias"_s, {u"Ctrl+Alt+Shift+A"_s});
    row(u"Play Animation"_s, u"playAnimation"_s, {u"Ctrl+Alt+Shift+P"_s});
    row(u"Add to Sidebar"_s, u"addToSidebar"_s, {u"Ctrl+Alt+Shift+T"_s});
    row(u"Show in File Manager"_s, u"revealInFinder"_s, {u"Ctrl+Alt+R"_s});
    row(u"Undo"_s, u"undo"_s, {u"Ctrl+Z"_s});
    row(u"Redo"_s, u"redo"_s, {u"Ctrl+Shift+Z"_s});
    row(u"Paste"_s, u"paste"_s, {u"Ctrl+V"_s});
    row(u"Move Items Here"_s, u"moveItemsHere"_s, {u"Ctrl+Alt+V"_s});
    row(u"Copy Path"_s, u"copyPath"_s, {u"Ctrl+Alt+C"_s});
    row(u"as Icons"_s, u"setIconsView"_s, {u"Ctrl+1"_s});
    row(u"as Gallery"_s, u"setGalleryView"_s, {u"Ctrl+4"_s});
    row(u"Show Sidebar"_s, u"toggleSidebar"_s, {u"F9"_s});
    // With two shortcuts the order counts, as the lists are compared element by element.
    row(u"Enter Full Screen"_s, u"toggleFullScreen"_s, {u"F11"_s, u"Ctrl+Alt+F"_s});
    row(u"Show Preview"_s, u"togglePreview"_s, {u"Ctrl+Shift+P"_s});
    row(u"Show Second Pane"_s, u"toggleDualPane"_s, {u"Ctrl+\\"_s});
    row(u"Show Hidden Files"_s, u"toggleHiddenFiles"_s, {u"Ctrl+Shift+."_s});
    row(u"Calculate Folder Sizes"_s, u"toggleFolderSizes"_s, {});
    row(u"Make Icons Bigger"_s, u"biggerIcons"_s, {u"Ctrl++"_s, u"Ctrl+="_s});
    row(u"Make Icons Smaller"_s, u"smallerIcons"_s, {u"Ctrl+-"_s});
    row(u"Back"_s, u"goBack"_s, {u"Ctrl+["_s, u"Alt+Left"_s});
    row(u"Forward"_s, u"goForward"_s, {u"Ctrl+]"_s, u"Alt+Right"_s});
    row(u"Enclosing Folder"_s, u"goToEnclosingFolder"_s,
        {u"Ctrl+Up"_s, u"Alt+Up"_s, u"Backspace"_s});
    row(u"Recents"_s, u"goToRecents"_s, {u"Ctrl+Shift+F"_s});
    // Five items share the action goToPlace and differ in title and target, which is why the rows
    // are looked up by title and not by action.
    row(u"Documents"_s, u"goToPlace"_s, {u"Ctrl+Shift+O"_s});
    row(u"Desktop"_s, u"goToPlace"_s, {u"Ctrl+Shift+D"_s});
    row(u"Downloads"_s, u"goToPlace"_s, {u"Ctrl+Alt+L"_s});
    row(u"Home"_s, u"goToPlace"_s, {u"Ctrl+Shift+H"_s});
    row(u"Computer"_s, u"goToPlace"_s, {u"Ctrl+Shift+C"_s});
    row(u"Trash"_s, u"goToTrash"_s, {u"Ctrl+Shift+B"_s});
    row(u"Network"_s, u"openNetwork"_s, {u"Ctrl+Shift+K"_s});
    row(u"Go to Folder…"_s, u"goToFolder"_s, {u"Ctrl+Shift+G"_s, u"Ctrl+L"_s});
    row(u"Connect to Server…"_s, u"connectToServer"_s, {u"Ctrl+K"_s});
    row(u"Copy to Other Pane"_s, u"copyToOtherPane"_s, {u"F5"_s});
    row(u"Move to Other Pane"_s, u"moveToOtherPane"_s, {u"F6"_s});
    row(u"Swap Panes"_s, u"swapPanes"_s, {u"Ctrl+Alt+U"_s});
    row(u"Compare and Sync Panes…"_s, u"compareAndSync"_s, {u"Ctrl+Alt+Shift+S"_s});
    row(u"Minimize"_s, u"performMiniaturize"_s, {u"Ctrl+M"_s});
    row(u"Show Previous Tab"_s, u"selectPreviousTab"_s, {u"Ctrl+Shift+Tab"_s, u"Ctrl+PgUp"_s});
    row(u"Show Next Tab"_s, u"selectNextTab"_s, {u"Ctrl+Tab"_s, u"Ctrl+PgDown"_s});
}

void MainMenuTest::commands()
{
    QFETCH(QString, title);
    QFETCH(QString, action);
    QFETCH(QStringList, keys);
    // Declared ahead of the settings, so the home is in place when they are built and goes away
    // after them.
    IsolatedHome home;
    Settings settings;
    QMenuBar bar;
    // An empty chain is enough, since titles, action names and shortcuts are fixed without anyone
    // answering.
    MainMenu menu(bar, settings, [] { return CommandChain(); });
    QAction *item = findByTitle(menu, title);
    // Has to come before the item is used, because the lookup gives null for a missing title.
    QVERIFY2(item, qPrintable(title));
    QCOMPARE(item->objectName(), action);
    QCOMPARE(portable(item->shortcuts()), keys);
}

void MainMenuTest::macOnlyItemsAreLeftOut()
{
    IsolatedHome home;
    Settings settings;
    QMenuBar bar;
    MainMenu menu(bar, settings, [] { return CommandChain(); });
    for (const QString &title :
         {u"Services"_s, u"Hide Vorel"_s, u"Hide Others"_s, u"Show All"_s, u"AirDrop"_s,
          u"iCloud Drive"_s, u"Applications"_s, u"Utilities"_s, u"Library"_s})
        QVERIFY2(!findByTitle(menu, title), qPrintable(title));

    // Computer is the root; the user folders are the XDG ones.
    QCOMPARE(findByTitle(menu, u"Computer"_s)->data().toUrl(), QUrl::fromLocalFile(u"/"_s));
    // The target travels in the item's data as a URL, which is also what a responder later
    // receives as the argument.
    QCOMPARE(findByTitle(menu, u"Home"_s)->data().toUrl(), QUrl::fromLocalFile(home.home()));
}

void MainMenuTest::shortcutsAreUniqueAndLeaveSuperAlone()
{
    IsolatedHome home;
    Settings settings;
    QMenuBar bar;
    MainMenu menu(bar, settings, [] { return CommandChain(); });
    // No two items of one window share a shortcut, or neither would fire; the desktop
    // keeps the Super key for itself, so no shortcut may use it.
    QHash<int, QString> seen;
    // Without this count the test would pass on a menu that had no shortcuts at all.
    int count = 0;
    for (QAction *item : menu.allActions()) {
        for (const QKeySequence &sequence : item->shortcuts()) {
            // A shortcut must be a single key press, so looking at its first combination below
            // covers the whole of it.
            QCOMPARE(sequence.count(), 1);
            const QKeyCombination key = sequence[0];
            const QString where = item->text() + u" "_s + sequence.toString();
            QVERIFY2(!(key.keyboardModifiers() & Qt::MetaModifier), qPrintable(where));
            // The combined value holds the key and its modifiers in one number: Ctrl+N and
            // Ctrl+Shift+N differ, while the same press on two items collides.
            QVERIFY2(!seen.contains(key.toCombined()),
                     qPrintable(where + u" and "_s + seen.value(key.toCombined())));
            seen.insert(key.toCombined(), item->text());
            ++count;
        }
    }
    QVERIFY(count > 60);
}

void MainMenuTest::menusInOrder()
{
    IsolatedHome home;
    Settings settings;
    QMenuBar bar;
    MainMenu menu(bar, settings, [] { return CommandChain(); });
    QStringList titles;
    // The texts are taken with their markers. The marked letters O, F, E, V, G, P and W are all
    // different; V belongs to View, which leaves O for the program's menu.
    for (QAction *top : bar.actions())
        titles.append(top->text());
    // Each menu opens with Alt and its marked letter, the program's own with one the
    // others leave free.
    QCOMPARE(titles, (QStringList{u"V&orel"_s, u"&File"_s, u"&Edit"_s,
                                  u"&View"_s, u"&Go"_s, u"&Panes"_s, u"&Window"_s}));
}

// Each item of each menu opens with Alt, the menu's title letter and its own: one letter,
// another for each item of its menu, so that the letter acts at once. The File menu holds
// more items than there are letters: an item goes without one only when each of its
// letters is another item's.
void MainMenuTest::itemsHaveAccessLetters_data()
{
    // The titles to follow from the menu bar down, so a submenu is reached through its parents.
    QTest::addColumn<QStringList>("path");
    // How many items of one menu may share a letter; with 1 in each row no sharing is allowed.
    QTest::addColumn<int>("mostUses");
    QTest::newRow("application") << QStringList{u"Vorel"_s} << 1;
    QTest::newRow("File") << QStringList{u"File"_s} << 1;
    QTest::newRow("Quick Actions") << QStringList{u"File"_s, u"Quick Actions"_s} << 1;
    QTest::newRow("Convert Image")
        << QStringList{u"File"_s, u"Quick Actions"_s, u"Convert Image"_s} << 1;
    QTest::newRow("Tags") << QStringList{u"File"_s, u"Tags"_s} << 1;
    QTest::newRow("Edit") << QStringList{u"Edit"_s} << 1;
    QTest::newRow("View") << QStringList{u"View"_s} << 1;
    QTest::newRow("Sort By") << QStringList{u"View"_s, u"Sort By"_s} << 1;
    QTest::newRow("Go") << QStringList{u"Go"_s} << 1;
    QTest::newRow("Recent Folders") << QStringList{u"Go"_s, u"Recent Folders"_s} << 1;
    QTest::newRow("Panes") << QStringList{u"Panes"_s} << 1;
    QTest::newRow("Window") << QStringList{u"Window"_s} << 1;
}

void MainMenuTest::itemsHaveAccessLetters()
{
    QFETCH(QStringList, path);
    QFETCH(int, mostUses);
    IsolatedHome home;
    Settings settings;
    // A folder whose name holds an ampersand and the letter that would follow it.
    const QString named = home.filePath(u"Tom & Jerry"_s);
    // The folder is created for real, because a recent folder that does not exist is dropped from
    // its menu.
    QVERIFY(QDir().mkpath(named));
    addRecentFolder(settings, QUrl::fromLocalFile(named));
    QMenuBar bar;
    MainMenu mainMenu(bar, settings, [] { return CommandChain(); });
    // Asking for an action makes sure the items have been built before the menus are walked.
    QVERIFY(mainMenu.action(u"newWindow"_s));
    QMenu *menu = nullptr;
    // Starts at the menu bar and goes one level down per title. For File and Tags it finds File in
    // the bar, then Tags among the entries of File, and ends with the entries of Tags.
    QList<QAction *> items = bar.actions();
    for (const QString &title : std::as_const(path)) {
        const auto found = std::find_if(items.cbegin(), items.cend(), [&](QAction *item) {
            // Asking for a submenu passes over a plain item that happens to have the same title.
            return withoutAccessLetter(item->text()) == title && item->menu();
        });
        QVERIFY2(found != items.cend(), qPrintable(title));
        menu = (*found)->menu();
        // The menu is never popped up here, so the signal is sent by hand to make it fill itself
        // and hand out letters. Its actions are read afterwards, since they may have been
        // replaced.
        Q_EMIT menu->aboutToShow();
        items = menu->actions();
    }
    QHash<QChar, QStringList> uses;
    QStringList unlettered;
    int lettered = 0;
    QString taken; // every letter of the menu, its placeholders' included
    // A pass of its own, because the check at the end needs the letters of the entire menu,
    // including those of entries that the next loop skips.
    for (const QAction *item : std::as_const(items)) {
        const qsizetype at = accessLetterIndex(item->text());
        if (!item->isSeparator() && at >= 0)
            taken.append(item->text().at(at).toUpper());
    }
    for (const QAction *item : std::as_const(items)) {
        // Separators and disabled entries without an object name carry no command, so they are not
        // required to have a letter.
        if (item->isSeparator() || (!item->isEnabled() && item->objectName().isEmpty()))
            continue;
        const QString text = item->text();
        // A folder's name is shown as written, and gives no letter.
        if (item->data().toUrl() == QUrl::fromLocalFile(named)) {
            QCOMPARE(text, u"Tom && Jerry"_s);
            QCOMPARE(withoutAccessLetter(text), u"Tom & Jerry"_s);
            continue;
        }
        // Not a failure yet: whether this item could have had a letter is decided once all have
        // been seen.
        if (accessLetterCount(text) == 0) {
            unlettered.append(withoutAccessLetter(text));
            continue;
        }
        QVERIFY2(accessLetterCount(text) == 1, qPrintable(text));
        // Raised to upper case because the Alt key makes no difference between d and D.
        const QChar letter = text.at(accessLetterIndex(text)).toUpper();
        QVERIFY2(letter.isLetterOrNumber(), qPrintable(text));
        uses[letter].append(text);
        ++lettered;
    }
    // Guards against a menu that came out empty or without letters, for which the checks below
    // would have nothing to look at.
    QVERIFY(lettered > 0);
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        QVERIFY2(it.value().size() <= mostUses, qPrintable(it.value().join(u", "_s)));
    // An item titled "Cab" may go without a letter just when C, A and B are all taken; one free
    // letter among them fails the test. Spaces and punctuation are passed over because they cannot
    // serve as letters.
    for (const QString &text : std::as_const(unlettered)) {
        for (const QChar c : text)
            QVERIFY2(!c.isLetterOrNumber() || taken.contains(c.toUpper()),
                     qPrintable(text + u" could have "_s + c));
    }
}

// An item a window renames keeps its letter where the new title has it, else takes one
// its menu leaves free.
void MainMenuTest::renamedItemsKeepTheirLetters_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("renamed");
    QTest::addColumn<QString>("shown");
    // The new title has a d in "Hide" as well, and the mark is expected on the one in "Sidebar".
    QTest::newRow("hide") << u"toggleSidebar"_s << u"Hide Sidebar"_s << u"Hide Si&debar"_s;
    QTest::newRow("undo") << u"undo"_s << u"Undo Rename"_s << u"&Undo Rename"_s;
    QTest::newRow("same letter") << u"toggleFullScreen"_s << u"Exit Full Screen"_s
                                 << u"&Exit Full Screen"_s;
    // Here the mark has to fall on a letter of the new title that the Edit menu leaves free.
    QTest::newRow("letter gone") << u"paste"_s << u"Move Items Here"_s << u"Move &Items Here"_s;
    // A title that already brings a marker is shown just as it is.
    QTest::newRow("own letter") << u"redo"_s << u"Re&do Move"_s << u"Re&do Move"_s;
}

void MainMenuTest::renamedItemsKeepTheirLetters()
{
    QFETCH(QString, action);
    QFETCH(QString, renamed);
    QFETCH(QString, shown);
    IsolatedHome home;
    Settings settings;
    RetitlingResponder window({{action, renamed}});
    QMenuBar bar;
    // The chain is made anew on each request and refers to the responder, which is declared before
    // the menu and so outlives it.
    MainMenu menu(bar, settings, [&] { return CommandChain().append(window); });
    QAction *item = menu.action(action);
    QVERIFY(item);
    // The row does not say which menu holds the action, so all of them are opened.
    for (QAction *top : bar.actions())
        Q_EMIT top->menu()->aboutToShow();
    QCOMPARE(item->text(), shown);
    // Each time: the new title starts from the one the item was built with.
    for (QAction *top : bar.actions())
        Q_EMIT top->menu()->aboutToShow();
    // A second opening must not mark another letter or put the new title on top of the earlier
    // one.
    QCOMPARE(item->text(), shown);
}

void MainMenuTest::itemsGoToTheFirstResponder()
{
    IsolatedHome home;
    Settings settings;
    // Both responders answer newFolder, so the outcome shows which of them is asked first.
    RecordingResponder window({u"goToPlace"_s, u"newFolder"_s});
    RecordingResponder application({u"newWindow"_s, u"newFolder"_s});
    QMenuBar bar;
    // The order of appending is the order of asking: the window first, then the application.
    MainMenu menu(bar, settings, [&] { return CommandChain().append(window).append(application); });

    // Nobody answers a viewer command here: shown disabled, so its shortcut cannot fire.
    QVERIFY(!menu.action(u"saveDocument"_s)->isEnabled());
    QVERIFY(menu.action(u"newWindow"_s)->isEnabled());

    menu.action(u"newFolder"_s)->trigger();
    // Triggered by title, since the action name goToPlace would not tell Computer from the other
    // places.
    findByTitle(menu, u"Computer"_s)->trigger();
    menu.action(u"newWindow"_s)->trigger();
    // newFolder and Computer reached the window.
    QCOMPARE(window.performed.size(), 2);
    QCOMPARE(window.performed.at(0).first, u"newFolder"_s);
    QCOMPARE(window.performed.at(1).second.toUrl(), QUrl::fromLocalFile(u"/"_s));
    // The application answers newFolder as well but was not asked to perform it, because the
    // window came first. newWindow passed the window by, as that one does not answer it.
    QCOMPARE(application.performed.size(), 1);
    QCOMPARE(application.performed.at(0).first, u"newWindow"_s);
}

void MainMenuTest::recentFoldersSubmenu()
{
    IsolatedHome home;
    Settings settings;
    RecordingResponder window({u"goToPlace"_s});
    QMenuBar bar;
    MainMenu menu(bar, settings, [&] { return CommandChain().append(window); });
    QSignalSpy built(&menu, &MainMenu::itemsBuilt);
    // No event loop turn has run since the menu was made, so the signal is still to come and
    // cannot have been missed. The bar is in no shown window here, and the items are built all the
    // same.
    QVERIFY(built.wait());
    auto *submenu = bar.findChild<QMenu *>(u"recentFolders"_s);
    QVERIFY(submenu);

    Q_EMIT submenu->aboutToShow();
    // A list without folders shows one disabled entry instead of an empty menu.
    QCOMPARE(submenu->actions().size(), 1);
    QCOMPARE(submenu->actions().at(0)->text(), u"No Recent Folders"_s);
    QVERIFY(!submenu->actions().at(0)->isEnabled());

    const QString a = home.filePath(u"alpha"_s);
    const QString b = home.filePath(u"beta"_s);
    const QString gone = home.filePath(u"gone"_s);
    // Added in the order alpha, gone, beta. The newest goes on top, so the stored list reads beta,
    // gone, alpha.
    for (const QString &path : {a, gone, b}) {
        QVERIFY(QDir().mkpath(path));
        addRecentFolder(settings, QUrl::fromLocalFile(path));
    }
    // Removed after it was stored, so the list still names it when the menu opens.
    QVERIFY(QDir(gone).removeRecursively());
    Q_EMIT submenu->aboutToShow();
    // Reads the entries afresh on each call, because the comparison below is repeated until the
    // background check has changed the menu. A separator shows as a dash, so its place is checked
    // too.
    const auto titles = [submenu] {
        QStringList titles;
        for (QAction *item : submenu->actions())
            titles.append(item->isSeparator() ? u"-"_s : item->text());
        return titles;
    };
    // The menu opens from the stored list; the vanished folder leaves it once
    // the background check answers.
    QTRY_COMPARE_WITH_TIMEOUT(titles(),
                              (QStringList{u"beta"_s, u"alpha"_s, u"-"_s, u"&Clear Menu"_s}), 10000);

    // The second entry is alpha, the older of the two that are left.
    submenu->actions().at(1)->trigger();
    QCOMPARE(window.performed.size(), 1);
    QCOMPARE(window.performed.at(0).second.toUrl(), QUrl::fromLocalFile(a));

    submenu->actions().last()->trigger();
    // Clearing takes the stored value away altogether rather than leaving an empty list behind.
    QVERIFY(!settings.isStored(SettingsKey::recentFolders));
    Q_EMIT submenu->aboutToShow();
    QCOMPARE(submenu->actions().at(0)->text(), u"No Recent Folders"_s);
}

void MainMenuTest::selectionChangesValidateOnceWithoutTheClipboard()
{
    IsolatedHome home;
    Settings settings;
    settings.registerDefaultSettings();
    const QString folder = home.filePath(u"many"_s);
    // A large selection, so that work done per selected item would show up in the counts and in
    // the order checked below.
    constexpr int fileCount = 3000;
    // Padding to four digits gives file-0000.txt to file-2999.txt; the first of these is named
    // again for the clipboard.
    for (int i = 0; i < fileCount; ++i)
        QVERIFY(
            Test::writeFile(QDir(folder).filePath(u"file-%1.txt"_s.arg(i, 4, 10, QChar(u'0')))));
    BasicShellServices shell(settings);
    BasicFileOperations operations;
    BasicViewerServices viewer;
    BrowserServices services = Test::plainServices(settings, shell, operations, viewer);
    BrowserWindowController *window = BrowserWindowController::showBrowserWindow(
        newWindowState(settings, QUrl::fromLocalFile(folder)), services);
    PaneViewController *pane = window->activePane();
    // Both conditions are needed: rows may appear while loading goes on, and a pane that has not
    // begun may not be loading either.
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading() && pane->visibleItems().size() == fileCount, 20000);

    // Stands between the menu and the window, so the window's real answers decide while the passes
    // are counted through Copy.
    CountingResponder counting(*window, u"copy"_s);
    QMenuBar bar;
    MainMenu menu(bar, settings, [&] { return CommandChain().append(counting); });
    // The test makes this link itself. A change of state just schedules an update, which lets
    // several changes in one turn be handled together.
    connect(window, &BrowserWindowController::commandStateChanged, &menu,
            &MainMenu::scheduleUpdate);

    auto *files = new CountingMimeData;
    files->setUrls({QUrl::fromLocalFile(QDir(folder).filePath(u"file-0000.txt"_s))});
    // The clipboard takes ownership of the data, so the pointer may be used until other contents
    // replace it and must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(files);
    // Lets the news of the changed clipboard and any events left over from the window be handled
    // first.
    QCoreApplication::processEvents();
    // A menu about to show reads the clipboard once it has changed.
    menu.updateActions();
    QVERIFY(files->reads > 0);
    QVERIFY(menu.action(u"paste"_s)->isEnabled());
    // Reads are cleared before the pending events run, so a look at the clipboard among them would
    // still count against the zero expected later. Validations are cleared after those events, so
    // a leftover pass is not counted.
    files->reads = 0;
    QCoreApplication::processEvents();
    counting.validations = 0;

    // Select All, then a few more changes in the same turn: one validation pass, and
    // the clipboard is not asked.
    window->perform(u"selectAll"_s, {});
    // Takes the selection from all rows down to one, and the next line takes it back up, making
    // three changes in a single turn.
    pane->content()->selectItems({pane->visibleItems().first().url()});
    window->perform(u"selectAll"_s, {});
    // Nothing may be validated inside the calls themselves.
    QCOMPARE(counting.validations, 0);
    QCoreApplication::processEvents();
    // A second turn gives another queued pass the chance to run, so the count of one means there
    // was no further pass.
    QCoreApplication::processEvents();
    QCOMPARE(counting.validations, 1);
    QVERIFY(menu.action(u"copy"_s)->isEnabled());
    QVERIFY(menu.action(u"paste"_s)->isEnabled());
    QCOMPARE(files->reads, 0);

    // What the menu acts on is every row, in the model's order.
    const QList<FileItem> selected = pane->content()->selectedItems();
    // The number is compared first, so the loop below cannot run past either list.
    QCOMPARE(selected.size(), qsizetype(fileCount));
    for (qsizetype i = 0; i < selected.size(); ++i)
        QCOMPARE(selected.at(i).url(), pane->visibleItems().at(i).url());

    // Another program puts text there: validation leaves Paste as it was until a menu
    // shows, which reads the new contents and disables it.
    auto *text = new CountingMimeData;
    text->setText(u"no files here"_s);
    // Replacing the contents deletes the earlier data object, so its counter must not be read from
    // here on.
    QGuiApplication::clipboard()->setMimeData(text);
    QCoreApplication::processEvents();
    window->perform(u"deselectAll"_s, {});
    QCoreApplication::processEvents();
    // Changing the selection brought on a validation, as Copy being disabled shows, yet nobody
    // looked at the new contents.
    QCOMPARE(text->reads, 0);
    QVERIFY(!menu.action(u"copy"_s)->isEnabled());
    menu.updateActions();
    QVERIFY(text->reads > 0);
    QVERIFY(!menu.action(u"paste"_s)->isEnabled());
    // The frame is none of this function's locals, so it is deleted by hand while the settings and
    // services it was built on still exist.
    delete window->frame();
}

void MainMenuTest::itemsComeAfterTheFirstPaint()
{
    IsolatedHome home;
    Settings settings;
    QMainWindow window;
    auto *menu = new MainMenu(*window.menuBar(), settings, [] { return CommandChain(); });
    QSignalSpy built(menu, &MainMenu::itemsBuilt);
    // The first frame shows the titles; the items wait for it to be painted.
    QCOMPARE(window.menuBar()->actions().size(), 7);
    // The menus exist under their titles but hold nothing yet.
    for (QAction *top : window.menuBar()->actions())
        QVERIFY(top->menu()->isEmpty());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The signal may already have come during the wait for exposure. Calling wait() then would
    // look for a second one and fail, so the count is tried first.
    QVERIFY(built.size() == 1 || built.wait());
    QCOMPARE(built.size(), 1);
    QVERIFY(menu->hasItems());
    // Found by searching the window's children, which shows that the items belong to its object
    // tree.
    QVERIFY(window.findChild<QAction *>(u"newFolder"_s));
    // Asked for again, they stay as they are.
    const qsizetype count = menu->allActions().size();
    // Building again must neither add a second set of items nor announce them once more.
    menu->buildItems();
    QCOMPARE(menu->allActions().size(), count);
    QCOMPARE(built.size(), 1);
}

void MainMenuTest::keyBeforeTheFirstPaintFiresItsShortcut()
{
    IsolatedHome home;
    Settings settings;
    RecordingResponder responder({u"newFolder"_s});
    QMainWindow window;
    auto *focus = new QWidget;
    // A plain QWidget accepts no focus by default, and the key press has to go to a widget that
    // has it.
    focus->setFocusPolicy(Qt::StrongFocus);
    window.setCentralWidget(focus);
    auto *menu =
        new MainMenu(*window.menuBar(), settings, [&] { return CommandChain().append(responder); });
    ExposeHolder holder;
    // The filter installed last is called first, so this has to come after the menu is made.
    qApp->installEventFilter(&holder); // ahead of the menu's own filter
    window.show();
    window.activateWindow();
    focus->setFocus();
    // Waits for activation and not for exposure, because the expose events are being held back.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();
    // Without this the test would prove nothing: the items must still be missing when the key
    // arrives.
    QVERIFY(!menu->hasItems());
    // The window takes keys before it is painted: the first one already fires.
    QTest::keyClick(focus, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    // The key press itself caused the items to be built.
    QVERIFY(menu->hasItems());
    // Exactly one call: the key was neither lost while the items were built nor delivered twice.
    QCOMPARE(responder.performed.size(), 1);
    QCOMPARE(responder.performed.at(0).first, u"newFolder"_s);
}

// Creates a full QApplication, which the widgets, the clipboard and the key events here need.
QTEST_MAIN(MainMenuTest)
#include "MainMenuTest.moc"
