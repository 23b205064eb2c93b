/*
 * Runs the editor views on real files in temporary folders and checks that screen, edit state and
 * disk agree after another program changes a file. A test writes a file, opens a view on it, waits
 * for the load, changes the disk directly and then saves or reloads through the view. Where the
 * notice or a reload is under test, the change is held back until the document reports that it is
 * watching. Loads, comparisons and saves finish asynchronously, so results come through signal
 * spies and callbacks, polled with timeouts.
 */
#include "viewerui/DocumentFile.h"

#include "model/ByteCountFormatter.h"
#include "support/FileSizeLimit.h"
#include "support/SaveAndWait.h"
#include "support/TestFiles.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/CsvTableModel.h"
#include "viewerui/RichTextEditorView.h"
#include "viewerui/TableViewerView.h"
#include "viewerui/TextEditorView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

const QByteArray original = "x = 1\n";
const QByteArray otherText = "keep me\n";
const QString typed = u"# mine\n"_s;
// Has to stay typed followed by original: a new QTextCursor stands at position 0, so inserted text
// lands in front of what was read.
const QByteArray withTyped = "# mine\nx = 1\n";

// WriteOnly truncates an existing file and keeps its inode, so calling this on a file already open
// in a view is an in-place rewrite. A short write counts as failure.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// lstat does not follow links, so for a link this is the link's own inode. Returns 0 when nothing
// is at the path.
ino_t inodeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Needs lstat: stat would describe the target, and the link itself would go undetected.
bool isLink(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

// The file an editor read, checked against the disk: changes by another program are
// noticed through the folder watch, and a save over a file that is no longer the one
// read asks first. Files are changed the way a shell would, behind the editor's back.
class DocumentFileTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the slots in the order declared here and takes the rows for a slot from the one
    // with the same name plus _data.
    void diskChanges_data();
    void diskChanges();
    void noticeKeepsOrDropsEdits();
    void swappedFolder_data();
    void swappedFolder();
    void tableAndRichTextFollowTheDisk_data();
    void tableAndRichTextFollowTheDisk();
    void growingFileReadsWhatItAppends_data();
    void growingFileReadsWhatItAppends();
    void appendPastWhatIsShownReadsNothing();
};

void DocumentFileTest::diskChanges_data()
{
    QTest::addColumn<QString>("layout"); // plain, hardLink, lockedFolder, othersLink
    QTest::addColumn<QString>("change"); // none, append, linkToOther, delete, touch
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QString>("answer"); // the question's button; empty: no question
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QByteArray>("fileAfter"); // the path's content after the save
    // Checked only when true. False leaves the inode unchecked; it does not demand a new one.
    QTest::addColumn<bool>("sameInode");

    // Has to match the six bytes that the append branch of diskChanges() writes.
    const QByteArray appended = original + "y = 2\n";
    // An unedited row returns before the save, so its answer, saved and sameInode values are not
    // used.
    QTest::newRow("appended line, no edits: reloads")
        << u"plain"_s << u"append"_s << false << QString() << false << appended << true;
    QTest::newRow("appended line with edits: asks, Cancel keeps the disk copy")
        << u"plain"_s << u"append"_s << true << u"Cancel"_s << false << appended << true;
    QTest::newRow("appended line with edits: Save Anyway")
        << u"plain"_s << u"append"_s << true << u"Save Anyway"_s << true << withTyped << false;
    // The content after the save is read through the link, so a link left in place shows the other
    // file's text.
    QTest::newRow("replaced by a link to another file: Cancel leaves the target")
        << u"plain"_s << u"linkToOther"_s << true << u"Cancel"_s << false << otherText << false;
    QTest::newRow("a link where there was none: Save Anyway replaces the link")
        << u"plain"_s << u"linkToOther"_s << true << u"Save Anyway"_s << true << withTyped << false;
    QTest::newRow("deleted: asks, Cancel re-creates nothing")
        << u"plain"_s << u"delete"_s << true << u"Cancel"_s << false << QByteArray("<none>")
        << false;
    QTest::newRow("deleted: Save Anyway re-creates it")
        << u"plain"_s << u"delete"_s << true << u"Save Anyway"_s << true << withTyped << false;
    QTest::newRow("rewritten with the same bytes and touched: no notice, no question")
        << u"plain"_s << u"touch"_s << true << QString() << true << withTyped << false;
    QTest::newRow("hard-linked: written in place")
        << u"hardLink"_s << u"none"_s << true << QString() << true << withTyped << true;
    QTest::newRow("writable file in a folder the user cannot write: in place")
        << u"lockedFolder"_s << u"none"_s << true << QString() << true << withTyped << true;
    QTest::newRow("another user's link in a sticky folder: not followed")
        << u"othersLink"_s << u"none"_s << true << u"Cancel"_s << false << otherText << false;
    // Root may rename over another's link in a sticky folder; anyone else is refused.
    QTest::newRow("another user's link in a sticky folder: Save Anyway replaces the link")
        << u"othersLink"_s << u"none"_s << true << u"Save Anyway"_s << true
        << QByteArray("# mine\n" + otherText) << false;
}

// Builds the layout, opens the view, optionally types, makes the change, then saves and compares
// the disk with the row. The order is fixed: the layout must exist before the load, and the change
// must come after both the load and the edit.
void DocumentFileTest::diskChanges()
{
    QFETCH(QString, layout);
    QFETCH(QString, change);
    QFETCH(bool, edited);
    QFETCH(QString, answer);
    QFETCH(bool, saved);
    QFETCH(QByteArray, fileAfter);
    QFETCH(bool, sameInode);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The file gets a subfolder of its own so that the sticky bit or the lock applies to it alone;
    // other.txt and the second hard link sit outside it.
    const QString folder = dir.filePath(u"work"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/script.py"_s;
    const QString other = dir.filePath(u"other.txt"_s);
    QVERIFY(writeBytes(other, otherText));
    QString secondName;
    bool unlockFolder = false;
    if (layout == u"othersLink") {
        // Only root can give a link to another user, so these rows are skipped for everyone else.
        if (::geteuid() != 0)
            QSKIP("making a link owned by another user needs root");
        // A shared sticky folder, as /tmp is, with a link someone else put there.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 01777) == 0);
        QVERIFY(QFile::link(other, path));
        // lchown changes the owner of the link itself; chown would follow it and change other.txt.
        QVERIFY(::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    } else {
        QVERIFY(writeBytes(path, original));
    }
    if (layout == u"hardLink") {
        secondName = dir.filePath(u"second-name.py"_s);
        QVERIFY(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(secondName).constData())
            == 0);
    }
    // Taken before the view opens, to be compared after the save: an equal number means the file
    // was written in place, not replaced by a new one.
    const ino_t inode = inodeOf(path);

    TextEditorView view(QUrl::fromLocalFile(path), TextEditorView::Mode::edit);
    QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), 10000);
    // A change made before the watch is running could go unnoticed, and the waits for diskCompared
    // further down would then time out.
    QTRY_VERIFY_WITH_TIMEOUT(view.document()->isWatching(), 10000);
    // Locked only after the load. Both kinds of lock stop entries being created, renamed or
    // removed in the folder, while script.py itself can still be written, which leaves writing in
    // place as the way to save.
    if (layout == u"lockedFolder") {
        // Mode 0555 stops everyone but root; the immutable flag stops root too.
        if (::geteuid() == 0)
            QVERIFY(QProcess::execute(u"/usr/bin/chattr"_s, {u"+i"_s, folder}) == 0);
        else
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        // Set only once the lock has succeeded: a failed QVERIFY returns from the function, and
        // the guard below then has nothing to undo.
        unlockFolder = true;
    }
    // Runs on every return, including one from a failed check. It is declared after dir and so is
    // destroyed first; a folder still locked could not be emptied when QTemporaryDir removes it.
    const auto unlock = qScopeGuard([&] {
        if (!unlockFolder)
            return;
        if (::geteuid() == 0)
            QProcess::execute(u"/usr/bin/chattr"_s, {u"-i"_s, folder});
        else
            ::chmod(QFile::encodeName(folder).constData(), 0755);
    });
    if (edited) {
        QTextCursor start(view.textView()->document());
        start.insertText(typed);
        QVERIFY(view.hasUnsavedChanges());
    }

    // Both spies exist before the disk is touched, so a signal sent right after the change is not
    // lost.
    QSignalSpy compared(view.document(), &DocumentFile::diskCompared);
    QSignalSpy reloaded(&view, &TextEditorView::reloaded);
    if (change == u"append") {
        // The QFile is destroyed at the end of this branch, which flushes the six bytes to disk
        // before the wait begins.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("y = 2\n") == 6);
    } else if (change == u"linkToOther") {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(other, path));
    } else if (change == u"delete") {
        QVERIFY(QFile::remove(path));
    } else if (change == u"touch") {
        // Rewritten with the same bytes, and touched to a later time.
        QVERIFY(writeBytes(path, original));
        // The access time is left alone and the modification time set five seconds ahead, so it
        // differs from the one read even if the rewrite came within the clock's resolution.
        const struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0) == 0);
    }
    if (change != u"none") {
        // Waiting for a comparison matters most for the touch row: without it, the absence of a
        // notice could simply mean that nobody had looked yet.
        QTRY_VERIFY_WITH_TIMEOUT(!compared.isEmpty(), 10000);
        // The signal's first argument is true when the disk still holds what was read, so a touch
        // gives true and noticed becomes false. The last signal counts, as one change may be
        // compared more than once.
        const bool noticed = !compared.last().first().toBool();
        QCOMPARE(noticed, change != u"touch");
    }
    // Without edits there is nothing to save: the new text must be on screen, with no notice and
    // no unsaved changes, and the test ends here.
    if (!edited) {
        QTRY_VERIFY_WITH_TIMEOUT(!reloaded.isEmpty(), 10000);
        QCOMPARE(view.textView()->toPlainText().toUtf8(), fileAfter);
        QVERIFY(view.diskChangeNotice()->isHidden());
        QVERIFY(!view.hasUnsavedChanges());
        return;
    }
    QCOMPARE(!view.diskChangeNotice()->isHidden(), change != u"none" && change != u"touch");

    // Empty until the callback runs, which tells a save still waiting from one that ended in an
    // error.
    std::optional<Result<void>> result;
    view.saveChanges([&](Result<void> done) { result = done; });
    // For a row without an answer nothing here presses a button, so an unexpected question would
    // show as a timeout in the wait for the result.
    if (!answer.isEmpty())
        QVERIFY(Vorel::Test::answerOverwriteQuestion(*view.document(), answer));
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    if (saved) {
        QVERIFY2(result->has_value(),
                 qPrintable(result->has_value() ? QString() : result->error().message));
        QVERIFY(!view.hasUnsavedChanges());
    } else {
        // Cancel reaches the caller as an error with its own code, and the edits must survive it.
        QVERIFY(!result->has_value());
        QCOMPARE(result->error().code, Error::Code::UserCancelled);
        QVERIFY(view.hasUnsavedChanges());
    }
    QCOMPARE(readBytes(path), fileAfter);
    QCOMPARE(readBytes(other), otherText); // a link's target is never written through
    // Cancel leaves the link where it is; Save Anyway puts a regular file in its place instead of
    // writing through it. So the path is a link exactly when nothing was saved.
    if (change == u"linkToOther" || layout == u"othersLink")
        QCOMPARE(isLink(path), !saved);
    if (sameInode)
        QCOMPARE(inodeOf(path), inode);
    // Both names share one inode. Had the save put a new file at the path, the second name would
    // still show the old content.
    if (!secondName.isEmpty())
        QCOMPARE(readBytes(secondName), fileAfter);
    // For withTyped the second save must give "#\n# mine\nx = 1\n". The guard has not run yet, so
    // in the locked-folder row this save also goes into a locked folder.
    if (saved) {
        // What was written is now the file read: the next save does not ask.
        QTextCursor(view.textView()->document()).insertText(u"#\n"_s);
        QVERIFY(Vorel::Test::saves(view));
        QCOMPARE(readBytes(path), "#\n" + fileAfter);
    }
}

// With edits a change on disk shows the notice; "Keep My Version" takes the disk copy
// as the one read, so the next save does not ask; "Reload" drops the edits. An
// in-place write that fails part way puts the old content back and says so.
void DocumentFileTest::noticeKeepsOrDropsEdits()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"script.py"_s);
    QVERIFY(writeBytes(path, original));
    TextEditorView view(QUrl::fromLocalFile(path), TextEditorView::Mode::edit);
    QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(view.document()->isWatching(), 10000);
    QTextCursor(view.textView()->document()).insertText(typed);

    // Six bytes, just like the original, so the size alone would not reveal this change.
    QVERIFY(writeBytes(path, "x = 3\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!view.diskChangeNotice()->isHidden(), 10000);
    QCOMPARE(view.diskChangeNotice()->text(), u"“script.py” was changed by another program."_s);
    QCOMPARE(view.diskChangeNotice()->reloadButton()->text(), u"Reload"_s);
    QCOMPARE(view.diskChangeNotice()->keepButton()->text(), u"Keep My Version"_s);
    QSignalSpy compared(view.document(), &DocumentFile::diskCompared);
    view.diskChangeNotice()->keepButton()->click();
    // Keeping hides the notice at once and leaves the text alone. The document takes over the disk
    // copy later, which is why the next check polls.
    QVERIFY(view.diskChangeNotice()->isHidden());
    QVERIFY(view.hasUnsavedChanges());
    // The disk copy is now the one read: the save does not ask.
    QTRY_VERIFY_WITH_TIMEOUT(isLoadedContent(view.document()->loaded(), QByteArray("x = 3\n")),
                             10000);
    // The view still holds x = 1 below the typed line, so this save overwrites x = 3 with
    // withTyped. Saving before the wait above had ended could still raise the question.
    QVERIFY(Vorel::Test::saves(view));
    QCOMPARE(readBytes(path), withTyped);

    // The save has just cleared the edits. Without a new one the next change would be read in
    // silently and no notice would appear.
    QTextCursor(view.textView()->document()).insertText(u"z"_s);
    QVERIFY(writeBytes(path, "x = 4\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!view.diskChangeNotice()->isHidden(), 10000);
    QSignalSpy reloaded(&view, &TextEditorView::reloaded);
    view.diskChangeNotice()->reloadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!reloaded.isEmpty(), 10000);
    // Neither the z nor the typed line is left: a reload replaces the whole text with the disk
    // copy.
    QCOMPARE(view.textView()->toPlainText(), u"x = 4\n"_s);
    QVERIFY(!view.hasUnsavedChanges());

    // In place, in a folder the user cannot write, with too little room: the old
    // content goes back and the error says so.
    QTextCursor(view.textView()->document())
        .insertText(u"# a longer line than the limit allows\n"_s);
    const QByteArray folder = QFile::encodeName(dir.path());
    const bool root = ::geteuid() == 0;
    // With the folder locked no new file can be put beside the old one, so the save has to
    // overwrite script.py itself, the path on which a failure can leave half a file.
    QVERIFY(root ? QProcess::execute(u"/usr/bin/chattr"_s, {u"+i"_s, dir.path()}) == 0
                 : ::chmod(folder.constData(), 0555) == 0);
    // Declared after dir, so the folder is unlocked before QTemporaryDir tries to remove it.
    const auto unlock = qScopeGuard([&] {
        if (root)
            QProcess::execute(u"/usr/bin/chattr"_s, {u"-i"_s, dir.path()});
        else
            ::chmod(folder.constData(), 0755);
    });
    std::optional<Result<void>> failed;
    {
        // The new content is 38 + 6 = 44 bytes and breaks the limit of 16 part way, while the old
        // six bytes still fit, so they can be put back. The inner block ends the limit as soon as
        // the save is done.
        Vorel::Test::FileSizeLimit full(16);
        QVERIFY(full.isSet());
        failed = Vorel::Test::saveAndWait(view);
    }
    QVERIFY(failed && !failed->has_value());
    QVERIFY2(failed->error().message.contains(u"old content is back"_s),
             qPrintable(failed->error().message));
    QCOMPARE(readBytes(path), QByteArray("x = 4\n"));
    QVERIFY(view.hasUnsavedChanges());
}

// The table and the rich-text editor follow the disk the same way: a change without
// edits is read in, one with edits shows the notice and makes the save ask.
// A folder on the path swapped for a link to another folder (the user's home, say)
// makes the same name another file: the save never lands there unasked, even when
// its bytes are the ones read, and the question names where it would land.
void DocumentFileTest::swappedFolder_data()
{
    QTest::addColumn<QByteArray>("victimBytes");
    QTest::addColumn<QString>("answer");
    // Here the file at the swapped path equals what was read, so comparing contents would find no
    // difference; the question has to come from its being another file.
    QTest::newRow("same bytes there: asks, Cancel") << original << u"Cancel"_s;
    QTest::newRow("other bytes there: asks, Cancel") << otherText << u"Cancel"_s;
    QTest::newRow("Save Anyway writes the file named") << otherText << u"Save Anyway"_s;
}

void DocumentFileTest::swappedFolder()
{
    QFETCH(QByteArray, victimBytes);
    QFETCH(QString, answer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shared = dir.filePath(u"shared/project"_s);
    const QString home = dir.filePath(u"home"_s);
    QVERIFY(QDir().mkpath(shared) && QDir().mkpath(home));
    const QString path = shared + u"/script.py"_s;
    const QString victim = home + u"/script.py"_s;
    QVERIFY(writeBytes(path, original));
    QVERIFY(writeBytes(victim, victimBytes));

    TextEditorView view(QUrl::fromLocalFile(path), TextEditorView::Mode::edit);
    // The watch is not waited for: the save itself has to find out that the path now leads
    // elsewhere, whether or not the swap was noticed earlier.
    QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), 10000);
    QTextCursor(view.textView()->document()).insertText(typed);

    const QString aside = dir.filePath(u"shared/project-aside"_s);
    // The rename has to come first, since a link cannot be created under a name still in use.
    // Afterwards the unchanged path string resolves to home/script.py, and the file that was read
    // lies in project-aside.
    QVERIFY(QFile::rename(shared, aside));
    QVERIFY(QFile::link(home, shared));

    std::optional<Result<void>> result;
    view.saveChanges([&](Result<void> done) { result = done; });
    QMessageBox *box = nullptr;
    // The box is fetched before it is answered so that its text can be checked while it is open.
    QTRY_VERIFY_WITH_TIMEOUT((box = view.document()->overwriteQuestion()) != nullptr, 20000);
    // Resolves every link on the way, including any in the path of the temporary folder itself,
    // because the question names the real location and not the path that was opened.
    const QString location = QFileInfo(victim).canonicalFilePath();
    QVERIFY2(box->text().contains(u"“"_s + location + u"”"_s), qPrintable(box->text()));
    QVERIFY(Vorel::Test::answerOverwriteQuestion(*view.document(), answer));
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);

    // Whatever the answer, the file that was read stays as it was, since the path no longer leads
    // to it.
    QCOMPARE(readBytes(aside + u"/script.py"_s), original);
    if (answer == u"Cancel") {
        QVERIFY(!result->has_value());
        QCOMPARE(readBytes(victim), victimBytes);
        QVERIFY(view.hasUnsavedChanges());
        // A cancelled save must not leave a temporary file in the folder it was kept out of.
        QCOMPARE(Test::entryNames(home), QStringList{u"script.py"_s});
    } else {
        QVERIFY2(result->has_value(),
                 qPrintable(result->has_value() ? QString() : result->error().message));
        // The link is a folder here, not the file, so Save Anyway writes the file inside the
        // linked folder.
        QCOMPARE(readBytes(victim), withTyped);
    }
}

void DocumentFileTest::tableAndRichTextFollowTheDisk_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("first");
    // For the table, shown() joins only the first field of each record, so this content has to
    // differ in that column; the added fig row does.
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("third");
    QTest::newRow("table") << u"stock.csv"_s << QByteArray("name,qty\npear,1\n")
                           << QByteArray("name,qty\npear,1\nfig,2\n")
                           << QByteArray("name,qty\npear,1\nfig,2\nplum,3\n");
    QTest::newRow("rich text") << u"letter.rtf"_s << QByteArray("{\\rtf1\\ansi Dear Ada\\par}")
                               << QByteArray("{\\rtf1\\ansi Dear Ada and Charles\\par}")
                               << QByteArray("{\\rtf1\\ansi Dear all\\par}");
}

void DocumentFileTest::tableAndRichTextFollowTheDisk()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, third);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QVERIFY(writeBytes(path, first));
    // Owns the widget. The raw pointers and the two lambdas below refer to the same widget or its
    // parts and are valid only as long as it lives.
    std::unique_ptr<QWidget> view;
    EditableViewer *editor = nullptr;
    DocumentFile *document = nullptr;
    DiskChangeNotice *notice = nullptr;
    // These two hide the difference between the views: one gives the visible content as text, the
    // other makes an edit. The steps below are then the same for both.
    std::function<QString()> shown;
    std::function<void()> edit;
    if (name.endsWith(u".csv")) {
        auto *table = new TableViewerView(QUrl::fromLocalFile(path));
        view.reset(table);
        editor = table;
        document = table->document();
        notice = table->diskChangeNotice();
        shown = [table] {
            QStringList rows;
            for (const CsvRecord &record : table->model()->records())
                rows.append(record.fieldOrEmpty(0));
            return rows.join(u',');
        };
        edit = [table] {
            table->model()->setData(table->model()->index(0, 2), u"9"_s, Qt::EditRole);
        };
    } else {
        auto *rich = new RichTextEditorView(QUrl::fromLocalFile(path));
        view.reset(rich);
        editor = rich;
        document = rich->document();
        notice = rich->diskChangeNotice();
        shown = [rich] { return rich->textEdit()->toPlainText(); };
        edit = [rich] {
            QTextCursor cursor(rich->textEdit()->document());
            cursor.insertText(u"Hello. "_s);
        };
    }
    QTRY_VERIFY_WITH_TIMEOUT(document->isWatching(), 10000);
    const QString before = shown();

    // No edits: read in.
    QVERIFY(writeBytes(path, second));
    // Compared with the earlier text instead of a fixed one, so the same check serves both views.
    QTRY_VERIFY_WITH_TIMEOUT(shown() != before, 10000);
    QVERIFY(notice->isHidden());
    QVERIFY(!editor->hasUnsavedChanges());

    // Edits: the notice, and a save that asks; Cancel leaves the disk copy.
    edit();
    QVERIFY(editor->hasUnsavedChanges());
    QVERIFY(writeBytes(path, third));
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isHidden(), 10000);
    // Holds the outcome of the save, not the button pressed; Cancel must arrive here as an error.
    std::optional<Result<void>> answer;
    editor->saveChanges([&](Result<void> saved) { answer = saved; });
    QVERIFY(Vorel::Test::answerOverwriteQuestion(*document, u"Cancel"_s));
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 10000);
    QVERIFY(!answer->has_value());
    QCOMPARE(readBytes(path), third);
    QVERIFY(editor->hasUnsavedChanges());

    // Keep My Version: the disk copy is the one read, and the save goes ahead.
    notice->keepButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(isLoadedContent(document->loaded(), third), 10000);
    QVERIFY(Vorel::Test::saves(*editor));
    // The kept edits make the written bytes differ from the disk copy. The exact bytes are not
    // checked, as each format writes its own.
    QVERIFY(readBytes(path) != third);
    QVERIFY(!editor->hasUnsavedChanges());
}

// The class is declared in a .cpp file, so its moc output is included here. Moc needs only the
// declarations, so the slots defined further down are run as well.
QTEST_MAIN(DocumentFileTest)
#include "DocumentFileTest.moc"

void DocumentFileTest::growingFileReadsWhatItAppends_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<bool>("rewritten"); // written anew, longer, instead of appended to
    // 17 bytes repeated 200 times is 3400, far more than the allowance for reading an append, so a
    // full reread cannot pass for a partial one.
    const QByteArray log = QByteArray("12:00:01 started\n").repeated(200);
    QTest::newRow("plain text") << u"notes.txt"_s << log << QByteArray("12:00:02 more\n") << false;
    QTest::newRow("code") << u"run.log"_s << log << QByteArray("12:00:02 more\n") << false;
    // Past the colouring limit code is shown by the large texts' view.
    QTest::newRow("large code") << u"big.log"_s
                                << QByteArray("12:00:01 a line of the log\n").repeated(40000)
                                << QByteArray("12:00:02 more\r\n12:00:03 \xC3\xA9t\xC3\xA9\n")
                                << false;
    QTest::newRow("written anew, longer: read whole")
        << u"notes.txt"_s << log << QByteArray("12:00:02 more\n") << true;
}

// A file another program appends to, shown unedited, takes only what was appended: its
// new tail shows, and the file as read is the file on disk (a save asks nothing).
void DocumentFileTest::growingFileReadsWhatItAppends()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, appended);
    QFETCH(bool, rewritten);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QVERIFY(writeBytes(path, content));
    TextEditorView view(QUrl::fromLocalFile(path), TextEditorView::Mode::edit);
    QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(view.document()->isWatching(), 10000);
    // bytesRead() keeps counting across reads, so the cost of the change is measured as the
    // difference from this value.
    const qint64 readBefore = view.bytesRead();
    QVERIFY(readBefore >= content.size());

    QByteArray after = content + appended;
    // The length grows by the same 14 bytes as in an append, but the first line turns from
    // 12:00:01 into 22:00:01. Taking only the tail would leave the old first character on screen.
    if (rewritten) {
        // The same file, its first line changed and a line added.
        after[0] = '2';
        // ReadWrite does not truncate and writing starts at position 0, so the file goes straight
        // to its longer form without first shrinking to nothing.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.write(after) == after.size());
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write(appended) == appended.size());
    }
    // Line ends are kept as they are, so the appended \r\n must show up unchanged, and each é
    // counts as one character though it takes two bytes.
    const QString expected = QString::fromUtf8(after);
    // Polls on the length, which is cheap for the large log; the full comparison follows once,
    // when the lengths agree.
    QTRY_COMPARE_WITH_TIMEOUT(view.shownText().size(), expected.size(), 20000);
    QVERIFY(view.shownText() == expected);
    QVERIFY(!view.hasUnsavedChanges());
    QVERIFY(isLoadedContent(view.document()->loaded(), readBytes(path)));
    // For the 14-byte append at most 14 + 128 = 142 bytes may be read, where a full read would
    // take 3414. The rewritten file must cost at least its whole size.
    const qint64 read = view.bytesRead() - readBefore;
    if (rewritten)
        QVERIFY2(read >= after.size(), qPrintable(QString::number(read)));
    else
        QVERIFY2(read <= appended.size() + 128, qPrintable(QString::number(read)));
}

// A file shown in part (its first ten million bytes) that grows reads nothing: what it
// appends lies past what is shown.
void DocumentFileTest::appendPastWhatIsShownReadsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"huge.log"_s);
    const QByteArray line("12:00:01 a line of the log, long enough to fill the file\n");
    // The division rounds down, and the extra 1000 lines carry the file past the cap. With ten
    // million and a line of 57 bytes, 175438 + 1000 lines make 10056966 bytes.
    QVERIFY(writeBytes(path, line.repeated(textFileReadCap / line.size() + 1000)));
    TextEditorView view(QUrl::fromLocalFile(path), TextEditorView::Mode::edit);
    QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(view.document()->isWatching(), 10000);
    QVERIFY(!view.truncationNotice().isEmpty());
    const qint64 readBefore = view.bytesRead();
    const qsizetype shown = view.shownText().size();

    QSignalSpy reloaded(&view, &TextEditorView::reloaded);
    // Two rounds, because the second append has to be measured against the size recorded after the
    // first.
    for (int i = 0; i < 2; ++i) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write(line) == line.size());
        // Closing flushes the line, so the size read next already includes it.
        file.close();
        const qint64 size = QFileInfo(path).size();
        // Waits until the document has recorded the new size. Without this, the unchanged byte
        // count checked below could just mean that the append had not been noticed yet.
        QTRY_COMPARE_WITH_TIMEOUT(view.document()->loaded().stamp.size, size, 20000);
    }
    QCOMPARE(view.bytesRead(), readBefore);
    QCOMPARE(view.shownText().size(), shown);
    QVERIFY(reloaded.isEmpty());
    // Though neither text nor reload signal changes, the notice must name the file's new total
    // size.
    QVERIFY(view.truncationNotice().contains(byteCountFormatter().format(QFileInfo(path).size())));
}
