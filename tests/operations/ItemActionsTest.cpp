#include "operations/ItemActions.h"

#include "model/FileItem.h"
#include "model/FolderSizeCalculator.h"
#include "model/MetadataQuery.h"
#include "model/ProcessRunner.h"
#include "operations/ItemActionAlerts.h"
#include "operations/TransferEntry.h"
#include "operations/TransferQueue.h"
#include "platform/IoExecutor.h"
#include "platform/Trash.h"
#include "support/IsolatedHome.h"
#include "support/LaneStall.h"
#include "support/ScriptedConflicts.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

constexpr int Timeout = 30000;

QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Stands in for the message boxes: records what would have been shown.
class RecordingAlerts final : public ItemActionAlerts
{
public:
    void showError(const Error &error, QObject *) override { errors.append(error); }
    void showNameTaken(const QString &name) override { takenNames.append(name); }
    void confirmDelete(const QString &message,
                       const QString &informative,
                       std::function<void()> confirmed) override
    {
        questions.append({message, informative});
        if (answer)
            confirmed();
    }
    void beep() override { ++beeps; }

    QList<Error> errors;
    QStringList takenNames;
    QList<std::pair<QString, QString>> questions;
    bool answer = true;
    int beeps = 0;
};

// Every file under `folder` with its content, "name=content", sorted; folders as "name/".
QStringList tree(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        entries.append(it.fileInfo().isDir() ? relative + u'/'
                                             : relative + u'=' + QString::fromUtf8(contents(path)));
    }
    entries.sort();
    return entries;
}

// Puts another item at `path` the way another program saving there would: made beside
// it, then renamed over it, so it is surely a different inode.
bool replaceWithAnother(const QString &path)
{
    const QString other = path + u".other"_s;
    if (!Test::writeFile(other, "other"))
        return false;
    if (QFileInfo(path).isDir() && !QDir(path).removeRecursively())
        return false;
    return ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0;
}

// Deletes the item at `path` and makes another there that gets the freed inode number,
// with the same content and time, as a program deleting and writing a file anew often
// does on ext4. False when the file system gives the number to none of the files tried.
bool remakeWithSameInode(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat before;
    if (::lstat(bytes.constData(), &before) != 0)
        return false;
    const QByteArray content = contents(path);
    if (::unlink(bytes.constData()) != 0)
        return false;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        struct stat made;
        const bool written =
            ::write(fd, content.constData(), size_t(content.size())) == content.size()
            && ::futimens(fd, times) == 0 && ::fstat(fd, &made) == 0;
        ::close(fd);
        if (!written)
            return false;
        if (made.st_ino == before.st_ino && made.st_dev == before.st_dev)
            return true;
        // Kept aside, so that the next file gets another number.
        const QByteArray aside = bytes + ".aside-" + QByteArray::number(attempt);
        if (::rename(bytes.constData(), aside.constData()) != 0)
            return false;
    }
    return false;
}

} // namespace

class ItemActionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void rename_data();
    void rename();
    void renameUndoFailsWhenOldNameTaken();
    void undoWaitsOffTheMainThread_data();
    void undoWaitsOffTheMainThread();
    void applyRenames_data();
    void applyRenames();
    void trashAndPutBack();
    void trashStopsAtFirstFailure();
    void changesFollowARenameInOrder_data();
    void changesFollowARenameInOrder();
    void putBackWhenNameTakenMeanwhile();
    void deleteImmediately();
    void deleteAsksFirst();
    void removalWaitingWhenActionsGoNeverRuns_data();
    void removalWaitingWhenActionsGoNeverRuns();
    void newItemsGetFreeNames();
    void changeWaitsOffTheMainThread_data();
    void changeWaitsOffTheMainThread();
    void duplicate();
    void compressOneFolder();
    void compressAcrossFolders();
    void compressFailures();
    void toggleTag();
    void undoActsOnlyOnWhatItMade_data();
    void undoActsOnlyOnWhatItMade();
    void compressIsUndoable();
    void undoTellsARemadeItemApart_data();
    void undoTellsARemadeItemApart();
    void deleteImmediatelyClearsUndo();
    void undoAndRedoShowInLiveResults_data();
    void undoAndRedoShowInLiveResults();

private:
    QString work(const QString &relative = QString()) const
    {
        return m_home->filePath(u"work/"_s + relative);
    }
    QString trashFiles() const { return Trash::homeTrashPath() + u"/files"_s; }

    // Asks for a new item as the window does; the answer arrives in `answer` later.
    using Answer = std::shared_ptr<std::optional<std::optional<QUrl>>>;
    Answer askNewItem(bool isFolder, const QString &folder)
    {
        auto answer = std::make_shared<std::optional<std::optional<QUrl>>>();
        auto done = [answer](const std::optional<QUrl> &item) { *answer = item; };
        if (isFolder)
            m_actions->createFolder(url(folder), u"untitled folder"_s, nullptr, m_undo.get(), true,
                                    done);
        else
            m_actions->createEmptyFile(url(folder), u"untitled.txt"_s, nullptr, m_undo.get(), true,
                                       done);
        return answer;
    }
    static std::optional<QUrl> waitFor(const Answer &answer)
    {
        if (!QTest::qWaitFor([&answer] { return answer->has_value(); }, Timeout))
            return std::nullopt;
        return **answer;
    }
    // A batch rename as the window asks for it; whether it was carried out, or nothing
    // when no answer came.
    std::optional<bool> renameAndWait(const QList<RenamePair> &pairs)
    {
        auto answer = std::make_shared<std::optional<bool>>();
        m_actions->applyRenames(pairs, nullptr, m_undo.get(), true,
                                [answer](bool carriedOut) { *answer = carriedOut; });
        (void)QTest::qWaitFor([&answer] { return answer->has_value(); }, Timeout);
        return *answer;
    }
    std::optional<QUrl> newItem(bool isFolder, const QString &folder)
    {
        return waitFor(askNewItem(isFolder, folder));
    }
    // Renames one item as the window asks for it; the answer arrives in `answer` later.
    Answer askRename(const QString &path, const QString &newName)
    {
        auto answer = std::make_shared<std::optional<std::optional<QUrl>>>();
        m_actions->renameItem(url(path), newName, nullptr, m_undo.get(), true,
                              [answer](const std::optional<QUrl> &renamed) { *answer = renamed; });
        return answer;
    }
    // The item's new URL; nothing when it was not renamed or no answer came.
    std::optional<QUrl> renameOne(const QString &path, const QString &newName)
    {
        return waitFor(askRename(path, newName));
    }

    std::unique_ptr<Test::IsolatedHome> m_home;
    std::unique_ptr<RecordingAlerts> m_alerts;
    std::unique_ptr<ItemActions> m_actions;
    std::unique_ptr<QUndoStack> m_undo;
};

void ItemActionsTest::init()
{
    m_home = std::make_unique<Test::IsolatedHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkpath(work()));
    m_alerts = std::make_unique<RecordingAlerts>();
    m_actions = std::make_unique<ItemActions>(*m_alerts);
    m_undo = std::make_unique<QUndoStack>();
}

void ItemActionsTest::cleanup()
{
    m_undo.reset();
    m_actions.reset();
    m_alerts.reset();
    m_home.reset();
}

void ItemActionsTest::rename_data()
{
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("setUp"); // "sibling": a different A.txt / b.txt; "link": A.txt
                                        // is a second name of a.txt
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("outcome"); // renamed, nothing, taken, error

    const QStringList untouched{u"a.txt"_s};
    QTest::newRow("trimmed") << u"  b.txt\n"_s << QString() << QStringList{u"b.txt"_s}
                             << u"renamed"_s;
    QTest::newRow("colon is allowed")
        << u"a:b"_s << QString() << QStringList{u"a:b"_s} << u"renamed"_s;
    QTest::newRow("unchanged") << u"a.txt "_s << QString() << untouched << u"nothing"_s;
    QTest::newRow("case only") << u"A.txt"_s << QString() << QStringList{u"A.txt"_s}
                               << u"renamed"_s;
    QTest::newRow("clash") << u"b.txt"_s << u"sibling"_s << QStringList{u"a.txt"_s, u"b.txt"_s}
                           << u"taken"_s;
    // A case-sensitive disk: another file that differs only in case is a clash.
    QTest::newRow("case only, other file")
        << u"A.txt"_s << u"sibling"_s << QStringList{u"A.txt"_s, u"a.txt"_s} << u"taken"_s;
    // The same file under both names passes the check; this disk keeps both names
    // apart, so the exclusive move refuses and the item stays as it was.
    QTest::newRow("case only, same file")
        << u"A.txt"_s << u"link"_s << QStringList{u"A.txt"_s, u"a.txt"_s} << u"error"_s;
    QTest::newRow("empty") << u" \t\n"_s << QString() << untouched << u"error"_s;
    QTest::newRow("dot") << u"."_s << QString() << untouched << u"error"_s;
    QTest::newRow("dot dot") << u".."_s << QString() << untouched << u"error"_s;
    QTest::newRow("slash") << u"x/y"_s << QString() << untouched << u"error"_s;
    QTest::newRow("nul") << u"a\0b"_s << QString() << untouched << u"error"_s;
}

void ItemActionsTest::rename()
{
    QFETCH(QString, newName);
    QFETCH(QString, setUp);
    QFETCH(QStringList, after);
    QFETCH(QString, outcome);

    QVERIFY(Test::writeFile(work(u"a.txt"_s), "a"));
    if (setUp == u"sibling")
        QVERIFY(Test::writeFile(work(after.first() == u"A.txt" ? u"A.txt"_s : u"b.txt"_s), "b"));
    if (setUp == u"link")
        QCOMPARE(::link(QFile::encodeName(work(u"a.txt"_s)).constData(),
                        QFile::encodeName(work(u"A.txt"_s)).constData()),
                 0);
    const QStringList before = Test::entryNames(work());

    const Answer answer = askRename(work(u"a.txt"_s), newName);
    QVERIFY(QTest::qWaitFor([&answer] { return answer->has_value(); }, Timeout));
    const std::optional<QUrl> renamed = **answer;
    QCOMPARE(Test::entryNames(work()), after);
    QCOMPARE(renamed.has_value(), outcome == u"renamed");
    QCOMPARE(m_alerts->takenNames.isEmpty(), outcome != u"taken");
    QCOMPARE(m_alerts->errors.isEmpty(), outcome != u"error");
    if (outcome == u"error" && setUp.isEmpty())
        QCOMPARE(m_alerts->errors.first().code, Error::Code::InvalidArgument);
    if (outcome != u"renamed") {
        QCOMPARE(m_undo->count(), 0);
        return;
    }
    QCOMPARE(*renamed, url(work(after.first())));
    QCOMPARE(contents(renamed->toLocalFile()), QByteArray("a"));
    QCOMPARE(m_undo->count(), 1);
    QCOMPARE(m_undo->undoText(), u"Rename"_s);

    // Undo and redo run in the background, one after another.
    m_undo->undo();
    QTRY_COMPARE_WITH_TIMEOUT(Test::entryNames(work()), before, Timeout);
    QCOMPARE(m_undo->redoText(), u"Rename"_s);
    m_undo->redo();
    QTRY_COMPARE_WITH_TIMEOUT(Test::entryNames(work()), after, Timeout);
    m_undo->undo();
    QTRY_COMPARE_WITH_TIMEOUT(Test::entryNames(work()), before, Timeout);
    QVERIFY(m_alerts->errors.isEmpty());
}

void ItemActionsTest::renameUndoFailsWhenOldNameTaken()
{
    QVERIFY(Test::writeFile(work(u"a.txt"_s), "old"));
    QVERIFY(renameOne(work(u"a.txt"_s), u"b.txt"_s));
    QVERIFY(Test::writeFile(work(u"a.txt"_s), "new"));

    m_undo->undo();
    QTRY_COMPARE_WITH_TIMEOUT(m_alerts->errors.size(), 1, Timeout);
    QCOMPARE(m_alerts->errors.first().code, Error::Code::FileExists);
    QCOMPARE(contents(work(u"a.txt"_s)), QByteArray("new"));
    QCOMPARE(contents(work(u"b.txt"_s)), QByteArray("old"));
    // The chain ends: nothing to redo, nothing to undo.
    QCOMPARE(m_undo->count(), 0);
}

void ItemActionsTest::undoWaitsOffTheMainThread_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("rename") << u"rename"_s;
    QTest::newRow("new item") << u"new item"_s;
}

// Undo on a file system that does not answer: the stack moves on at once, the item
// stays as it is until the file system answers, and the window never waits for it.
void ItemActionsTest::undoWaitsOffTheMainThread()
{
    QFETCH(QString, action);
    QVERIFY(Test::writeFile(work(u"a.txt"_s), "a"));
    if (action == u"rename")
        QVERIFY(renameOne(work(u"a.txt"_s), u"b.txt"_s));
    else
        QVERIFY(newItem(true, work()));
    const QStringList done = Test::entryNames(work());
    Test::LaneStall stall(IoExecutor::Lane::Mutation);
    stall.arm();
    m_undo->undo();
    QCOMPARE(m_undo->index(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 1, Timeout);
    QCOMPARE(Test::entryNames(work()), done);
    stall.release();
    QTRY_COMPARE_WITH_TIMEOUT(Test::entryNames(work()), QStringList{u"a.txt"_s}, Timeout);
    QVERIFY(m_alerts->errors.isEmpty());
}

void ItemActionsTest::applyRenames_data()
{
    QTest::addColumn<QStringList>("pairs"); // from, to, from, to...
    QTest::addColumn<QStringList>("after"); // contents, in the order of the sorted names
    QTest::addColumn<bool>("succeeds");

    // Before: a holds "a", b holds "b"; c is free.
    QTest::newRow("swap") << QStringList{u"a"_s, u"b"_s, u"b"_s, u"a"_s}
                          << QStringList{u"a=b"_s, u"b=a"_s} << true;
    QTest::newRow("chain") << QStringList{u"a"_s, u"b"_s, u"b"_s, u"c"_s}
                           << QStringList{u"b=a"_s, u"c=b"_s} << true;
    QTest::newRow("same pair is left out")
        << QStringList{u"a"_s, u"a"_s, u"b"_s, u"c"_s} << QStringList{u"a=a"_s, u"c=b"_s} << true;
    QTest::newRow("two to one target")
        << QStringList{u"a"_s, u"c"_s, u"b"_s, u"c"_s} << QStringList{u"a=a"_s, u"b=b"_s} << false;
}

void ItemActionsTest::applyRenames()
{
    QFETCH(QStringList, pairs);
    QFETCH(QStringList, after);
    QFETCH(bool, succeeds);

    QVERIFY(Test::writeFile(work(u"a"_s), "a"));
    QVERIFY(Test::writeFile(work(u"b"_s), "b"));
    const auto state = [this] {
        QStringList result;
        for (const QString &name : Test::entryNames(work()))
            result.append(name + u"="_s + QString::fromUtf8(contents(work(name))));
        return result;
    };
    const QStringList before = state();
    QList<RenamePair> list;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
        list.append({url(work(pairs.at(i))), url(work(pairs.at(i + 1)))});

    QCOMPARE(renameAndWait(list), std::optional(succeeds));
    QCOMPARE(state(), after);
    if (!succeeds) {
        QCOMPARE(m_alerts->errors.size(), 1); // everything was put back: no second alert
        QCOMPARE(m_undo->count(), 0);
        return;
    }
    QVERIFY(m_alerts->errors.isEmpty());
    QCOMPARE(m_undo->undoText(), u"Rename"_s);
    m_undo->undo();
    m_undo->redo(); // asked at once: it waits for the undo before it
    QTRY_COMPARE_WITH_TIMEOUT(m_actions->runningTaskCount(), 0, Timeout);
    QCOMPARE(state(), after);
    m_undo->undo();
    QTRY_COMPARE_WITH_TIMEOUT(state(), before, Timeout);
    QVERIFY(m_alerts->errors.isEmpty());
}

void ItemActionsTest::trashAndPutBack()
{
    QVERIFY(Test::writeFile(work(u"a.txt"_s), "a"));
    QVERIFY(Test::writeFile(work(u"folder/inner.txt"_s), "i"));
    FolderSizeCalculator sizes;
    m_actions->setFolderSizeCalculator(&sizes);
    auto request = sizes.calculateSize(url(work()));
    QSignalSpy measured(request.get(), &FolderSizeRequest::finished);
    QVERIFY(measured.wait(Timeout));
    QVERIFY(sizes.cachedEntry(url(work())));

    QSignalSpy done(m_actions.get(), &ItemActions::itemsTrashed);
    m_actions->moveToTrash({url(work(u"a.txt"_s)), url(work(u"folder"_s))}, nullptr, m_undo.get(),
                           true);
    QVERIFY(done.wait(Timeout));
    const auto outcome = done.first().first().value<TrashOutcome>();
    QVERIFY(!outcome.error);
    QCOMPARE(outcome.trashed.size(), 2);
    QCOMPARE(Test::entryNames(work()), QStringList());
    QCOMPARE(Test::entryNames(trashFiles()), (QStringList{u"a.txt"_s, u"folder"_s}));
    QVERIFY(!sizes.cachedEntry(url(work())));
    QCOMPARE(m_undo->undoText(), u"Move to Trash"_s);

    m_undo->undo();
    QTRY_COMPARE_WITH_TIMEOUT(Test::entryNames(work()), (QStringList{u"a.txt"_s, u"folder"_s}),
                              Timeout);
    QCOMPARE(contents(work(u"folder/inner.txt"_s)), QByteArray("i"));
    QCOMPARE(Test::entryNames(trashFiles()), QStringList());
    QCOMPARE(Test::entryNames(Trash::homeTrashPath() + u"/info"_s), QStringList());
    QVERIFY(!m_undo->canRedo());
    QVERIFY(m_alerts->errors.isEmpty());
}

void ItemActionsTest::changesFollowARenameInOrder_data()
{
    QTest::addColumn<bool>("deleteForGood");
    QTest::newRow("move to trash") << false;
    QTest::newRow("delete immediately") << true;
}

void ItemActionsTest::changesFollowARenameInOrder()
{
    // Rename, then at once trash or delete the new name, as keys typed quickly do: the
    // second change waits for the first, whichever thread is free first.
    QFETCH(bool, deleteForGood);
    for (int round = 0; round < 20; ++round) {
        const QString from = work(u"draft-%1.txt"_s.arg(round));
        const QString to = work(u"final-%1.txt"_s.arg(round));
        QVERIFY(Test::writeFile(from, "text"));
        const Answer renamed = askRename(from, u"final-%1.txt"_s.arg(round));
        if (deleteForGood) {
            QSignalSpy done(m_actions.get(), &ItemActions::itemsDeleted);
            m_actions->deleteImmediately({url(to)}, nullptr, true, m_undo.get());
            QVERIFY(done.wait(Timeout));
            QVERIFY(!done.first().first().value<DeleteOutcome>().error);
        } else {
            QSignalSpy done(m_actions.get(), &ItemActions::itemsTrashed);
            m_actions->moveToTrash({url(to)}, nullptr, m_undo.get(), true);
            QVERIFY(done.wait(Timeout));
            QVERIFY(!done.first().first().value<TrashOutcome>().error);
        }
        QVERIFY(waitFor(renamed));
        QVERIFY(!QFileInfo::exists(from));
        QVERIFY(!QFileInfo::exists(to));
    }
    QVERIFY(m_alerts->errors.isEmpty());
}

void ItemActionsTest::trashStopsAtFirstFailure()
{
    QVERIFY(Test::writeFile(work(u"1"_s)));
    QVERIFY(Test::writeFile(work(u"3"_s)));
    QSignalSpy done(m_actions.get(), &ItemActions::itemsTrashed);
    m_actions->moveToTrash({url(work(u"1"_s)), url(work(u"2"_s)), url(work(u"3"_s))}, nullptr,
                           m_undo.get(), true);
    QVERIFY(done.wait(Timeout));
    QCOMPARE(done.first().first().value<TrashOutcome>().trashed.size(), 1);
    QCOMPARE(m_alerts->errors.size(), 1);
    QCOMPARE(Test::entryNames(work()), QStringList{u"3"_s});

    m_undo->undo();
    QTRY_COMPARE_WITH_TIMEOUT(Test::entryNames(work()), (QStringList{u"1"_s, u"3"_s}), Timeout);
}

void ItemActionsTest::putBackWhenNameTakenMeanwhile()
{
    QVERIFY(Test::writeFile(work(u"a"_s), "first"));
    QVERIFY(Test::writeFile(work(u"b"_s), "second"));
    QSignalSpy done(m_actions.get(), &ItemActions::itemsTrashed);
    m_actions->moveToTrash({url(work(u"a"_s)), url(work(u"b"_s))}, nullptr, m_undo.get(), true);
    QVERIFY(done.wait(Timeout));
    QVERIFY(Test::writeFile(work(u"b"_s), "newcomer"));

    // Last first: b cannot go back, so the walk stops and a stays in the Trash too.
    m_undo->undo();
    QTRY_COMPARE_WITH_TIMEOUT(m_alerts->errors.size(), 1, Timeout);
    QCOMPARE(m_alerts->errors.first().code, Error::Code::FileExists);
    // The alert says where the item is now: in the Trash, by its name there.
    QCOMPARE(m_alerts->errors.first().message, u"“b” couldn’t be put back from the Trash."_s);
    QVERIFY2(m_alerts->errors.first().detail.startsWith(u"It is still in the Trash as “b” (in “"_s
                                                        + trashFiles() + u"”)."_s),
             qPrintable(m_alerts->errors.first().detail));
    QCOMPARE(contents(work(u"b"_s)), QByteArray("newcomer"));
    QCOMPARE(Test::entryNames(work()), QStringList{u"b"_s});
    QCOMPARE(Test::entryNames(trashFiles()), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(contents(trashFiles() + u"/b"_s), QByteArray("second"));
    QCOMPARE(m_undo->count(), 0);
}

void ItemActionsTest::deleteImmediately()
{
    QVERIFY(Test::writeFile(work(u"target/keep.txt"_s), "k"));
    QVERIFY(Test::writeFile(work(u"tree/deep/x.txt"_s), "x"));
    QVERIFY(QFile::link(work(u"target"_s), work(u"link"_s)));
    FolderSizeCalculator sizes;
    m_actions->setFolderSizeCalculator(&sizes);
    auto request = sizes.calculateSize(url(work()));
    QSignalSpy measured(request.get(), &FolderSizeRequest::finished);
    QVERIFY(measured.wait(Timeout));

    QSignalSpy done(m_actions.get(), &ItemActions::itemsDeleted);
    // The trailing slash must not make the link count as its folder.
    m_actions->deleteImmediately({url(work(u"link/"_s)), url(work(u"tree"_s))}, nullptr, true);
    QVERIFY(done.wait(Timeout));
    QVERIFY(!done.first().first().value<DeleteOutcome>().error);
    QCOMPARE(Test::entryNames(work()), QStringList{u"target"_s});
    QCOMPARE(contents(work(u"target/keep.txt"_s)), QByteArray("k"));
    QVERIFY(!sizes.cachedEntry(url(work())));
    QCOMPARE(Test::entryNames(trashFiles()), QStringList());
    QCOMPARE(m_undo->count(), 0);

    // A missing item stops the walk with an error; the next one stays.
    m_actions->deleteImmediately({url(work(u"gone"_s)), url(work(u"target"_s))}, nullptr, true);
    QVERIFY(done.wait(Timeout));
    QCOMPARE(m_alerts->errors.size(), 1);
    QCOMPARE(Test::entryNames(work()), QStringList{u"target"_s});
}

void ItemActionsTest::removalWaitingWhenActionsGoNeverRuns_data()
{
    QTest::addColumn<bool>("deletes"); // or moves to the Trash
    QTest::newRow("move to trash") << false;
    QTest::newRow("delete immediately") << true;
}

// A removal still waiting its turn when the window's actions go (Vorel quits) is let go:
// nothing removes the items after.
void ItemActionsTest::removalWaitingWhenActionsGoNeverRuns()
{
    QFETCH(bool, deletes);
    QVERIFY(Test::writeFile(work(u"keep.txt"_s), "k"));
    Test::LaneStall stall(IoExecutor::Lane::Mutation);
    stall.arm();
    if (deletes)
        m_actions->deleteImmediately({url(work(u"keep.txt"_s))}, nullptr, true);
    else
        m_actions->moveToTrash({url(work(u"keep.txt"_s))}, nullptr, m_undo.get(), true);
    QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 1, Timeout);
    m_actions.reset();
    stall.release();
    QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 0, Timeout);
    QVERIFY(IoExecutor::shared().drain(IoExecutor::Lane::Mutation, Timeout));
    QCOMPARE(Test::entryNames(work()), QStringList{u"keep.txt"_s});
    QCOMPARE(Test::entryNames(trashFiles()), QStringList());
}

void ItemActionsTest::deleteAsksFirst()
{
    QVERIFY(Test::writeFile(work(u"a.txt"_s)));
    m_alerts->answer = false;
    m_actions->confirmDeleteImmediately({url(work(u"a.txt"_s))}, nullptr, true);
    QCOMPARE(m_alerts->questions.size(), 1);
    QCOMPARE(m_alerts->questions.first().first, u"Delete “a.txt” immediately?"_s);
    QCOMPARE(m_alerts->questions.first().second,
             u"This can’t be undone, and the items won’t go to the Trash."_s);
    QCOMPARE(m_actions->runningTaskCount(), 0);
    QCOMPARE(Test::entryNames(work()), QStringList{u"a.txt"_s});

    QCOMPARE(deleteConfirmationMessage({url(u"/a"_s), url(u"/b"_s), url(u"/c"_s), url(u"/d"_s)}),
             u"Delete 4 items immediately?"_s);

    m_alerts->answer = true;
    QSignalSpy done(m_actions.get(), &ItemActions::itemsDeleted);
    m_actions->confirmDeleteImmediately({url(work(u"a.txt"_s))}, nullptr, true);
    QVERIFY(done.wait(Timeout));
    QCOMPARE(Test::entryNames(work()), QStringList());
}

void ItemActionsTest::newItemsGetFreeNames()
{
    // Two quick New Folders, the second asked before the first is made: made in the
    // order asked, each under the next free name.
    const Answer firstAnswer = askNewItem(true, work());
    const Answer secondAnswer = askNewItem(true, work());
    const auto second = waitFor(secondAnswer);
    const auto first = waitFor(firstAnswer);
    QVERIFY(first && second);
    QCOMPARE(*first, url(work(u"untitled folder"_s)));
    QCOMPARE(*second, url(work(u"untitled folder 2"_s)));
    QVERIFY(QFileInfo(second->toLocalFile()).isDir());
    QCOMPARE(m_undo->undoText(), u"New Item"_s);

    m_undo->undo();
    QTRY_COMPARE_WITH_TIMEOUT(Test::entryNames(work()), QStringList{u"untitled folder"_s}, Timeout);
    QCOMPARE(Test::entryNames(trashFiles()), QStringList{u"untitled folder 2"_s});
    QVERIFY(!m_undo->canRedo());

    QVERIFY(Test::writeFile(work(u"Untitled.txt"_s), "taken"));
    const auto file = newItem(false, work());
    QVERIFY(file);
    QCOMPARE(*file, url(work(u"untitled 2.txt"_s)));
    QCOMPARE(QFileInfo(file->toLocalFile()).size(), 0);
    QCOMPARE(contents(work(u"Untitled.txt"_s)), QByteArray("taken"));

    // A folder that cannot be used: the error, nothing registered.
    const int registered = m_undo->count();
    const Answer failed = askNewItem(false, work(u"missing"_s));
    QVERIFY(QTest::qWaitFor([&failed] { return failed->has_value(); }, Timeout));
    QVERIFY(!**failed);
    QCOMPARE(m_alerts->errors.size(), 1);
    QCOMPARE(m_undo->count(), registered);
}

// On a file system that does not answer, New Folder and Rename return at once and the
// item is made or renamed, and registered, only when the file system answers.
void ItemActionsTest::changeWaitsOffTheMainThread_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("made");
    QTest::newRow("new folder") << u"new folder"_s << u"untitled folder"_s;
    // Asked while the folder it renames is still to be made: the changes keep their order.
    QTest::newRow("rename") << u"rename"_s << u"plans"_s;
}

void ItemActionsTest::changeWaitsOffTheMainThread()
{
    QFETCH(QString, action);
    QFETCH(QString, made);
    Test::LaneStall stall(IoExecutor::Lane::Mutation);
    stall.arm();
    Answer answer = askNewItem(true, work());
    if (action == u"rename")
        answer = askRename(work(u"untitled folder"_s), u"plans"_s);
    QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 1, Timeout);
    QVERIFY(!answer->has_value());
    QCOMPARE(m_undo->count(), 0);
    QVERIFY(Test::entryNames(work()).isEmpty());
    stall.disarm();
    stall.release();
    QCOMPARE(waitFor(answer), std::optional(url(work(made))));
    QCOMPARE(Test::entryNames(work()), QStringList{made});
    QVERIFY(QFileInfo(work(made)).isDir());
    QCOMPARE(m_undo->count(), action == u"rename" ? 2 : 1);
}

void ItemActionsTest::duplicate()
{
    QVERIFY(Test::writeFile(work(u"a.txt"_s), "a"));
    QVERIFY(Test::writeFile(work(u"f/inner"_s), "i"));
    QVERIFY(Test::writeFile(work(u"other/b.txt"_s), "b"));
    TransferQueue queue;
    queue.setErrorPresenter(
        [](const Error &error, QObject *) { QFAIL(qPrintable(error.message)); });
    Test::ScriptedResolver resolver;
    m_actions->setTransferQueue(&queue, questionOf(resolver));

    QObject window; // the queue registers undo for a window that asked
    QSignalSpy finished(&queue, &TransferQueue::jobFinished);
    QVERIFY(m_actions->duplicateItems(
        {url(work(u"a.txt"_s)), url(work(u"f"_s)), url(work(u"other/b.txt"_s))}, &window,
        m_undo.get()));
    QVERIFY(finished.wait(Timeout));
    QVERIFY(resolver.asked.isEmpty());
    // Copies beside the first item; the item from another folder keeps its name.
    QCOMPARE(Test::entryNames(work()), (QStringList{u"a copy.txt"_s, u"a.txt"_s, u"b.txt"_s, u"f"_s,
                                                    u"f copy"_s, u"other"_s}));
    QCOMPARE(contents(work(u"f copy/inner"_s)), QByteArray("i"));
    QCOMPARE(m_undo->undoText(), u"Copy"_s);
    QVERIFY(!m_actions->duplicateItems({}, nullptr, m_undo.get()));
}

void ItemActionsTest::compressOneFolder()
{
    QVERIFY(Test::writeFile(work(u"Photos/one.jpg"_s), "1"));
    QVERIFY(Test::writeFile(work(u"Photos.zip"_s), "not mine"));
    QSignalSpy done(m_actions.get(), &ItemActions::itemsCompressed);
    m_actions->compressItems({url(work(u"Photos"_s))}, nullptr, true);
    QVERIFY(done.wait(Timeout));
    const auto outcome = done.first().first().value<CompressOutcome>();
    QVERIFY(!outcome.error);
    QCOMPARE(outcome.archive, url(work(u"Photos 2.zip"_s)));
    QCOMPARE(contents(work(u"Photos.zip"_s)), QByteArray("not mine"));
    // Nothing left behind under a temporary name.
    QCOMPARE(Test::entryNames(work()),
             (QStringList{u"Photos"_s, u"Photos 2.zip"_s, u"Photos.zip"_s}));
    const ProcessResult list =
        runProcess(u"/usr/bin/bsdtar"_s, {u"-tf"_s, work(u"Photos 2.zip"_s)});
    QCOMPARE(list.status, 0);
    QCOMPARE(list.standardOutput.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{u"Photos/"_s, u"Photos/one.jpg"_s}));
}

void ItemActionsTest::compressAcrossFolders()
{
    // The working folder holds a b.txt of its own, which must not stand in for the
    // selected one from the other folder.
    QVERIFY(Test::writeFile(work(u"here/a.txt"_s), "a"));
    QVERIFY(Test::writeFile(work(u"here/b.txt"_s), "wrong b"));
    QVERIFY(Test::writeFile(work(u"here/-dash"_s), "d"));
    QVERIFY(QFile::link(u"a.txt"_s, work(u"here/link"_s)));
    QVERIFY(Test::writeFile(work(u"there/b.txt"_s), "right b"));
    QSignalSpy done(m_actions.get(), &ItemActions::itemsCompressed);
    m_actions->compressItems({url(work(u"here/a.txt"_s)), url(work(u"there/b.txt"_s)),
                              url(work(u"here/-dash"_s)), url(work(u"here/link"_s))},
                             nullptr, true);
    QVERIFY(done.wait(Timeout));
    const auto outcome = done.first().first().value<CompressOutcome>();
    QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->message) : "");
    const QString archive = work(u"here/Archive.zip"_s);
    QCOMPARE(outcome.archive, url(archive));

    const ProcessResult list = runProcess(u"/usr/bin/bsdtar"_s, {u"-tvf"_s, archive});
    QCOMPARE(list.status, 0);
    QStringList entries;
    for (const QString &line : list.standardOutput.split(u'\n', Qt::SkipEmptyParts)) {
        const QString name = line.section(u' ', -1);
        entries.append(line.startsWith(u'l') ? line.section(u' ', -3) : name);
    }
    entries.sort();
    QCOMPARE(entries, (QStringList{u"-dash"_s, u"a.txt"_s, u"b.txt"_s, u"link -> a.txt"_s}));
    const ProcessResult b = runProcess(u"/usr/bin/bsdtar"_s, {u"-xOf"_s, archive, u"b.txt"_s});
    QCOMPARE(b.standardOutput, u"right b"_s);
    QCOMPARE(Test::entryNames(work(u"there"_s)), QStringList{u"b.txt"_s});
}

void ItemActionsTest::compressFailures()
{
    QVERIFY(Test::writeFile(work(u"a/x.txt"_s)));
    QVERIFY(Test::writeFile(work(u"b/x.txt"_s)));
    QSignalSpy done(m_actions.get(), &ItemActions::itemsCompressed);

    // Two items of one name: refused at once, nothing started.
    m_actions->compressItems({url(work(u"a/x.txt"_s)), url(work(u"b/x.txt"_s))}, nullptr, true);
    QCOMPARE(m_alerts->errors.size(), 1);
    QCOMPARE(m_actions->runningTaskCount(), 0);

    // An item that is gone fails the tool: a beep, no archive, no leftovers.
    m_actions->compressItems({url(work(u"a/x.txt"_s)), url(work(u"a/gone"_s))}, nullptr, true);
    QVERIFY(done.wait(Timeout));
    QCOMPARE(m_alerts->beeps, 1);
    QCOMPARE(m_alerts->errors.size(), 1);
    QVERIFY(!done.first().first().value<CompressOutcome>().archive);
    QCOMPARE(Test::entryNames(work(u"a"_s)), QStringList{u"x.txt"_s});
}

void ItemActionsTest::toggleTag()
{
    QVERIFY(Test::writeFile(work(u"one"_s)));
    QVERIFY(Test::writeFile(work(u"two"_s)));
    if (!Test::setTags(work(u"one"_s), "Red,Work"))
        QSKIP("This file system has no user extended attributes");
    const QList<QUrl> items{url(work(u"one"_s)), url(work(u"two"_s))};
    const auto tags = [](const QString &path) { return readFileItem(url(path))->tagNames; };

    Vorel::toggleTag(u"Work"_s, items);
    QCOMPARE(tags(work(u"one"_s)), (QStringList{u"Red"_s, u"Work"_s}));
    QCOMPARE(tags(work(u"two"_s)), QStringList{u"Work"_s});

    Vorel::toggleTag(u"Work"_s, items);
    QCOMPARE(tags(work(u"one"_s)), QStringList{u"Red"_s});
    QCOMPARE(tags(work(u"two"_s)), QStringList());

    // Case matters: "red" is another tag.
    QVERIFY(Vorel::toggleTag(u"red"_s, {items.first()}));
    QCOMPARE(tags(work(u"one"_s)), (QStringList{u"Red"_s, u"red"_s}));

    // A link cannot carry user attributes: the failure names it, the others still change.
    QVERIFY(QFile::link(work(u"two"_s), work(u"link"_s)));
    const auto tagged = Vorel::toggleTag(u"Blue"_s, {url(work(u"link"_s)), items.first()});
    QVERIFY(!tagged);
    QCOMPARE(tagged.error().message, u"The tags of “link” couldn’t be changed."_s);
    QCOMPARE(tags(work(u"one"_s)), (QStringList{u"Red"_s, u"red"_s, u"Blue"_s}));
}

void ItemActionsTest::undoActsOnlyOnWhatItMade_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("between");
    // Each action through the steps it offers; then with the item it made replaced by
    // another program before the first undo; then with a copy that replaced an item in
    // between, after which nothing before it may be undone.
    for (const QString &action :
         {u"copy"_s, u"move"_s, u"duplicate"_s, u"rename"_s, u"batch rename"_s, u"new folder"_s,
          u"new text file"_s, u"move to trash"_s}) {
        for (const QString &between : {u"nothing"_s, u"replaced"_s, u"irreversible copy"_s})
            QTest::newRow(qPrintable(action + u", "_s + between)) << action << between;
    }
}

void ItemActionsTest::undoActsOnlyOnWhatItMade()
{
    QFETCH(QString, action);
    QFETCH(QString, between);
    QVERIFY(Test::writeFile(work(u"a.txt"_s), "a"));
    QVERIFY(Test::writeFile(work(u"c.txt"_s), "c"));
    QVERIFY(QDir().mkpath(work(u"dest"_s)));
    QVERIFY(Test::writeFile(work(u"keep.txt"_s), "k"));
    QVERIFY(Test::writeFile(m_home->filePath(u"clash/keep.txt"_s), "newer k"));
    TransferQueue queue;
    queue.setErrorPresenter(
        [this](const Error &error, QObject *) { m_alerts->errors.append(error); });
    Test::ScriptedResolver replace = Test::ScriptedResolver::always(ConflictResolution::replace);
    Test::ScriptedResolver none;
    m_actions->setTransferQueue(&queue, questionOf(none));
    QObject window; // the queue registers undo for a window that asked
    const QStringList before = tree(work());

    // The action, and the item its undo would act on.
    QString made;
    bool isRedoable = true;
    if (action == u"copy" || action == u"move") {
        QVERIFY(transferIntoFolder({url(work(u"a.txt"_s))}, url(work(u"dest"_s)),
                                   action == u"copy" ? TransferKind::copy : TransferKind::move,
                                   queue, none, &window, m_undo.get()));
        made = work(u"dest/a.txt"_s);
    } else if (action == u"duplicate") {
        QVERIFY(m_actions->duplicateItems({url(work(u"a.txt"_s))}, &window, m_undo.get()));
        made = work(u"a copy.txt"_s);
    } else if (action == u"rename") {
        QVERIFY(renameOne(work(u"a.txt"_s), u"b.txt"_s));
        made = work(u"b.txt"_s);
    } else if (action == u"batch rename") {
        QCOMPARE(renameAndWait({{url(work(u"a.txt"_s)), url(work(u"b.txt"_s))},
                                {url(work(u"c.txt"_s)), url(work(u"d.txt"_s))}}),
                 std::optional(true));
        made = work(u"b.txt"_s);
    } else if (action == u"new folder" || action == u"new text file") {
        const auto item = newItem(action == u"new folder", work());
        QVERIFY(item);
        made = item->toLocalFile();
        isRedoable = false;
    } else {
        QSignalSpy trashed(m_actions.get(), &ItemActions::itemsTrashed);
        m_actions->moveToTrash({url(work(u"a.txt"_s))}, nullptr, m_undo.get(), true);
        QVERIFY(trashed.wait(Timeout));
        made = trashFiles() + u"/a.txt"_s;
        isRedoable = false;
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_undo->count(), 1, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(made), Timeout);
    const QStringList after = tree(work());
    QVERIFY(m_alerts->errors.isEmpty());

    if (between == u"irreversible copy") {
        // Replaces keep.txt: the older action may now name items that are gone.
        QSignalSpy finished(&queue, &TransferQueue::jobFinished);
        QVERIFY(transferIntoFolder({url(m_home->filePath(u"clash/keep.txt"_s))}, url(work()),
                                   TransferKind::copy, queue, replace, &window, m_undo.get()));
        QVERIFY(finished.wait(Timeout));
        QVERIFY(finished.first().at(1).value<TransferResult>().irreversible);
        QCOMPARE(m_undo->count(), 0);
        QVERIFY(!m_undo->canUndo());
        QVERIFY(!m_undo->canRedo());
        return;
    }
    if (between == u"replaced") {
        if (action == u"move to trash") {
            // Emptying the Trash erases the item: the undo says so, not "still in the Trash".
            QVERIFY(QFile::remove(made));
            QVERIFY(QFile::remove(Trash::homeTrashPath() + u"/info/a.txt.trashinfo"_s));
            m_undo->undo();
            QTRY_COMPARE_WITH_TIMEOUT(m_alerts->errors.size(), 1, Timeout);
            QCOMPARE(m_alerts->errors.first().message,
                     u"“a.txt” couldn’t be put back: it was erased when the Trash was emptied."_s);
            QCOMPARE(tree(work()), after);
            return;
        }
        QVERIFY(replaceWithAnother(made));
        const QStringList replaced = tree(work());
        m_undo->undo();
        QTRY_COMPARE_WITH_TIMEOUT(m_alerts->errors.size(), 1, Timeout);
        const QString name = QFileInfo(made).fileName();
        const QString verb = action == u"copy" || action == u"duplicate" ? u"copied"_s
                             : action == u"move"                         ? u"moved"_s
                             : action.startsWith(u"new")                 ? u"made"_s
                                                                         : u"renamed"_s;
        QCOMPARE(
            m_alerts->errors.first().message,
            u"“%1” was changed since it was %2, so it was left where it is."_s.arg(name, verb));
        QCOMPARE(contents(made), QByteArray("other")); // left where it is
        if (action == u"batch rename") {
            // The rest of the batch went back, and only it is redone.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work(u"c.txt"_s)), Timeout);
            QVERIFY(!QFileInfo::exists(work(u"d.txt"_s)));
            m_undo->redo();
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work(u"d.txt"_s)), Timeout);
            QCOMPARE(contents(made), QByteArray("other"));
        } else {
            QCOMPARE(tree(work()), replaced);
        }
        return;
    }

    if (!isRedoable) {
        // A later action on top: renaming the new item, whose redo would act on an item
        // that is gone once the action below it is undone; or renaming another item,
        // whose redo stays offered after every step was undone.
        const bool isRelated = action != u"move to trash";
        const QString renamed = isRelated ? made : work(u"c.txt"_s);
        QVERIFY(renameOne(renamed, u"memo.txt"_s));
        QSignalSpy redoable(m_undo.get(), &QUndoStack::canRedoChanged);
        m_undo->undo();
        QTRY_COMPARE_WITH_TIMEOUT(tree(work()), after, Timeout);
        QVERIFY(m_undo->canRedo());
        m_undo->undo();
        QTRY_COMPARE_WITH_TIMEOUT(tree(work()), before, Timeout);
        QVERIFY(m_alerts->errors.isEmpty());
        if (isRelated) {
            // The marker drops the redo above and leaves no entry, and says so: a Redo
            // command enabled from the stack's signals goes off.
            QTRY_VERIFY(!m_undo->canRedo());
            QCOMPARE(m_undo->count(), 0);
            QVERIFY(!redoable.isEmpty());
            QCOMPARE(redoable.last().first().toBool(), false);
            return;
        }
        QCoreApplication::processEvents(); // the marker, had it come, was queued
        QVERIFY(m_undo->canRedo());
        QCOMPARE(m_undo->redoText(), u"Rename"_s);
        m_undo->redo();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work(u"memo.txt"_s)), Timeout);
        QVERIFY(!QFileInfo::exists(work(u"c.txt"_s)));
        QCOMPARE(tree(work()).contains(u"memo.txt=c"_s), true);
        QVERIFY(m_alerts->errors.isEmpty());
        return;
    }
    for (int round = 0; round < 2; ++round) {
        m_undo->undo();
        QTRY_COMPARE_WITH_TIMEOUT(tree(work()), before, Timeout);
        m_undo->redo();
        QTRY_COMPARE_WITH_TIMEOUT(tree(work()), after, Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(queue.jobs().size(), 0, Timeout);
    }
    QVERIFY(m_alerts->errors.isEmpty());
}

void ItemActionsTest::deleteImmediatelyClearsUndo()
{
    // A rename, then a deletion: an undo of the rename could now act on whatever comes to
    // stand where the deleted item was, so nothing before the deletion stays undoable.
    QVERIFY(Test::writeFile(work(u"a.txt"_s), "a"));
    QVERIFY(Test::writeFile(work(u"gone.txt"_s), "g"));
    QVERIFY(renameOne(work(u"a.txt"_s), u"b.txt"_s));
    QVERIFY(m_undo->canUndo());
    QSignalSpy deleted(m_actions.get(), &ItemActions::itemsDeleted);
    m_actions->confirmDeleteImmediately({url(work(u"gone.txt"_s))}, nullptr, true, m_undo.get());
    QVERIFY(deleted.wait(Timeout));
    QVERIFY(!QFileInfo::exists(work(u"gone.txt"_s)));
    QCOMPARE(m_undo->count(), 0);
    // Answered Cancel: nothing deleted, the history stays.
    QVERIFY(renameOne(work(u"b.txt"_s), u"c.txt"_s));
    m_alerts->answer = false;
    m_actions->confirmDeleteImmediately({url(work(u"c.txt"_s))}, nullptr, true, m_undo.get());
    QCOMPARE(m_undo->count(), 1);
}

void ItemActionsTest::compressIsUndoable()
{
    // The archive made goes to the Trash on Undo; one changed since is left alone.
    QVERIFY(Test::writeFile(work(u"a.txt"_s), "a"));
    QSignalSpy compressed(m_actions.get(), &ItemActions::itemsCompressed);
    for (const bool changed : {false, true}) {
        m_actions->compressItems({url(work(u"a.txt"_s))}, nullptr, true, m_undo.get());
        QVERIFY(compressed.wait(Timeout));
        QVERIFY(QFileInfo::exists(work(u"a.txt.zip"_s)));
        QCOMPARE(m_undo->count(), 1);
        QCOMPARE(m_undo->undoText(), u"Compress"_s);
        if (changed)
            QVERIFY(Test::writeFile(work(u"a.txt.zip"_s), "not the archive made"));
        m_undo->undo();
        if (changed) {
            QTRY_COMPARE_WITH_TIMEOUT(m_alerts->errors.size(), 1, Timeout);
            QCOMPARE(m_alerts->errors.first().message,
                     u"“a.txt.zip” was changed since it was made, so it was left where it is."_s);
            QVERIFY(QFileInfo::exists(work(u"a.txt.zip"_s)));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(work(u"a.txt.zip"_s)), Timeout);
            QVERIFY(QFileInfo::exists(trashFiles() + u"/a.txt.zip"_s));
            QVERIFY(m_alerts->errors.isEmpty());
        }
        QTRY_COMPARE(m_undo->count(), 0);
        QVERIFY(!m_undo->canRedo());
    }
}

void ItemActionsTest::undoTellsARemadeItemApart_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("rename") << u"rename"_s;
    QTest::newRow("batch rename") << u"batch rename"_s;
    QTest::newRow("move") << u"move"_s;
}

// The item an action left was deleted and another made under its name, which got the
// same inode number: the undo leaves the newcomer alone and says so.
void ItemActionsTest::undoTellsARemadeItemApart()
{
    QFETCH(QString, action);
    QVERIFY(Test::writeFile(work(u"a.txt"_s), "a"));
    QVERIFY(QDir().mkpath(work(u"dest"_s)));
    TransferQueue queue;
    queue.setErrorPresenter(
        [this](const Error &error, QObject *) { m_alerts->errors.append(error); });
    Test::ScriptedResolver none;
    QObject window; // the queue registers undo for a window that asked
    QString made;
    if (action == u"rename") {
        QVERIFY(renameOne(work(u"a.txt"_s), u"b.txt"_s));
        made = work(u"b.txt"_s);
    } else if (action == u"batch rename") {
        QCOMPARE(renameAndWait({{url(work(u"a.txt"_s)), url(work(u"b.txt"_s))}}),
                 std::optional(true));
        made = work(u"b.txt"_s);
    } else {
        QVERIFY(transferIntoFolder({url(work(u"a.txt"_s))}, url(work(u"dest"_s)),
                                   TransferKind::move, queue, none, &window, m_undo.get()));
        made = work(u"dest/a.txt"_s);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_undo->count(), 1, Timeout);
    QVERIFY(QFileInfo::exists(made));
    if (!remakeWithSameInode(made))
        QSKIP("the file system gave the freed inode number to none of the new files");

    m_undo->undo();
    QTRY_COMPARE_WITH_TIMEOUT(m_alerts->errors.size(), 1, Timeout);
    const QString verb = action == u"move" ? u"moved"_s : u"renamed"_s;
    QCOMPARE(m_alerts->errors.first().message,
             u"“%1” was changed since it was %2, so it was left where it is."_s.arg(
                 QFileInfo(made).fileName(), verb));
    QVERIFY(QFileInfo::exists(made));
    QVERIFY(!QFileInfo::exists(work(u"a.txt"_s)));
}

void ItemActionsTest::undoAndRedoShowInLiveResults_data()
{
    QTest::addColumn<QString>("action");
    // The step that brings the match into a folder where no result shows, so that no
    // watch looks at it: "undo" takes back an action that took the match away, "redo"
    // repeats one that made it.
    QTest::addColumn<QString>("step");
    QTest::newRow("rename, undo") << u"rename"_s << u"undo"_s;
    QTest::newRow("rename, redo") << u"rename"_s << u"redo"_s;
    QTest::newRow("batch rename, undo") << u"batch rename"_s << u"undo"_s;
    QTest::newRow("batch rename, redo") << u"batch rename"_s << u"redo"_s;
    QTest::newRow("move to trash, undo") << u"move to trash"_s << u"undo"_s;
    QTest::newRow("move, undo") << u"move"_s << u"undo"_s;
    QTest::newRow("move, redo") << u"move"_s << u"redo"_s;
    QTest::newRow("copy, redo") << u"copy"_s << u"redo"_s;
}

// An undo or redo says what it moved, as the action did: a live search shows the item
// under its name again at once, also in a folder no watch covers, with no gathering.
void ItemActionsTest::undoAndRedoShowInLiveResults()
{
    QFETCH(QString, action);
    QFETCH(QString, step);
    const bool undoShows = step == u"undo";
    const QString scope = work(u"scope"_s);
    const QString outside = work(u"outside"_s);
    QVERIFY(Test::writeFile(scope + u"/seen/report-seen.txt"_s));
    QVERIFY(Test::writeFile(scope + u"/a/other.txt"_s));
    QVERIFY(QDir().mkpath(scope + u"/b"_s));
    const QString match = scope + u"/a/report.txt"_s;
    const QString plain = scope + u"/a/plain.txt"_s;
    const QString far = outside + u"/report.txt"_s;
    const bool isTransfer = action == u"move" || action == u"copy";
    QVERIFY(Test::writeFile(!undoShows ? (isTransfer ? far : plain) : match));
    TransferQueue queue;
    Test::ScriptedResolver none;
    m_actions->setTransferQueue(&queue, questionOf(none));
    QObject window; // the queue registers undo for a window that asked

    QList<QList<QUrl>> reports;
    MetadataQuery live(MetadataPredicate::nameOrContent(u"report"_s), url(scope), false,
                       [&reports](const QList<QUrl> &urls, bool) { reports.append(urls); });
    live.setRegatherFloor(std::chrono::hours(1));
    const auto shown = [&reports, &scope] {
        QStringList paths;
        if (!reports.isEmpty()) {
            for (const QUrl &found : reports.last())
                paths.append(QDir(scope).relativeFilePath(found.toLocalFile()));
        }
        paths.sort();
        return paths;
    };
    // Once a new probe in "seen" shows, its watch holds and the gathering that setting up
    // a watch asks for is over: from there on only the telling can show an item in a
    // folder without results.
    int probes = 0;
    const auto settle = [&] {
        const QString name = u"seen/report-probe-%1.txt"_s.arg(++probes);
        if (!Test::writeFile(scope + u'/' + name))
            return false;
        return QTest::qWaitFor([&] { return shown().contains(name); }, Timeout);
    };
    const auto with = [&probes](QStringList paths) {
        paths.append(u"seen/report-seen.txt"_s);
        for (int probe = 1; probe <= probes; ++probe)
            paths.append(u"seen/report-probe-%1.txt"_s.arg(probe));
        paths.sort();
        return paths;
    };
    live.start();
    const QStringList matchShown{u"a/report.txt"_s};
    QTRY_COMPARE_WITH_TIMEOUT(shown(), with(undoShows ? matchShown : QStringList()), Timeout);
    QVERIFY(settle());

    // The action: away from "a" for an undo to bring back, into "a" for a redo to repeat.
    QStringList afterAction = undoShows ? QStringList() : matchShown;
    if (action == u"rename") {
        QVERIFY(renameOne(undoShows ? match : plain, undoShows ? u"plain.txt"_s : u"report.txt"_s));
    } else if (action == u"batch rename") {
        const RenamePair renamed =
            undoShows ? RenamePair{url(match), url(plain)} : RenamePair{url(plain), url(match)};
        QCOMPARE(renameAndWait(
                     {renamed, {url(scope + u"/a/other.txt"_s), url(scope + u"/a/other-2.txt"_s)}}),
                 std::optional(true));
    } else if (action == u"move to trash") {
        QSignalSpy trashed(m_actions.get(), &ItemActions::itemsTrashed);
        m_actions->moveToTrash({url(match)}, nullptr, m_undo.get(), true);
        QVERIFY(trashed.wait(Timeout));
    } else {
        QSignalSpy finished(&queue, &TransferQueue::jobFinished);
        QVERIFY(transferIntoFolder({url(undoShows ? match : far)},
                                   url(scope + (undoShows ? u"/b"_s : u"/a"_s)),
                                   action == u"copy" ? TransferKind::copy : TransferKind::move,
                                   queue, none, &window, m_undo.get()));
        QVERIFY(finished.wait(Timeout));
        if (undoShows)
            afterAction = QStringList{u"b/report.txt"_s};
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_undo->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(shown(), with(afterAction), Timeout);
    if (!undoShows) {
        m_undo->undo();
        QTRY_COMPARE_WITH_TIMEOUT(shown(), with({}), Timeout);
    }
    QVERIFY(settle());
    QVERIFY(m_alerts->errors.isEmpty());

    if (undoShows)
        m_undo->undo();
    else
        m_undo->redo();
    QTRY_COMPARE_WITH_TIMEOUT(shown(), with(matchShown), Timeout);
    QVERIFY(QFileInfo::exists(match));
    QVERIFY(m_alerts->errors.isEmpty());
}

} // namespace Vorel

QTEST_MAIN(Vorel::ItemActionsTest)
#include "ItemActionsTest.moc"
