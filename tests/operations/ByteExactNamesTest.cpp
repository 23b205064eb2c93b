/*
 * Runs file operations against two entries whose names decode to the same text and checks that
 * each operation touches only the one it was given. Every test row starts from a fresh home folder
 * holding both entries; the operation's branch acts on the first, and a shared tail then checks
 * where its contents ended up and that the second is untouched. Some branches run a transfer plan
 * directly, others go through the item actions, the queue and the undo stack, whose results arrive
 * later by signal, callback or a change on disk and are awaited with a time limit. A second test
 * expands launch command lines for the same entry.
 */
#include "model/FileItem.h"
#include "model/FolderListing.h"
#include "model/ProcessRunner.h"
#include "operations/ItemActionAlerts.h"
#include "operations/ItemActions.h"
#include "operations/TransferEngine.h"
#include "operations/TransferEntry.h"
#include "operations/TransferQueue.h"
#include "platform/DesktopEntry.h"
#include "platform/FileOperations.h"
#include "platform/LocalPath.h"
#include "platform/Trash.h"
#include "support/CountingAlerts.h"
#include "support/IsolatedHome.h"
#include "support/ScriptedConflicts.h"
#include "views/DropRules.h"

#include <QFile>
#include <QMimeData>
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Milliseconds. It only bounds how long a missing result can hold up the test: the waits end as
// soon as their condition holds.
constexpr int Timeout = 30000;

// Two names that read the same on screen: a Latin-1 byte, and the replacement
// character a decoder shows for it, spelled out in UTF-8.
const QByteArray Latin("caf\xE9.txt");
// 0xE9 opens a three-byte UTF-8 sequence and '.' cannot continue it, so decoding Latin gives
// U+FFFD. Encoding that text again yields exactly these bytes, so a path that takes a detour
// through QString lands on this entry instead.
const QByteArray Sibling("caf\xEF\xBF\xBD.txt");

// Uses the POSIX calls because they take the name as bytes, with no decoding in between. A short
// write counts as a failure.
bool writeBytes(const QByteArray &path, const QByteArray &contents)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written =
        ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    ::close(fd);
    return written;
}

// A file that cannot be opened gives the marker "<missing>", so a comparison fails visibly and is
// not mistaken for an empty file. One read of at most 256 bytes is made, so longer contents come
// back cut, and a failed read gives an empty array.
QByteArray readBytes(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return QByteArray(buffer, n > 0 ? qsizetype(n) : 0);
}

// lstat looks at the entry itself, so a link counts as present even when its target is gone.
bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Returns 0 when there is no such entry. Comparing inodes catches a file that was replaced by
// another with the same contents, which reading alone would not show.
ino_t inodeOf(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 ? st.st_ino : 0;
}

// Renames one item as the window does and waits for the answer: the new URL or
// nothing, or no answer at all when none came.
std::optional<std::optional<QUrl>>
renameAndWait(ItemActions &actions, const QUrl &item, const QString &name, QUndoStack *undo)
{
    // The callback shares ownership of the answer, so one that comes after the timeout still
    // writes to live memory. The outer optional says whether the callback ran, the inner one
    // whether it reported a new URL.
    auto answer = std::make_shared<std::optional<std::optional<QUrl>>>();
    actions.renameItem(item, name, nullptr, undo, true,
                       [answer](const std::optional<QUrl> &renamed) { *answer = renamed; });
    (void)QTest::qWaitFor([&answer] { return answer->has_value(); }, Timeout);
    return *answer;
}

} // namespace

// Every operation acts on the entry it was given by its bytes, never on the other
// entry whose name reads the same; the sibling keeps its inode and contents.
class ByteExactNamesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void actsOnExactEntry_data();
    void actsOnExactEntry();
    void textOnlyLaunchesGetUriOrRefusal_data();
    void textOnlyLaunchesGetUriOrRefusal();

private:
    // Only the home path goes through encodeName; the name is appended as raw bytes. Without a
    // name the result is the work folder itself, with no trailing slash.
    QByteArray work(const QByteArray &name = QByteArray()) const
    {
        return QFile::encodeName(m_home->filePath(u"work"_s)) + (name.isEmpty() ? "" : "/" + name);
    }
    QUrl url(const QByteArray &name) const { return urlFromLocalPath(work(name)); }
    bool transfer(TransferKind kind, const QList<QUrl> &sources, const QByteArray &into);

    std::unique_ptr<Test::IsolatedHome> m_home;
    std::unique_ptr<Test::CountingAlerts> m_alerts;
    std::unique_ptr<ItemActions> m_actions;
    std::unique_ptr<TransferQueue> m_queue;
    // Shared by all rows, since init() does not recreate it. Both the direct transfers and the
    // queue put their conflict questions to it.
    Test::ScriptedResolver m_resolver;
    std::unique_ptr<QUndoStack> m_undo;
};

// Runs before every row, so no row sees what another left behind. The order matters: the actions
// are built on the alerts, and are then handed the queue.
void ByteExactNamesTest::init()
{
    m_home = std::make_unique<Test::IsolatedHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(::mkdir(work().constData(), 0755) == 0);
    QVERIFY(::mkdir(work("dest").constData(), 0755) == 0);
    QVERIFY(writeBytes(work(Latin), "latin"));
    QVERIFY(writeBytes(work(Sibling), "sibling"));
    m_alerts = std::make_unique<Test::CountingAlerts>();
    m_actions = std::make_unique<ItemActions>(*m_alerts);
    m_queue = std::make_unique<TransferQueue>();
    // Errors of queued jobs land in the same list as the alerts, so one check at the end of a row
    // covers both.
    m_queue->setErrorPresenter(
        [this](const Error &e, QObject *) { m_alerts->errors.append(e.message); });
    m_actions->setTransferQueue(m_queue.get(), questionOf(m_resolver));
    m_undo = std::make_unique<QUndoStack>();
}

// The parent of the made-up path "x" is the home folder itself, so the whole tree goes, both test
// entries included.
void ByteExactNamesTest::cleanup()
{
    // Destroying the stack destroys its undo commands, here while the actions and the queue still
    // exist.
    m_undo.reset();
    // Qt's own clean-up removes by text names and cannot reach these entries.
    if (m_home)
        QVERIFY(
            removeTree(parentLocalPath(QFile::encodeName(m_home->filePath(u"x"_s)))).has_value());
    // The actions were given a raw pointer to the queue and a reference to the alerts, so they go
    // before either.
    m_actions.reset();
    m_queue.reset();
    m_alerts.reset();
    m_home.reset();
}

// Plans and runs the transfer on the calling thread, without the queue, so the result is on disk
// when it returns.
bool ByteExactNamesTest::transfer(TransferKind kind,
                                  const QList<QUrl> &sources,
                                  const QByteArray &into)
{
    ConflictPrompt prompt(m_resolver);
    const auto plan = buildTransferPlan(kind, sources, urlFromLocalPath(into), prompt);
    // The plan must have one step per source. A source that was silently left out would otherwise
    // pass as a successful transfer.
    if (!plan || plan->steps.size() != sources.size())
        return false;
    TransferProgress progress;
    const TransferResult result = runTransferPlan(*plan, progress);
    return !result.error && !result.cancelled;
}

void ByteExactNamesTest::actsOnExactEntry_data()
{
    QTest::addColumn<QString>("operation");
    // Where the entry's contents are afterwards (its own name or a new one), "" when gone.
    QTest::addColumn<QByteArray>("resultName");
    QTest::newRow("list") << u"list"_s << Latin;
    QTest::newRow("copy") << u"copy"_s << QByteArray("dest/") + Latin;
    QTest::newRow("move") << u"move"_s << QByteArray("dest/") + Latin;
    QTest::newRow("rename") << u"rename"_s << QByteArray("renamed.txt");
    QTest::newRow("rename, text unchanged") << u"rename unchanged"_s << Latin;
    QTest::newRow("trash and put back") << u"trash"_s << Latin;
    QTest::newRow("delete immediately") << u"delete"_s << QByteArray();
    // The copy's name is put together around the raw byte: " copy" goes before the extension and
    // \xE9 stays as it is.
    QTest::newRow("duplicate") << u"duplicate"_s << QByteArray("caf\xE9 copy.txt");
    QTest::newRow("compress") << u"compress"_s << Latin;
    QTest::newRow("tags") << u"tags"_s << Latin;
    QTest::newRow("clipboard and drag") << u"uri-list"_s << QByteArray("dest/") + Latin;
}

void ByteExactNamesTest::actsOnExactEntry()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, resultName);
    // Taken before the operation, for the comparison at the end.
    const ino_t siblingInode = inodeOf(work(Sibling));
    const QUrl item = url(Latin);
    // The whole test rests on this: if both names gave the same URL, no operation could tell the
    // entries apart.
    QVERIFY(item != url(Sibling));

    if (operation == u"list") {
        const auto items = readFolderItems(urlFromLocalPath(work()), true);
        QVERIFY(items.has_value());
        // If the listing built URLs from decoded text, both entries would collapse into the
        // sibling's URL and the lookup of the item would fail.
        QSet<QUrl> urls;
        for (const FileItem &listed : *items)
            urls.insert(listed.url());
        QVERIFY(urls.contains(item));
        QVERIFY(urls.contains(url(Sibling)));
        const auto read = readFileItem(item);
        QVERIFY(read.has_value());
        QCOMPARE(read->url(), item);
        QCOMPARE(read->size, qint64(5)); // "latin", not the sibling's 7 bytes
    } else if (operation == u"copy" || operation == u"move") {
        QVERIFY(transfer(operation == u"copy" ? TransferKind::copy : TransferKind::move, {item},
                         work("dest")));
        // A copy leaves the source in place and a move takes it away. That the contents arrived
        // under the exact name is checked after the branches.
        QCOMPARE(exists(work(Latin)), operation == u"copy");
        QVERIFY(!exists(work("dest/") + Sibling));
    } else if (operation == u"rename") {
        QCOMPARE(renameAndWait(*m_actions, item, u"renamed.txt"_s, m_undo.get()),
                 std::optional<std::optional<QUrl>>(url("renamed.txt")));
        QVERIFY(!exists(work(Latin)));
        // undo() and redo() return before the file is renamed, hence the polling after each of
        // them.
        m_undo->undo(); // back under its exact old name, in the background
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(work(Latin)), QByteArray("latin"), Timeout);
        m_undo->redo();
        QTRY_VERIFY_WITH_TIMEOUT(!exists(work(Latin)), Timeout);
    } else if (operation == u"rename unchanged") {
        // The editor shows the name as text; confirming it unchanged must not give the
        // item the text's bytes (the sibling's name).
        QCOMPARE(renameAndWait(*m_actions, item, displayName(Latin), m_undo.get()),
                 std::optional<std::optional<QUrl>>(std::optional<QUrl>()));
        // The comparison above expects an answer that holds no URL, which differs from no answer
        // at all. A rename that changes nothing must not leave an undo step either.
        QCOMPARE(m_undo->count(), 0);
    } else if (operation == u"trash") {
        // The spy is connected before the call, so the signal cannot slip by unseen.
        QSignalSpy trashed(m_actions.get(), &ItemActions::itemsTrashed);
        m_actions->moveToTrash({item}, nullptr, m_undo.get(), true);
        QVERIFY(trashed.wait(Timeout));
        const auto outcome = trashed.first().first().value<TrashOutcome>();
        QVERIFY(!outcome.error);
        QVERIFY(!exists(work(Latin)));
        QCOMPARE(outcome.trashed.size(), 1);
        // The place in the Trash is taken from the outcome and turned back into bytes, then read
        // to show that the right entry went there.
        const QByteArray inTrash = localPathBytes(outcome.trashed.first().trashed);
        QCOMPARE(readBytes(inTrash), QByteArray("latin"));
        // The record keeps the bytes percent-encoded, as the Trash format asks.
        const QByteArray info = readBytes(Trash::homeTrashPath() + "/info/" + Latin + ".trashinfo");
        // A single %E9 proves that the raw byte was recorded. A name that had passed through text
        // would appear as caf%EF%BF%BD.txt.
        QVERIFY2(info.contains("/caf%E9.txt\n"), info.constData());
        // Undone, the item comes back under its own bytes.
        QCOMPARE(m_undo->count(), 1);
        m_undo->undo();
        QTRY_VERIFY_WITH_TIMEOUT(exists(work(Latin)), Timeout);
        QCOMPARE(readBytes(work(Latin)), QByteArray("latin"));
    } else if (operation == u"delete") {
        QSignalSpy deleted(m_actions.get(), &ItemActions::itemsDeleted);
        m_actions->deleteImmediately({item}, nullptr, true);
        QVERIFY(deleted.wait(Timeout));
        QVERIFY(!deleted.first().first().value<DeleteOutcome>().error);
        QVERIFY(!exists(work(Latin)));
    } else if (operation == u"duplicate") {
        QObject window;
        QSignalSpy finished(m_queue.get(), &TransferQueue::jobFinished);
        QVERIFY(m_actions->duplicateItems({item}, &window, m_undo.get()));
        QVERIFY(finished.wait(Timeout));
        // The original must survive. The contents of the duplicate are compared after the
        // branches, under the row's result name.
        QCOMPARE(readBytes(work(Latin)), QByteArray("latin"));
    } else if (operation == u"compress") {
        QSignalSpy done(m_actions.get(), &ItemActions::itemsCompressed);
        m_actions->compressItems({item}, nullptr, true);
        QVERIFY(done.wait(Timeout));
        const auto outcome = done.first().first().value<CompressOutcome>();
        QVERIFY2(!outcome.error, qPrintable(outcome.error ? outcome.error->message : QString()));
        // ".zip" is added to the full name, so caf\xE9.txt becomes caf\xE9.txt.zip, and the
        // existing extension stays.
        QCOMPARE(outcome.archive, std::optional<QUrl>(url(Latin + ".zip")));
        // The archive holds this entry's data under its own bytes.
        const ProcessResult unpacked =
            runProcessBytes(u"/usr/bin/bsdtar"_s, {"-xOf", work(Latin + ".zip")});
        // bsdtar wrote the member's data to standard output instead of to disk, so the comparison
        // below sees the packed contents and no further file appears in the folder.
        QCOMPARE(unpacked.status, 0);
        QCOMPARE(unpacked.standardOutput, u"latin"_s);
    } else if (operation == u"tags") {
        // The probe is set on "dest" so that the two entries' own attributes stay as they were.
        if (::lsetxattr(work("dest").constData(), "user.probe", "1", 1, 0) != 0)
            QSKIP("This file system has no user extended attributes");
        toggleTag(u"Red"_s, {item});
        // The attribute value has no terminating zero. The zeroed buffer supplies one, which the
        // conversion to QByteArray further down relies on.
        char buffer[64] = {};
        QCOMPARE(::lgetxattr(work(Latin).constData(), "user.xdg.tags", buffer, sizeof buffer),
                 ssize_t(3));
        QCOMPARE(QByteArray(buffer), QByteArray("Red"));
        // -1 means the attribute could not be read: the sibling must not have received the tag.
        QCOMPARE(::lgetxattr(work(Sibling).constData(), "user.xdg.tags", buffer, sizeof buffer),
                 ssize_t(-1));
    } else if (operation == u"uri-list") {
        // What a drag or the clipboard carries, read back as another program hands it over.
        QMimeData written;
        written.setUrls({item});
        const QByteArray uriList = written.data(u"text/uri-list"_s);
        QVERIFY2(uriList.contains("/caf%E9.txt"), uriList.constData());
        // A second object filled from the encoded bytes alone, so nothing but the text/uri-list
        // data can carry the name across.
        QMimeData received;
        received.setData(u"text/uri-list"_s, uriList);
        const QList<QUrl> urls = readFileUrls(&received);
        QCOMPARE(urls, QList<QUrl>{item});
        QVERIFY(transfer(TransferKind::copy, urls, work("dest")));
    } else {
        QFAIL("unknown operation");
    }

    // An empty result name means the entry must be gone. The compress branch has already checked
    // its result through the archive, so it is left out here.
    if (resultName.isEmpty())
        QVERIFY(!exists(work(Latin)));
    else if (operation != u"compress")
        QCOMPARE(readBytes(work(resultName)), QByteArray("latin"));
    // Checked for every operation that gets this far: the sibling has the same contents and the
    // same inode, and no error or beep was raised.
    QCOMPARE(readBytes(work(Sibling)), QByteArray("sibling"));
    QCOMPARE(inodeOf(work(Sibling)), siblingInode);
    QVERIFY2(m_alerts->errors.isEmpty(), qPrintable(m_alerts->errors.join(u'\n')));
    QCOMPARE(m_alerts->beeps, 0);
}

// The byte name has no faithful text form, so the path codes must refuse it, while the URI codes
// can carry it percent-encoded.
void ByteExactNamesTest::textOnlyLaunchesGetUriOrRefusal_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("argument"); // the item's argument when started
    QTest::newRow("%f takes text paths only") << u"viewer %f"_s << true << QString();
    QTest::newRow("%F takes text paths only") << u"viewer %F"_s << true << QString();
    QTest::newRow("%u gets the file: URI") << u"viewer %u"_s << false << u"caf%E9.txt"_s;
    QTest::newRow("%U gets the file: URI") << u"viewer %U"_s << false << u"caf%E9.txt"_s;
}

void ByteExactNamesTest::textOnlyLaunchesGetUriOrRefusal()
{
    QFETCH(QString, exec);
    QFETCH(bool, refused);
    QFETCH(QString, argument);
    DesktopEntry entry;
    entry.id = u"viewer.desktop"_s;
    entry.name = u"Viewer"_s;
    entry.exec = exec;
    const auto commands = expandExecLine(entry, {url(Latin)});
    if (refused) {
        // A refusal is an error value with a message; no command with a damaged path is handed
        // back.
        QVERIFY(!commands);
        // Named as the user sees it, with the application.
        QVERIFY2(commands.error().message.contains(displayName(Latin))
                     && commands.error().message.contains(u"Viewer"_s),
                 qPrintable(commands.error().message));
        return;
    }
    QVERIFY(commands.has_value());
    QCOMPARE(commands->size(), 1);
    // The item's argument follows the program name, so it is the last one of the single command.
    const QString uri = commands->first().last();
    QVERIFY2(uri.startsWith(u"file:///"_s) && uri.endsWith(argument), qPrintable(uri));
    // Decoding the argument must lead back to the exact bytes. toLatin1() loses nothing, because
    // an encoded URI is plain ASCII.
    QCOMPARE(localPathBytes(QUrl::fromEncoded(uri.toLatin1())), work(Latin));
}

} // namespace Vorel

// QTEST_MAIN supplies main(). The class with Q_OBJECT is defined in a .cpp file, so its moc output
// has to be included below.
QTEST_MAIN(Vorel::ByteExactNamesTest)
#include "ByteExactNamesTest.moc"
