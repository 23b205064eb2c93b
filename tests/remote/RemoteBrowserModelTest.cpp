/*
 * Each test builds a RemoteBrowserModel on a shared ScriptedRemoteSession, calls the model, and
 * then checks both what the session was asked and what the model shows. Requests are recorded in
 * order and addressed by index, so a test can answer or fail them late and in any order, unless a
 * list or download handler replies by itself. Results come back through the event loop, which is
 * why checks on them wait, while checks made straight after a call pin down what the model does at
 * once. Home, settings and session are fresh for each run, so request indexes start at 0.
 */
#include "remote/RemoteBrowserModel.h"

#include "model/Settings.h"
#include "platform/LocalPath.h"
#include "support/IsolatedHome.h"
#include "support/ScriptedRemoteSession.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QSemaphore>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Test::ScriptedRemoteSession;

namespace {

// Avoids a double slash at the root: "/" and "a" give "/a", while "/srv" and "a" give "/srv/a".
// The name goes in unchecked, so tests can build entries called ".." or "../../escape" as a
// hostile or broken listing would hold them.
RemoteEntry entry(const QString &folder, const QString &name, bool isFolder = false)
{
    RemoteEntry e;
    e.name = name;
    e.path = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    e.isFolder = isFolder;
    return e;
}

// Keeps the order of the entries, so comparing its result checks the sorting as well as the
// contents.
QStringList namesOf(const QList<RemoteEntry> &entries)
{
    QStringList names;
    for (const RemoteEntry &e : entries)
        names.append(e.name);
    return names;
}

QStringList folderContents(const QString &path)
{
    // Hidden and system entries are included, so a staging folder left behind shows up and fails
    // the comparison.
    QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // This order goes by character code: capitals come before small letters and a space before a
    // dot. "Notes 3.txt" therefore precedes "Notes.txt", and both precede "notes 2.txt". Expected
    // lists have to be written in that order.
    names.sort();
    return names;
}

// Writes each entry the way a session does: directly inside the folder, under its name.
RemoteResult<void> writeEntries(const QList<RemoteEntry> &entries, const QUrl &folder)
{
    // Stops at the first file that cannot be written and leaves the earlier ones in place. The
    // text "remote " plus the name lets a test tell a downloaded file from a local one, even after
    // it has been renamed.
    for (const RemoteEntry &e : entries) {
        const QString path = QString::fromUtf8(localPathBytes(folder)) + u'/' + e.name;
        if (e.isFolder) {
            // The subfolder gives a downloaded folder some content, so a test can see that the
            // folder arrived whole.
            QDir().mkpath(path + u"/inside"_s);
        } else if (!Test::writeFile(path, ("remote " + e.name).toUtf8())) {
            return RemoteUnexpected(RemoteError::failed(u"cannot write"_s));
        }
    }
    return {};
}

} // namespace

// The remote browser's model against a scripted session: navigation and its history,
// listings that arrive late or out of order, the hidden setting, sorting, busy texts,
// failures, name rules, downloads into real folders and the upload clash prompts.
class RemoteBrowserModelTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs init() before and cleanup() after each test function, and again for each row of
    // a function that has a _data() partner. Nothing carries over from one row to the next.
    void init();
    void cleanup();

    void navigationAndHistory();
    void staleListingsAreDropped();
    void hiddenSettingAndOrder();
    void busyTextsAndFailures();
    void invalidNamesSendNothing_data();
    void invalidNamesSendNothing();
    void renameOntoListedNameIsRefused();
    void downloadGivesFreeNamesAndReveals();
    void downloadEndingAfterTheWindowClosedReveals();
    void failedDownloadsLeaveNoStagingFolder_data();
    void failedDownloadsLeaveNoStagingFolder();
    void openFileDownloadsIntoDownloadsFolder();
    void uploadClashPrompts_data();
    void uploadClashPrompts();
    void unansweredRequestDoesNotKeepTheModel();
    void transferFailuresNameTheItem_data();
    void transferFailuresNameTheItem();
    void lostConnectionKeepsPathAndListingInStep();

private:
    // A model at `path` whose first listing has been answered with `listing`.
    std::shared_ptr<RemoteBrowserModel> listedModel(const QString &path,
                                                    const QList<RemoteEntry> &listing);

    std::unique_ptr<Test::IsolatedHome> m_home;
    // Models receive this as a plain pointer and read it again for later listings, so it has to
    // outlive each model made in a test.
    std::unique_ptr<Settings> m_settings;
    std::shared_ptr<ScriptedRemoteSession> m_session;
};

void RemoteBrowserModelTest::init()
{
    // The isolated home has to be in place before the settings are created, so that they are not
    // made against the real one.
    m_home = std::make_unique<Test::IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_session = std::make_shared<ScriptedRemoteSession>();
}

void RemoteBrowserModelTest::cleanup()
{
    // Torn down in the reverse order of init(), so the settings go while the home they were made
    // in still exists.
    m_session.reset();
    m_settings.reset();
    m_home.reset();
}

std::shared_ptr<RemoteBrowserModel>
RemoteBrowserModelTest::listedModel(const QString &path, const QList<RemoteEntry> &listing)
{
    auto model = RemoteBrowserModel::create(m_session, path, m_settings.get());
    // The count before the call is the index the next request will get. Taking it first keeps this
    // right even if the session has already been asked something.
    const int index = m_session->requestCount();
    model->listCurrentFolder();
    m_session->answerListing(index, listing);
    // QVERIFY returns without a value, so it cannot be used in a function that returns one. A
    // timeout is reported as a null model instead, and callers check for that before going on.
    if (!QTest::qWaitFor([&] { return !model->busyMessage(); }, 10000))
        return nullptr;
    return model;
}

void RemoteBrowserModelTest::navigationAndHistory()
{
    // With this handler each listing is answered as an empty folder, so the test need not answer
    // requests by index.
    m_session->listHandler = [](const QString &) { return QList<RemoteEntry>(); };
    auto model = RemoteBrowserModel::create(m_session, u"/"_s, m_settings.get());
    QCOMPARE(m_session->requestCount(), 0); // creating a model lists nothing

    model->goBack(); // nothing to go back to
    QCOMPARE(m_session->requestCount(), 0);

    model->goUp(); // at the root: the root again, no history
    QCOMPARE(model->path(), u"/"_s);
    QVERIFY(model->history().isEmpty());
    QCOMPARE(m_session->count(u"list"_s), 1);

    // History holds the folders left behind, oldest first. Going from "/" to "/a" records "/", the
    // repeated "/a" records nothing, and "/a/b" records "/a".
    model->goTo(u"/a"_s, true);
    model->goTo(u"/a"_s, true); // the same folder: listed again, not recorded
    model->goTo(u"/a/b"_s, true);
    QCOMPARE(model->history(), (QStringList{u"/"_s, u"/a"_s}));
    // One listing comes from goUp() at the root and three from goTo(), the repeated folder
    // included.
    QCOMPARE(m_session->count(u"list"_s), 4);

    // The selection names an item of the folder about to be left, so it must not survive the move
    // to the parent.
    model->setSelection({u"/a/b/x"_s});
    model->goUp();
    QCOMPARE(model->path(), u"/a"_s);
    QVERIFY(model->selection().isEmpty());
    // Going up is a step forward in the history: "/a/b" is added to it rather than "/a" being
    // taken off.
    QCOMPARE(model->history(), (QStringList{u"/"_s, u"/a"_s, u"/a/b"_s}));

    // Each step back takes the last folder off the history and does not record the one being left.
    // Three steps lead through "/a/b" and "/a" to "/" and leave the history empty.
    model->goBack();
    QCOMPARE(model->path(), u"/a/b"_s);
    model->goBack();
    model->goBack();
    QCOMPARE(model->path(), u"/"_s);
    QVERIFY(model->history().isEmpty());
    QCOMPARE(m_session->requests().last().path, u"/"_s);
    QTRY_VERIFY(!model->busyMessage());
}

void RemoteBrowserModelTest::staleListingsAreDropped()
{
    // No list handler is set here, so each request stays open until the test answers it by index.
    // That is what allows answers in the wrong order.
    auto model = RemoteBrowserModel::create(m_session, u"/"_s, m_settings.get());
    model->goTo(u"/A"_s, true); // request 0
    model->goTo(u"/B"_s, true); // request 1
    // The listing of the folder left is cancelled, and that is no failure.
    QVERIFY(m_session->isCancelled(0));
    QVERIFY(!m_session->isCancelled(1));
    m_session->answerListing(1, {entry(u"/B"_s, u"b"_s)});
    QTRY_COMPARE(namesOf(model->entries()), QStringList{u"b"_s});
    // The answer for "/A" comes after "/B" is already shown. It must change neither the entries
    // nor the failure, or the user would see the items of one folder under the path of another.
    m_session->answerListing(0, {entry(u"/A"_s, u"a"_s)});
    QTRY_VERIFY(!model->busyMessage());
    QCOMPARE(namesOf(model->entries()), QStringList{u"b"_s});
    QVERIFY(!model->failure());

    // Two listings of the folder shown, answered newest first: the older one (from
    // before a delete, say) must not bring back what is gone.
    model->listCurrentFolder(); // request 2
    model->listCurrentFolder(); // request 3
    QVERIFY(m_session->isCancelled(2));
    m_session->answerListing(3, {entry(u"/B"_s, u"new"_s)});
    QTRY_COMPARE(namesOf(model->entries()), QStringList{u"new"_s});
    m_session->answerListing(2, {entry(u"/B"_s, u"deleted"_s), entry(u"/B"_s, u"new"_s)});
    QTRY_VERIFY(!model->busyMessage());
    QCOMPARE(namesOf(model->entries()), QStringList{u"new"_s});

    // A window closed while its folder loads lets the listing go.
    model->listCurrentFolder(); // request 4
    QVERIFY(!m_session->isCancelled(4));
    // This drops the last reference to the model. The cancellation is checked without waiting, so
    // it has to happen while the model is being destroyed.
    model.reset();
    QVERIFY(m_session->isCancelled(4));
}

void RemoteBrowserModelTest::hiddenSettingAndOrder()
{
    const QList<RemoteEntry> listing{
        entry(u"/"_s, u"file10"_s),       entry(u"/"_s, u".profile"_s), entry(u"/"_s, u"a"_s),
        entry(u"/"_s, u"b"_s, true),      entry(u"/"_s, u"file2"_s),    entry(u"/"_s, u"File3"_s),
        entry(u"/"_s, u".config"_s, true)};
    m_session->listHandler = [&](const QString &) { return listing; };
    auto model = RemoteBrowserModel::create(m_session, u"/"_s, m_settings.get());
    model->listCurrentFolder();
    QTRY_VERIFY(!model->busyMessage());
    // Folders come first, then files, with case ignored and digits compared as numbers: "file2",
    // "File3", "file10". Plain character order would put "File3" first and "file10" ahead of
    // "file2".
    QCOMPARE(namesOf(model->entries()),
             (QStringList{u"b"_s, u"a"_s, u"file2"_s, u"File3"_s, u"file10"_s}));
    // Hidden names still count as the folder's names.
    QVERIFY(model->listedNames().contains(u".profile"_s));

    // The setting is read for each listing, not when the model was made.
    m_settings->setShowHiddenFiles(true);
    // Changing the setting does not touch the entries already shown: five of the seven stay
    // visible until the next listing.
    QCOMPARE(model->entries().size(), 5);
    model->listCurrentFolder();
    // Hidden items are sorted in with the others, not gathered in one group: ".config" leads the
    // folders and ".profile" leads the files.
    QTRY_COMPARE(namesOf(model->entries()),
                 (QStringList{u".config"_s, u"b"_s, u".profile"_s, u"a"_s, u"file2"_s, u"File3"_s,
                              u"file10"_s}));
}

void RemoteBrowserModelTest::busyTextsAndFailures()
{
    auto model = listedModel(u"/srv"_s, {entry(u"/srv"_s, u"old.txt"_s)});
    QVERIFY(model);

    // Neither request is answered yet, so both are running when the rename starts. The busy text
    // is then that of the one started last.
    model->makeFolder(u"Photos"_s);
    QCOMPARE(model->busyMessage(), std::optional(u"Creating \u201CPhotos\u201D\u2026"_s));
    QCOMPARE(m_session->requests().last().path, u"/srv/Photos"_s);
    model->rename(entry(u"/srv"_s, u"old.txt"_s), u"new.txt"_s);
    QCOMPARE(model->busyMessage(), std::optional(u"Renaming\u2026"_s));
    QCOMPARE(m_session->requests().last().to, u"/srv/new.txt"_s);
    // The first listing has index 0, the new folder 1 and the rename 2. That makes renameIndex - 1
    // the request for the folder.
    const int renameIndex = m_session->requestCount() - 1;

    // Two requests run: the one that ends takes its own busy text away, and the other's
    // shows while it runs. A failure is kept as the session gave it, and nothing is
    // listed after it.
    m_session->fail(renameIndex, RemoteError::wrongPassword());
    QTRY_VERIFY(model->failure());
    QCOMPARE(model->busyMessage(), std::optional(u"Creating \u201CPhotos\u201D\u2026"_s));
    QCOMPARE(model->failure(), std::optional(RemoteError::wrongPassword()));
    // The one listing counted is the one listedModel() made.
    QCOMPARE(m_session->count(u"list"_s), 1);

    // A successful change lists the folder shown at that moment.
    m_session->answer(renameIndex - 1);
    QTRY_COMPARE(m_session->count(u"list"_s), 2);
    QCOMPARE(m_session->requests().last().path, u"/srv"_s);
    QCOMPARE(model->busyMessage(), std::optional(u"Loading\u2026"_s));
    // The old failure has to go first. Otherwise the wait for a failure after the download below
    // would end at once on the wrong password.
    model->clearFailure();
    QVERIFY(!model->failure());

    // A local failure (the staging folder cannot be made: the destination is a file)
    // arrives as `failed` with its sentence.
    QTemporaryDir dir;
    QVERIFY(Test::writeFile(dir.filePath(u"file"_s), "x"));
    model->download({entry(u"/srv"_s, u"a"_s), entry(u"/srv"_s, u"b"_s)},
                    QUrl::fromLocalFile(dir.filePath(u"file"_s)), false);
    // Several items are given as a number. A single one is named, as the test for opening a file
    // shows.
    QCOMPARE(model->busyMessage(), std::optional(u"Downloading 2 items\u2026"_s));
    QTRY_VERIFY(model->failure());
    QCOMPARE(model->failure()->kind(), RemoteError::Case::Failed);
    QVERIFY(!model->failure()->payload().isEmpty());
    // The staging folder is made before the session is asked, so when that fails no download
    // request goes out.
    QCOMPARE(m_session->count(u"download"_s), 0);
}

void RemoteBrowserModelTest::invalidNamesSendNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << u"."_s;
    QTest::newRow("dot dot") << u".."_s;
    QTest::newRow("slash") << u"a/b"_s;
    QTest::newRow("NUL") << u"a"_s + QChar(u'\0') + u"b"_s;
    QTest::newRow("line break") << u"a\nb"_s;
    // This name is refused only because the entry already has it. The test therefore leaves
    // makeFolder() out for this row.
    QTest::newRow("unchanged (rename only)") << u"same"_s;
}

void RemoteBrowserModelTest::invalidNamesSendNothing()
{
    QFETCH(QString, name);
    auto model = listedModel(u"/"_s, {entry(u"/"_s, u"same"_s)});
    QVERIFY(model);
    // Counted after the first listing, so a later difference can only come from the calls under
    // test.
    const int before = m_session->requestCount();
    model->rename(entry(u"/"_s, u"same"_s), name);
    if (name != u"same"_s)
        model->makeFolder(name);
    // These names are refused silently, with no request, busy text or failure. A clash with a name
    // already on the server is different: it sets a failure, as the next test checks.
    QCOMPARE(m_session->requestCount(), before);
    QVERIFY(!model->busyMessage());
    QVERIFY(!model->failure());
}

void RemoteBrowserModelTest::renameOntoListedNameIsRefused()
{
    // The hidden file is not shown, but renaming onto it would destroy it.
    auto model = listedModel(u"/"_s, {entry(u"/"_s, u"notes"_s), entry(u"/"_s, u".notes"_s)});
    QVERIFY(model);
    QCOMPARE(model->entries().size(), 1);
    const int before = m_session->requestCount();
    // entries() holds only "notes" here, so a check against the visible items would miss the
    // clash. It has to go by all the names listed.
    model->rename(entry(u"/"_s, u"notes"_s), u".notes"_s);
    QCOMPARE(m_session->requestCount(), before);
    QVERIFY(!model->busyMessage());
    QVERIFY(model->failure());
    // The expected text is passed through errorText() too, so the comparison covers the sentence
    // and not how an error is turned into text.
    QCOMPARE(model->failure()->errorText(),
             RemoteError::failed(u"\u201C.notes\u201D is already on the server."_s).errorText());
}

void RemoteBrowserModelTest::downloadGivesFreeNamesAndReveals()
{
    QTemporaryDir destination;
    QVERIFY(Test::writeFile(destination.filePath(u"notes.txt"_s), "mine"));
    QVERIFY(Test::writeFile(destination.filePath(u"Notes.txt"_s), "mine too"));
    m_session->downloadHandler = writeEntries;
    auto model = RemoteBrowserModel::create(m_session, u"/"_s, m_settings.get());
    QList<std::pair<QUrl, QList<QUrl>>> reveals;
    model->setReveal([&](const QUrl &folder, const QList<QUrl> &items) {
        reveals.append({folder, items});
    });

    // "notes.txt" is taken, so the first item becomes "notes 2.txt". "Notes.txt" is taken as well,
    // and "Notes 2.txt" differs from the name just given only by case, so the second becomes
    // "Notes 3.txt". "Album" is free and keeps its name.
    model->download({entry(u"/"_s, u"notes.txt"_s), entry(u"/"_s, u"Notes.txt"_s),
                     entry(u"/"_s, u"Album"_s, true)},
                    QUrl::fromLocalFile(destination.path()), true);
    QTRY_COMPARE(reveals.size(), 1);
    QVERIFY(!model->failure());
    // Each chosen name counts as taken for the next, so the two get different names.
    QCOMPARE(folderContents(destination.path()),
             (QStringList{u"Album"_s, u"Notes 3.txt"_s, u"Notes.txt"_s, u"notes 2.txt"_s,
                          u"notes.txt"_s}));
    // The user's own file must keep its content, and the file beside it must hold what the session
    // wrote for "notes.txt", not for "Notes.txt".
    QCOMPARE(Test::readFile(destination.filePath(u"notes.txt"_s)), QByteArray("mine"));
    QCOMPARE(Test::readFile(destination.filePath(u"notes 2.txt"_s)),
             QByteArray("remote notes.txt"));
    QVERIFY(QFileInfo::exists(destination.filePath(u"Album/inside"_s)));
    QCOMPARE(reveals.first().first, QUrl::fromLocalFile(destination.path()));
    // Every item downloaded is selected, under the name it was given.
    QCOMPARE(reveals.first().second,
             (QList<QUrl>{QUrl::fromLocalFile(destination.filePath(u"notes 2.txt"_s)),
                          QUrl::fromLocalFile(destination.filePath(u"Notes 3.txt"_s)),
                          QUrl::fromLocalFile(destination.filePath(u"Album"_s))}));
    // The session wrote into a hidden staging folder inside the destination.
    const QString staging =
        QString::fromUtf8(localPathBytes(m_session->requests().first().destination));
    // The model was created without a listing, so the download is the session's first request and
    // its destination is the staging folder.
    QCOMPARE(QFileInfo(staging).path(), destination.path());
    QVERIFY(QFileInfo(staging).fileName().startsWith(u".vorel-download-"_s));
    // The prefix is 16 characters long, which leaves 36 for the part that follows it.
    QCOMPARE(QFileInfo(staging).fileName().size(), 16 + 36);
}

// The window closes (and its model goes) while the files still come: they are shown in
// a browser window all the same, selected.
void RemoteBrowserModelTest::downloadEndingAfterTheWindowClosedReveals()
{
    QTemporaryDir destination;
    // The semaphore starts at zero, so the handler blocks until the test releases it. The test
    // thread does the releasing, so the handler has to be running on another one. Shared ownership
    // keeps the semaphore alive for as long as the handler needs it.
    auto gate = std::make_shared<QSemaphore>();
    m_session->downloadHandler = [gate](const QList<RemoteEntry> &entries, const QUrl &folder) {
        // The time limit ends the wait with a failure if the test stops before it opens the gate,
        // so the handler's thread is not blocked for good.
        if (!gate->tryAcquire(1, 20000))
            return RemoteResult<void>(RemoteUnexpected(RemoteError::failed(u"timed out"_s)));
        return writeEntries(entries, folder);
    };
    auto model = RemoteBrowserModel::create(m_session, u"/"_s, m_settings.get());
    std::weak_ptr<RemoteBrowserModel> modelLeft = model;
    QList<std::pair<QUrl, QList<QUrl>>> reveals;
    model->setReveal([&](const QUrl &folder, const QList<QUrl> &items) {
        reveals.append({folder, items});
    });
    model->download({entry(u"/"_s, u"a.txt"_s), entry(u"/"_s, u"b.txt"_s)},
                    QUrl::fromLocalFile(destination.path()), true);
    // Waiting for the request makes sure the model goes away in the middle of a download and not
    // before it has begun.
    QTRY_COMPARE(m_session->count(u"download"_s), 1);
    model.reset();
    // Checked without waiting: the running download must not hold a strong reference to the model,
    // yet it still has to finish the move and call the reveal function.
    QVERIFY(modelLeft.expired());
    gate->release();
    QTRY_COMPARE(reveals.size(), 1);
    QCOMPARE(reveals.first().first, QUrl::fromLocalFile(destination.path()));
    QCOMPARE(reveals.first().second,
             (QList<QUrl>{QUrl::fromLocalFile(destination.filePath(u"a.txt"_s)),
                          QUrl::fromLocalFile(destination.filePath(u"b.txt"_s))}));
    QCOMPARE(folderContents(destination.path()), (QStringList{u"a.txt"_s, u"b.txt"_s}));
}

void RemoteBrowserModelTest::failedDownloadsLeaveNoStagingFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("situation");
    // False where the item's name alone is reason to refuse, which has to happen before the
    // session is asked for anything.
    QTest::addColumn<bool>("sessionAsked");
    QTest::newRow("session fails") << u"a.txt"_s << u"fail"_s << true;
    QTest::newRow("move fails (nothing arrived)") << u"a.txt"_s << u"nothing"_s << true;
    QTest::newRow("parent folder name") << u".."_s << u"write"_s << false;
    QTest::newRow("own folder name") << u"."_s << u"write"_s << false;
    QTest::newRow("slash in name") << u"../../escape"_s << u"write"_s << false;
    QTest::newRow("empty name") << QString() << u"write"_s << false;
}

void RemoteBrowserModelTest::failedDownloadsLeaveNoStagingFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, situation);
    QFETCH(bool, sessionAsked);
    QTemporaryDir root;
    const QString destination = root.filePath(u"in/Downloads"_s);
    QVERIFY(QDir().mkpath(destination));
    QVERIFY(Test::writeFile(destination + u"/kept.txt"_s, "kept"));
    // The branches return different types, an error wrapper and an empty success, so the return
    // type has to be written out.
    m_session->downloadHandler = [situation](const QList<RemoteEntry> &entries,
                                             const QUrl &folder) -> RemoteResult<void> {
        if (situation == u"fail"_s) {
            // Part of it arrived before the failure.
            (void)writeEntries(entries, folder);
            return RemoteUnexpected(RemoteError::failed(u"Connection lost"_s));
        }
        // The session reports success although it wrote nothing. The failure then has to come from
        // moving the missing file out of the staging folder.
        if (situation == u"nothing"_s)
            return {};
        return writeEntries(entries, folder);
    };
    auto model = RemoteBrowserModel::create(m_session, u"/"_s, m_settings.get());
    bool revealed = false;
    model->setReveal([&](const QUrl &, const QList<QUrl> &) { revealed = true; });
    model->download({entry(u"/"_s, name)}, QUrl::fromLocalFile(destination), true);
    QTRY_VERIFY(model->failure());
    QTRY_VERIFY(!model->busyMessage());
    QCOMPARE(m_session->count(u"download"_s), sessionAsked ? 1 : 0);
    // Neither the staging folder nor a part of the item may remain, and the file that was there
    // before must.
    QCOMPARE(folderContents(destination), QStringList{u"kept.txt"_s});
    // Seen from a staging folder in in/Downloads, "../../escape" would land at in/escape. This
    // looks one level above the destination to catch that.
    QCOMPARE(folderContents(root.filePath(u"in"_s)), QStringList{u"Downloads"_s});
    QVERIFY(!revealed);
}

void RemoteBrowserModelTest::openFileDownloadsIntoDownloadsFolder()
{
    // The Downloads folder comes from the user's XDG folders file, and is made when
    // it is missing.
    const QString downloads = m_home->home() + u"/Fetched"_s;
    QVERIFY(Test::writeFile(m_home->configHome() + u"/user-dirs.dirs"_s,
                            "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"));
    QCOMPARE(RemoteBrowserModel::downloadsFolder(), QUrl::fromLocalFile(downloads));
    m_session->downloadHandler = writeEntries;
    m_session->listHandler = [](const QString &) { return QList<RemoteEntry>(); };
    auto model = RemoteBrowserModel::create(m_session, u"/"_s, m_settings.get());
    QList<QUrl> revealed;
    model->setReveal([&](const QUrl &, const QList<QUrl> &items) { revealed.append(items); });

    // Opening a folder goes into it, while opening a file downloads it into the Downloads folder.
    // "Fetched" does not exist at this point, so finding the report there also proves that the
    // folder was made.
    model->open(entry(u"/"_s, u"docs"_s, true));
    QCOMPARE(model->path(), u"/docs"_s);
    model->open(entry(u"/docs"_s, u"report.pdf"_s));
    QCOMPARE(model->busyMessage(), std::optional(u"Downloading \u201Creport.pdf\u201D\u2026"_s));
    QTRY_COMPARE(revealed, QList<QUrl>{QUrl::fromLocalFile(downloads + u"/report.pdf"_s)});
    QCOMPARE(folderContents(downloads), QStringList{u"report.pdf"_s});
}

void RemoteBrowserModelTest::uploadClashPrompts_data()
{
    QTest::addColumn<QStringList>("local");   // names of the local files, in order
    QTest::addColumn<QStringList>("answers"); // "Replace"/"Skip", "+all" applies to all
    QTest::addColumn<QStringList>("asked");   // names the prompt was asked about
    QTest::addColumn<QStringList>("sent");    // names uploaded; empty: no request
    // On the server: "a", "b", "c" and the hidden ".env" (hidden names are not shown).
    QTest::newRow("one clash, Skip")
        << QStringList{u"a"_s, u"x"_s, u"y"_s} << QStringList{u"Skip"_s} << QStringList{u"a"_s}
        << QStringList{u"x"_s, u"y"_s};
    // Only "a" is asked about. The answer also covers the later clashes "b" and "c", and "x" is
    // sent because it clashes with nothing. The order of the files is kept.
    QTest::newRow("Replace applied to all")
        << QStringList{u"a"_s, u"b"_s, u"x"_s, u"c"_s} << QStringList{u"Replace+all"_s}
        << QStringList{u"a"_s} << QStringList{u"a"_s, u"b"_s, u"x"_s, u"c"_s};
    QTest::newRow("hidden clash is asked about")
        << QStringList{u".env"_s} << QStringList{u"Replace"_s} << QStringList{u".env"_s}
        << QStringList{u".env"_s};
    // "x" is not on the server, so the first one goes through. The second clashes with the first,
    // and skipping it leaves a single file to send.
    QTest::newRow("same local name twice") << QStringList{u"x"_s, u"x"_s} << QStringList{u"Skip"_s}
                                           << QStringList{u"x"_s} << QStringList{u"x"_s};
    QTest::newRow("all skipped: no request")
        << QStringList{u"a"_s, u"b"_s} << QStringList{u"Skip"_s, u"Skip"_s}
        << QStringList{u"a"_s, u"b"_s} << QStringList();
}

void RemoteBrowserModelTest::uploadClashPrompts()
{
    QFETCH(QStringList, local);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, sent);
    auto model = listedModel(
        u"/home/ada"_s, {entry(u"/home/ada"_s, u"a"_s), entry(u"/home/ada"_s, u"b"_s),
                         entry(u"/home/ada"_s, u"c"_s, true), entry(u"/home/ada"_s, u".env"_s)});
    QVERIFY(model);
    QStringList prompts;
    model->setReplacePrompt([&](const QString &name, const RemoteBrowserModel::ReplaceFacts &,
                                const RemoteBrowserModel::ReplaceAnswered &answered) {
        prompts.append(name);
        // The name was added just before, so size minus one picks the answer for this prompt: the
        // first for the first name, and so on. A prompt beyond the list gets Skip, and the
        // comparison with the expected names then exposes it.
        const QString answer = answers.value(prompts.size() - 1, u"Skip"_s);
        answered(answer.startsWith(u"Replace"_s) ? RemoteBrowserModel::ReplaceAnswer::Replace
                                                 : RemoteBrowserModel::ReplaceAnswer::Skip,
                 answer.endsWith(u"+all"_s));
    });
    QTemporaryDir one;
    QTemporaryDir two; // a second folder for a second item of the same name
    QList<QUrl> urls;
    QSet<QString> used;
    for (const QString &name : std::as_const(local)) {
        // The first file of a name goes into one folder and a repeat into the other, so "x", "x"
        // become two separate files. A row with the same name three times would need a third
        // folder.
        const QString path = (used.contains(name) ? two : one).filePath(name);
        used.insert(name);
        QVERIFY(Test::writeFile(path, "local"));
        urls.append(QUrl::fromLocalFile(path));
    }
    const int before = m_session->requestCount();
    model->upload(urls);
    QTRY_COMPARE(prompts, asked);
    // With all files skipped there is nothing to send, so the model must fall idle without a
    // request.
    if (sent.isEmpty()) {
        QCOMPARE(m_session->requestCount(), before);
        QVERIFY(!model->busyMessage());
        return;
    }
    QTRY_VERIFY(m_session->requestCount() > before);
    const auto request = m_session->requests().last();
    QCOMPARE(request.kind, u"upload"_s);
    QCOMPARE(request.path, u"/home/ada"_s);
    QStringList names;
    for (const QUrl &url : request.files)
        names.append(url.fileName());
    QCOMPARE(names, sent);
    // The upload is left unanswered on purpose, so its busy text still stands here: one file is
    // named, several are counted.
    QCOMPARE(
        model->busyMessage(),
        std::optional(sent.size() == 1
                          ? u"Uploading \u201C"_s + sent.first() + u"\u201D\u2026"_s
                          : u"Uploading "_s + QString::number(sent.size()) + u" items\u2026"_s));
}

void RemoteBrowserModelTest::unansweredRequestDoesNotKeepTheModel()
{
    // The window closes while a listing waits on a session only the model holds: the
    // session's request ends only when the session goes, so a request that held the
    // model would keep both for ever.
    auto session = std::make_shared<ScriptedRemoteSession>();
    std::weak_ptr<ScriptedRemoteSession> sessionLeft = session;
    // Moving the pointer leaves the model as the session's only owner. A copy kept here would hold
    // the session alive and the last check could not pass.
    auto model = RemoteBrowserModel::create(std::move(session), u"/"_s, m_settings.get());
    std::weak_ptr<RemoteBrowserModel> modelLeft = model;
    model->listCurrentFolder();
    // The temporary reference from lock() ends with this statement, so it does not keep the
    // session alive either.
    QCOMPARE(sessionLeft.lock()->count(u"list"_s), 1);
    model.reset();
    QTRY_VERIFY(modelLeft.expired());
    QTRY_VERIFY(sessionLeft.expired());
}

void RemoteBrowserModelTest::transferFailuresNameTheItem_data()
{
    QTest::addColumn<bool>("isDownload");
    QTest::addColumn<QStringList>("names");
    // The text as the session reports it, paths included. The next column is the whole sentence
    // the user sees, which names the item or the number of items.
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("shown");
    const QString lost = u"The connection to the server was lost."_s;
    QTest::newRow("download, connection lost")
        << true << QStringList{u"big.bin"_s} << lost
        << u"Couldn’t download “big.bin”: the connection was lost; nothing was saved"_s;
    QTest::newRow("download of several, connection lost")
        << true << QStringList{u"a"_s, u"b"_s, u"c"_s} << lost
        << u"Couldn’t download 3 items: the connection was lost; nothing was saved"_s;
    QTest::newRow("download, gone from the server")
        << true << QStringList{u"old.txt"_s} << u"File \"/srv/old.txt\" not found."_s
        << u"Couldn’t download “old.txt”: it is no longer on the server; nothing was saved"_s;
    QTest::newRow("download, not readable")
        << true << QStringList{u"secret"_s} << u"remote open(\"/srv/secret\"): Permission denied"_s
        << u"Couldn’t download “secret”: you don’t have permission to read it on the server; "
           u"nothing was saved"_s;
    // A cause that is not recognised is added unchanged as a sentence of its own, without the
    // remark that nothing was saved.
    QTest::newRow("download, other cause") << true << QStringList{u"x.iso"_s} << u"Something odd."_s
                                           << u"Couldn’t download “x.iso”. Something odd."_s;
    QTest::newRow("upload, connection lost")
        << false << QStringList{u"report.pdf"_s} << lost
        << u"Couldn’t upload “report.pdf”: the connection was lost; what reached the server "
           u"may be incomplete"_s;
    // Unlike a lost connection, a refused write carries no warning about incomplete files.
    QTest::newRow("upload, not writable")
        << false << QStringList{u"a.txt"_s, u"b.txt"_s}
        << u"dest open \"/srv/a.txt\": Permission denied"_s
        << u"Couldn’t upload 2 items: you don’t have permission to write into that folder"_s;
}

void RemoteBrowserModelTest::transferFailuresNameTheItem()
{
    QFETCH(bool, isDownload);
    QFETCH(QStringList, names);
    QFETCH(QString, cause);
    QFETCH(QString, shown);
    const RemoteError error = RemoteError::failed(cause);
    // The folder is listed as empty, so no upload clashes with anything and no replace prompt is
    // needed.
    auto model = listedModel(u"/srv"_s, {});
    QVERIFY(model);
    QTemporaryDir local;
    if (isDownload) {
        m_session->downloadHandler = [error](const QList<RemoteEntry> &entries,
                                             const QUrl &folder) -> RemoteResult<void> {
            // Part of it arrived before the failure.
            (void)writeEntries(entries, folder);
            return RemoteUnexpected(error);
        };
        QList<RemoteEntry> entries;
        for (const QString &name : names)
            entries.append(entry(u"/srv"_s, name));
        model->download(entries, QUrl::fromLocalFile(local.path()), true);
    } else {
        // These files are named but not created, so the local folder stays empty and the check at
        // the end holds for uploads as well as downloads.
        QList<QUrl> files;
        for (const QString &name : names)
            files.append(QUrl::fromLocalFile(local.filePath(name)));
        const int index = m_session->requestCount();
        model->upload(files);
        // The upload request does not have to be there when upload() returns, so the test waits
        // for it before failing it by index.
        QTRY_COMPARE(m_session->requestCount(), index + 1);
        m_session->fail(index, error);
    }
    QTRY_VERIFY(model->failure());
    QCOMPARE(model->failure()->errorText(), shown);
    // Whether the model counts as disconnected depends on the cause alone, not on the direction of
    // the transfer.
    QCOMPARE(model->isConnectionLost(), error.isConnectionLost());
    // Nothing of a failed download stands under any name, staging or the item's own.
    QCOMPARE(folderContents(local.path()), QStringList());
}

void RemoteBrowserModelTest::lostConnectionKeepsPathAndListingInStep()
{
    auto model = listedModel(u"/srv"_s, {entry(u"/srv"_s, u"b"_s, true), entry(u"/srv"_s, u"x"_s)});
    QVERIFY(model);
    QCOMPARE(namesOf(model->entries()), (QStringList{u"b"_s, u"x"_s}));

    // Into a folder while the connection is gone: the path moves and the folder left
    // shows none of its items under it; the lost connection is no alert.
    int index = m_session->requestCount();
    // The target is two levels below the folder shown, so its parent "/srv/b" is not the folder
    // being left. That sets the later fallback to the parent apart from a simple return to "/srv".
    model->goTo(u"/srv/b/c"_s, true);
    m_session->fail(index, RemoteError::failed(u"The connection to the server was lost."_s));
    QTRY_VERIFY(model->isConnectionLost());
    QCOMPARE(model->path(), u"/srv/b/c"_s);
    QVERIFY(model->entries().isEmpty());
    // A failed listing reports the loss only through isConnectionLost(). A transfer cut off by the
    // same loss sets a failure as well.
    QVERIFY(!model->failure());

    // Reconnecting (the password from the keyring) lists the folder shown; it is gone,
    // so its parent is shown instead.
    QStringList secretsAskedFor;
    // The reader replies with a future that is already complete, so no keyring is involved. The
    // hosts it records show that the password was asked for once, for the session's server.
    model->setSecretReader([&secretsAskedFor](const RemoteServer &server) {
        secretsAskedFor.append(server.host);
        return QtFuture::makeReadyFuture(std::optional<QString>(u"pw"_s));
    });
    index = m_session->requestCount();
    model->reconnect();
    QCOMPARE(secretsAskedFor, QStringList{u"files.example"_s});
    QCOMPARE(model->busyMessage(), u"Reconnecting…"_s);
    QTRY_COMPARE(m_session->requestCount(), index + 1);
    QCOMPARE(m_session->requests().at(index).path, u"/srv/b/c"_s);
    // A missing folder is not treated as a failure: the model asks for the parent next, so
    // "/srv/b/c" leads to a second request for "/srv/b".
    m_session->fail(index, RemoteError::failed(u"Can't ls: \"/srv/b/c\" not found"_s));
    QTRY_COMPARE(m_session->requestCount(), index + 2);
    QCOMPARE(m_session->requests().at(index + 1).path, u"/srv/b"_s);
    m_session->answerListing(index + 1, {entry(u"/srv/b"_s, u"d"_s)});
    QTRY_VERIFY(!model->isConnectionLost());
    // The path moves along with the listing, so the entry "d" is shown under the folder it belongs
    // to.
    QCOMPARE(model->path(), u"/srv/b"_s);
    QCOMPARE(namesOf(model->entries()), QStringList{u"d"_s});
    QCOMPARE(model->notice(),
             u"“/srv/b/c” is no longer on the server, so the folder above it is shown."_s);
    QVERIFY(!model->failure());
    QVERIFY(!model->busyMessage());

    // Going elsewhere clears the note.
    m_session->listHandler = [](const QString &) { return QList<RemoteEntry>(); };
    model->goUp();
    QVERIFY(!model->notice());
}

// Runs the tests with an event loop but no graphical interface, so no display is needed. The
// included moc file is required because the test class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(RemoteBrowserModelTest)
#include "RemoteBrowserModelTest.moc"
