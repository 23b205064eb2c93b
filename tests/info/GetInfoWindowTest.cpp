/*
 * Drives real Get Info windows through their static entry points, their model and view, and
 * simulated keys, and checks what the user sees and what happens to the files. Windows load their
 * item asynchronously, so the helpers open one and wait until its model has the item. Renames go
 * through a service installed before each test, which changes the file at once but answers on a
 * later turn of the event loop; many waits here exist for that gap. Child widgets are found by
 * object name, so names such as "nameField" and "permission.0" must match those the window sets.
 */
#include "info/GetInfoWindow.h"

#include "info/GetInfoView.h"
#include "info/TagRow.h"
#include "platform/LocalPath.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <pwd.h>
#include <unistd.h>

using namespace Vorel;

namespace {

// Milliseconds, for waits on loading and hashing; the plain QTRY macros give up after five
// seconds.
constexpr int Timeout = 20000;

QUrl urlOf(const QString &path) { return QUrl::fromLocalFile(path); }

// The last line destroys whatever still waits in deleteLater(), so no widget of one test lives on
// into the next.
void closeAll()
{
    for (GetInfoWindow *window : GetInfoWindow::openWindows())
        window->close();
    QTRY_VERIFY(GetInfoWindow::openWindows().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Null when there is no window for the path or its item has not loaded in time. The result of the
// wait is discarded because the return line asks the model again. A path that does not exist
// therefore ends in null, and a test of that case has to call showGetInfo() itself.
GetInfoWindow *openOne(const QString &path)
{
    GetInfoWindow::showGetInfo({urlOf(path)});
    GetInfoWindow *window = GetInfoWindow::windowFor(urlOf(path));
    if (window)
        (void)QTest::qWaitFor([window] { return window->model().item().has_value(); }, Timeout);
    return window && window->model().item() ? window : nullptr;
}

// A window on a new file `name` in `dir`, in front and with the keyboard; null when it
// does not get there.
GetInfoWindow *openActive(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    if (!Test::writeFile(path, "x"))
        return nullptr;
    GetInfoWindow *window = openOne(path);
    if (window == nullptr)
        return nullptr;
    // setFocus() gives a widget the keyboard only while its window is active, so tests about focus
    // need this step before they touch a field.
    window->activateWindow();
    return QTest::qWaitForWindowActive(window) ? window : nullptr;
}

} // namespace

// Has no fields: what the tests share is static, the open windows and the services of
// GetInfoWindow. Tests that need files make their own temporary folder.
class GetInfoWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before every test function, and again before every row of a data-driven
    // one.
    void init()
    {
        GetInfoServices services;
        // A plain rename stands in for the application's: it refuses "refuse", and
        // answers on a later turn of the event loop, as the background one does.
        services.rename = [](const QUrl &item, const QString &name, QWidget *,
                             GetInfoServices::Renamed done) {
            // Stays empty when the name is refused or the system call fails, and that is how the
            // window learns that nothing was renamed.
            std::optional<QUrl> renamed;
            const QByteArray from = localPathBytes(item);
            // The new name replaces the last component only: "old.txt" in a folder becomes
            // "new.txt" in the same folder.
            const QByteArray to = joinLocalPath(parentLocalPath(from), QFile::encodeName(name));
            if (name != u"refuse" && ::rename(from.constData(), to.constData()) == 0)
                renamed = urlFromLocalPath(to);
            // Both are captured by value, since the locals are gone when the timer fires. By then
            // the file already has its new name.
            QTimer::singleShot(0, [done, renamed] { done(renamed); });
        };
        GetInfoWindow::setServices(services);
    }
    // Runs after a failed or skipped test too, so tests may leave their windows open. A test's
    // temporary folder is already deleted at this point, as it is a local of the test function.
    void cleanup() { closeAll(); }

    // Three spellings of one folder, "a/b", "a/./b" and "a/b/", must lead to a single window.
    void oneWindowPerItem()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a/b")));
        const QString b = dir.filePath(QStringLiteral("a/b"));
        GetInfoWindow::showGetInfo(
            {urlOf(b), urlOf(dir.filePath(QStringLiteral("a/./b"))), urlOf(b + u'/')});
        QCOMPARE(GetInfoWindow::openWindows().size(), 1);
        GetInfoWindow *window = GetInfoWindow::openWindows().first();
        QTRY_VERIFY_WITH_TIMEOUT(window->model().item().has_value(), Timeout);
        QCOMPARE(window->windowTitle(), QStringLiteral("b Info"));
        QCOMPARE(window->width(), 320);
        window->close();
        // Checked without a wait: a closed window leaves the list at once, not when it is deleted.
        QVERIFY(GetInfoWindow::openWindows().isEmpty());
    }

    void closesFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("inNameField");
        QTest::addColumn<QString>("nameAfter"); // the file's name once the window is gone
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false
                                << QStringLiteral("notes.txt");
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << false
                                << QStringLiteral("notes.txt");
        // Escape drops a typed name; closing otherwise keeps it, as the other fields
        // keep their changes.
        QTest::newRow("Escape while typing a name")
            << int(Qt::Key_Escape) << int(Qt::NoModifier) << true << QStringLiteral("notes.txt");
        QTest::newRow("Ctrl+W while typing a name") << int(Qt::Key_W) << int(Qt::ControlModifier)
                                                    << true << QStringLiteral("notes.txt-draft");
    }
    void closesFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, inNameField);
        QFETCH(QString, nameAfter);
        QTemporaryDir dir;
        // A QPointer, because closing may delete the window while the test still has to ask about
        // it.
        QPointer<GetInfoWindow> window = openActive(dir, QStringLiteral("notes.txt"));
        QVERIFY(window);
        // Without the name field the key goes to the window itself, so the shortcut is tried apart
        // from any editing.
        QWidget *target = window;
        if (inNameField) {
            auto *name = window->findChild<QLineEdit *>(QStringLiteral("nameField"));
            QVERIFY(name);
            // On focus by mouse QLineEdit does not select its text, as it does on focus by Tab.
            // The keys are therefore added at the end and give "notes.txt-draft" instead of
            // replacing the name.
            name->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(name, QStringLiteral("-draft"));
            target = name;
        }
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(window.isNull() || !window->isVisible());
        QVERIFY(GetInfoWindow::openWindows().isEmpty());
        // The rename may finish after the window is gone, hence the wait. The comparison of the
        // whole folder then shows that no second file was left behind.
        QTRY_VERIFY(QFile::exists(dir.filePath(nameAfter)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{nameAfter});
        // Nothing replaces the window closed.
        Test::watchNothingHappens(50);
        QVERIFY(GetInfoWindow::openWindows().isEmpty());
    }

    // Tab out of the name field, or the focus going to another window, keeps the typed
    // name as Return does.
    void nameFieldSavesWhenItLosesFocus_data()
    {
        QTest::addColumn<bool>("toAnotherWindow");
        QTest::newRow("Tab") << false;
        QTest::newRow("another window") << true;
    }
    void nameFieldSavesWhenItLosesFocus()
    {
        QFETCH(bool, toAnotherWindow);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.txt"));
        QPointer<GetInfoWindow> window = openActive(dir, QStringLiteral("old.txt"));
        QVERIFY(window);
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("nameField"));
        QVERIFY(field);
        field->setFocus(Qt::MouseFocusReason);
        // With everything selected the typed name replaces the old one; without this the field
        // would hold "old.txtnew.txt".
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("new.txt"));
        // Declared for both rows so that the comparison at the end can name it. In the Tab row it
        // is never shown and so cannot be the active window.
        QWidget other;
        if (toAnotherWindow) {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        } else {
            QTest::keyClick(field, Qt::Key_Tab);
        }
        const QString renamed = dir.filePath(QStringLiteral("new.txt"));
        QTRY_VERIFY(QFile::exists(renamed));
        QVERIFY(!QFile::exists(path));
        // The file changes first and the window for its new address comes with the service's
        // answer, so each gets its own wait.
        QTRY_VERIFY(GetInfoWindow::windowFor(urlOf(renamed)));
        QCOMPARE(GetInfoWindow::openWindows().size(), 1);
        // The window gone to keeps the keyboard; Tab stays in the renamed item's window.
        // The offscreen platform makes every window shown the active one: only a real
        // display tells.
        if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
            return;
        // Gives a replacement window time to take the keyboard, which it must not do when the user
        // has gone to another window.
        Test::watchNothingHappens(100);
        QCOMPARE(QApplication::activeWindow() == &other, toAnotherWindow);
    }

    void missingItemSaysItCannotBeFound()
    {
        // Asked for over the bus for a path that is not there: the window says why it
        // is empty.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone.txt"));
        // Not openOne(), which waits for an item that never comes here and would return null.
        GetInfoWindow::showGetInfo({urlOf(path)});
        GetInfoWindow *window = GetInfoWindow::windowFor(urlOf(path));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->view().alert(), Timeout);
        const QString text = window->view().alert()->informativeText();
        QVERIFY2(text.contains(QStringLiteral("“gone.txt” couldn’t be found")), qPrintable(text));
        QVERIFY(!window->model().item());
    }

    void tenWindowsAtMost()
    {
        QTemporaryDir dir;
        QList<QUrl> urls;
        for (int i = 0; i < 12; ++i) {
            const QString path = dir.filePath(QStringLiteral("f%1").arg(i));
            QVERIFY(Test::writeFile(path, "x"));
            urls.append(urlOf(path));
        }
        GetInfoWindow::showGetInfo(urls);
        QCOMPARE(GetInfoWindow::openWindows().size(), 10);
        // The count and these two checks together show that the first ten of the twelve addresses
        // got the windows.
        QVERIFY(!GetInfoWindow::windowFor(urls[10]));
        QVERIFY(!GetInfoWindow::windowFor(urls[11]));
    }

    void renameReplacesWindow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.txt"));
        QVERIFY(Test::writeFile(path, "x"));
        GetInfoWindow *window = openOne(path);
        QVERIFY(window);
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("nameField"));
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("old.txt"));

        // Return on the unchanged name does nothing.
        QTest::keyClick(field, Qt::Key_Return);
        // Compares pointers, so a new window for the same item would fail as well. The field found
        // above stays valid for the next steps for the same reason.
        QCOMPARE(GetInfoWindow::openWindows(), QList<GetInfoWindow *>{window});

        // A refused name keeps the window and puts the name back.
        field->setText(QString());
        // The name is typed because QLineEdit emits textEdited for keys but not for setText(),
        // which serves here only to empty the field.
        QTest::keyClicks(field, QStringLiteral("refuse"));
        QCOMPARE(window->model().name(), QStringLiteral("refuse"));
        QTest::keyClick(field, Qt::Key_Return);
        // Waits, as the refusal arrives on a later turn of the event loop.
        QTRY_COMPARE(field->text(), QStringLiteral("old.txt"));
        QCOMPARE(GetInfoWindow::openWindows(), QList<GetInfoWindow *>{window});

        field->setText(QString());
        QTest::keyClicks(field, QStringLiteral("new.txt"));
        QTest::keyClick(field, Qt::Key_Return);
        const QString renamed = dir.filePath(QStringLiteral("new.txt"));
        // Needs no wait: the service renames the file while the key press is handled. The new
        // window below does need one, since it follows the answer.
        QVERIFY(QFile::exists(renamed));
        QTRY_VERIFY(GetInfoWindow::windowFor(urlOf(renamed)));
        QCOMPARE(GetInfoWindow::openWindows().size(), 1);
        QVERIFY(!GetInfoWindow::windowFor(urlOf(path)));
    }

    void renameEndingAfterCloseOpensNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.txt"));
        QVERIFY(Test::writeFile(path, "x"));
        GetInfoWindow *window = openOne(path);
        QVERIFY(window);
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("nameField"));
        QVERIFY(field);
        field->setText(QString());
        QTest::keyClicks(field, QStringLiteral("new.txt"));
        QTest::keyClick(field, Qt::Key_Return);
        // Closed before the rename reports back: the user is done with it.
        window->close();
        QVERIFY(GetInfoWindow::openWindows().isEmpty());
        // Closing does not take the rename back; the file still gets its new name.
        QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("new.txt"))));
        // Lets the pending answer arrive with no window open. Only after that does an empty list
        // show that the answer opened nothing.
        Test::watchNothingHappens(100);
        QVERIFY(GetInfoWindow::openWindows().isEmpty());
    }

    void folderHasNoOpenWithNorFingerprint()
    {
        QTemporaryDir dir;
        GetInfoWindow *window = openOne(dir.path());
        QVERIFY(window);
        const QStringList titles = window->view().sectionTitles();
        // The comparison covers the order of the sections too, and a folder has no "Open with"
        // among them.
        QCOMPARE(titles, (QStringList{QStringLiteral("General"), QStringLiteral("More Info"),
                                      QStringLiteral("Name & Extension"), QStringLiteral("Preview"),
                                      QStringLiteral("Sharing & Permissions")}));
        QVERIFY(window->view().isSectionExpanded(QStringLiteral("General")));
        QVERIFY(!window->view().isSectionExpanded(QStringLiteral("Sharing & Permissions")));
        QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("calculate")));
        auto *none = window->findChild<QLabel *>(QStringLiteral("noMoreInfo"));
        QVERIFY(none);
        QCOMPARE(none->text(), QStringLiteral("No more information."));
    }

    void fingerprintRowStates()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("abc.txt"));
        QVERIFY(Test::writeFile(path, "abc"));
        GetInfoWindow *window = openOne(path);
        QVERIFY(window);
        QVERIFY(window->view().sectionTitles().contains(QStringLiteral("Open with")));
        auto *button = window->findChild<QPushButton *>(QStringLiteral("calculate"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Calculate"));
        QVERIFY(button->isEnabled());
        window->model().computeChecksum();
        // Looked up again, because the row may have been built anew when the state changed and the
        // earlier pointer may be stale.
        button = window->findChild<QPushButton *>(QStringLiteral("calculate"));
        QVERIFY(button);
        // The busy look can be checked only if the hash is still running at this point; the file
        // has just three bytes.
        if (window->model().isHashing()) {
            QCOMPARE(button->text(), QStringLiteral("Calculating…"));
            QVERIFY(!button->isEnabled());
        }
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QLabel *>(QStringLiteral("checksum")), Timeout);
        auto *label = window->findChild<QLabel *>(QStringLiteral("checksum"));
        // The label may break the digits over several lines, so line breaks are removed before
        // comparing with the SHA-256 of "abc".
        QCOMPARE(
            QString(label->text()).remove(u'\n'),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        // findChild() still finds a widget that waits for its deletion, so the button's end is
        // waited for.
        QTRY_VERIFY(!window->findChild<QPushButton *>(QStringLiteral("calculate")));
    }

    void pickersFollowOwnership()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mine"));
        QVERIFY(Test::writeFile(path, "x"));
        GetInfoWindow *window = openOne(path);
        QVERIFY(window);
        auto *picker = window->findChild<QComboBox *>(QStringLiteral("permission.0"));
        QVERIFY(picker);
        QVERIFY(picker->isEnabled());
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("permissionStatus"))->text(),
                 QStringLiteral("You can read and write"));

        // The entry lives in storage that a later account lookup may overwrite, so it is used up
        // before the next window is opened.
        const struct passwd *nobody = ::getpwnam("nobody");
        if (!nobody || nobody->pw_uid == ::getuid())
            QSKIP("no other account to own the file");
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        QVERIFY(Test::writeFile(theirs, "x"));
        if (::chown(QFile::encodeName(theirs).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            QSKIP("changing a file's owner needs CAP_CHOWN");
        GetInfoWindow *other = openOne(theirs);
        QVERIFY(other);
        // The process has just shown that it may change owners, yet the pickers must be disabled:
        // what counts is that the file belongs to another account.
        QCOMPARE(other->findChild<QLabel *>(QStringLiteral("permissionStatus"))->text(),
                 QStringLiteral("Only the owner can change these permissions"));
        for (int id = 0; id < 3; ++id) {
            auto *p = other->findChild<QComboBox *>(QStringLiteral("permission.%1").arg(id));
            QVERIFY(p);
            QVERIFY(!p->isEnabled());
        }
    }

    void alertShownAndCleared()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(dir.path(), link));
        // The item is a symbolic link to a folder, and setting a permission on it is what makes
        // the model report an error.
        GetInfoWindow *window = openOne(link);
        QVERIFY(window);
        window->model().setPermission(PermissionRow::Access::none, 2);
        QTRY_VERIFY_WITH_TIMEOUT(window->view().alert(), Timeout);
        QMessageBox *alert = window->view().alert();
        QCOMPARE(alert->windowTitle(), QStringLiteral("Something went wrong"));
        QCOMPARE(alert->informativeText(), *window->model().errorMessage());
        // Ends the alert, so the pointer must not be used afterwards. Dismissing it has to clear
        // the model's message as well as the view's alert.
        alert->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!window->view().alert());
        QCOMPARE(window->model().errorMessage(), std::nullopt);
    }

    // Names are matched by case: "red" leaves the Red swatch off and is listed with the other
    // tags, so a click adds "Red" behind it. A click on a tag that is present removes all its
    // copies, so Red, Blue, Red becomes Blue.
    void tagRow_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<bool>("redOn");
        QTest::addColumn<QString>("others");
        QTest::addColumn<QStringList>("afterRedClick");
        QTest::newRow("red and work")
            << QStringList{u"Red"_qs, u"Work"_qs} << true << u"Work"_qs << QStringList{u"Work"_qs};
        QTest::newRow("lower-case red")
            << QStringList{u"red"_qs} << false << u"red"_qs << QStringList{u"red"_qs, u"Red"_qs};
        QTest::newRow("duplicated") << QStringList{u"Red"_qs, u"Blue"_qs, u"Red"_qs} << true
                                    << QString() << QStringList{u"Blue"_qs};
        QTest::newRow("none") << QStringList{} << false << QString() << QStringList{u"Red"_qs};
    }
    void tagRow()
    {
        QFETCH(QStringList, tags);
        QFETCH(bool, redOn);
        QFETCH(QString, others);
        QFETCH(QStringList, afterRedClick);
        TagRow row;
        QStringList asked;
        row.setOnChange([&asked](const QStringList &list) { asked = list; });
        row.setSelected(tags);
        QCOMPARE(row.swatch(u"Red"_qs)->property("tagOn").toBool(), redOn);
        QCOMPARE(row.swatch(u"Red"_qs)->toolTip(),
                 redOn ? u"Remove Red tag"_qs : u"Add Red tag"_qs);
        QCOMPARE(row.otherTagsLabel()->text(), others);
        // A screen reader hears the tag's name and whether it is on.
        QAccessibleInterface *swatch = QAccessible::queryAccessibleInterface(row.swatch(u"Red"_qs));
        QVERIFY(swatch);
        QCOMPARE(swatch->text(QAccessible::Name), u"Red"_qs);
        QVERIFY(swatch->state().checkable);
        // The accessibility state keeps its flags as one-bit integers, hence the cast before
        // comparing with a bool.
        QCOMPARE(bool(swatch->state().checked), redOn);
        row.swatch(u"Red"_qs)->click();
        QCOMPARE(asked, afterRedClick);
        // A click only reports the list wanted; the row changes when its owner calls
        // setSelected(). With no tags, the click asks for "Red" while the selection stays empty
        // and the swatch stays off.
        QCOMPARE(row.selected(), tags); // keeps no state of its own
        QCOMPARE(bool(swatch->state().checked), redOn);
    }

    void screenshots()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("report.txt"));
        QVERIFY(Test::writeFile(file, "The quarterly report.\n"));
        for (const QString &path : {file, dir.path()}) {
            GetInfoWindow *window = openOne(path);
            QVERIFY(window);
            window->view().setSectionExpanded(u"Sharing & Permissions"_qs, true);
            // Without this variable the test still opens both windows and expands the section, but
            // saves no pictures. Its value is used as a folder: "shots" gives "shots/file.png" and
            // "shots/folder.png". QPixmap::save() does not create that folder.
            const QString out = qEnvironmentVariable("VOREL_INFO_SHOTS");
            if (!out.isEmpty() && QTest::qWaitForWindowExposed(window))
                window->grab().save(out + (path == file ? u"/file.png"_qs : u"/folder.png"_qs));
        }
    }

    // Walked by Tab as a screen reader's user walks it, every stop has a name to speak
    // (a menu by the label beside it, as the reader takes it), and a section's header
    // is a button that opens and closes, not a check box.
    void readerNamesEveryStop()
    {
        QTemporaryDir dir;
        QPointer<GetInfoWindow> window = openActive(dir, QStringLiteral("notes.txt"));
        QVERIFY(window);
        QWidget *first = QApplication::focusWidget();
        QVERIFY(first);
        QStringList unnamed;
        QStringList spoken;
        QWidget *stop = first;
        // Tab goes round in a ring, so the walk ends when the focus is back at the first stop. The
        // limit of 60 keeps a ring that never returns there from running forever.
        for (int step = 0; step < 60; ++step) {
            QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(stop);
            QVERIFY(reader);
            QString name = reader->text(QAccessible::Name);
            // Puts the text of each label tied to the widget in front of its own name, so a menu
            // is spoken as "label: name".
            for (const auto &[label, relation] : reader->relations(QAccessible::Label))
                name = label->text(QAccessible::Name) + u": "_qs + name;
            // Records the class and object name, so that a failure tells which widget is silent.
            if (name.trimmed().isEmpty())
                unnamed.append(QString::fromLatin1(stop->metaObject()->className()) + u' '
                               + stop->objectName());
            spoken.append(name);
            QTest::keyClick(stop, Qt::Key_Tab);
            stop = QApplication::focusWidget();
            QVERIFY(stop);
            if (stop == first)
                break;
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_qs)));
        // Shows that the walk really reached the window's contents, since a list without unnamed
        // stops would also come from a walk that went nowhere.
        QVERIFY2(spoken.contains(QStringLiteral("Name:")) || !spoken.filter(u"General"_qs).isEmpty(),
                 qPrintable(spoken.join(u" | "_qs)));

        auto *header = window->findChild<QToolButton *>(QStringLiteral("section.General"));
        QVERIFY(header);
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(header);
        QCOMPARE(reader->role(), QAccessible::Button);
        QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("General"));
        // Saved before the press, because the checks below expect the opposite of it from both the
        // accessibility state and the view.
        const bool open = reader->state().expanded;
        QVERIFY(reader->state().expandable);
        QVERIFY(reader->actionInterface());
        reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(bool(reader->state().expanded), !open);
        QCOMPARE(window->view().isSectionExpanded(QStringLiteral("General")), !open);

        auto *picker = window->findChild<QComboBox *>(QStringLiteral("permission.0"));
        QVERIFY(picker);
        const auto labels =
            QAccessible::queryAccessibleInterface(picker)->relations(QAccessible::Label);
        // Exactly one label may be tied to the menu; a second one would be spoken as well.
        QCOMPARE(labels.size(), 1);
        QVERIFY(!labels.first().first->text(QAccessible::Name).isEmpty());
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(GetInfoWindowTest)
#include "GetInfoWindowTest.moc"
