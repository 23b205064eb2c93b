/*
 * Drives GetInfoModel against real files, folders and links and compares the texts, rows and
 * errors it exposes. Building a model starts a load on a worker, so most cases wait until the item
 * is there, call a setter or start a computation, and then poll for the outcome, which also
 * arrives through the event loop. Cases that depend on a capability, on file attributes or on the
 * setpriv tool skip themselves when these are missing.
 */
#include "infomodel/GetInfoModel.h"

#include "infomodel/ItemFacts.h"
#include "model/FolderSizeCalculator.h"
#include "platform/IoExecutor.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace Vorel;

namespace {

// Milliseconds allowed for one wait. A poll ends as soon as its condition holds, so a generous
// limit costs time only when something fails.
constexpr int Timeout = 20000;

QUrl urlOf(const QString &path) { return QUrl::fromLocalFile(path); }

// The item stays empty until the first answer, and after it too when the path doesn't exist, so
// waiting on this suits existing paths only.
bool loaded(const GetInfoModel &model) { return model.item().has_value(); }

} // namespace

class GetInfoModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A model gone before its reads end leaves them running; each case waits for them,
    // so the last one's never outlives the test into the exit handlers.
    void cleanup()
    {
        for (const IoExecutor::Lane lane :
             {IoExecutor::Lane::Metadata, IoExecutor::Lane::Mutation, IoExecutor::Lane::Compute,
              IoExecutor::Lane::SizeScans})
            QVERIFY(IoExecutor::shared().drain(lane, Timeout));
    }

    void fileSizeLine_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("empty") << 0 << QStringLiteral("(0 bytes)");
        QTest::newRow("12345") << 12345 << QStringLiteral("(12,345 bytes)");
    }
    void fileSizeLine()
    {
        QFETCH(int, size);
        QFETCH(QString, bytes);
        // The comma in "12,345" comes from the locale, so the locale is fixed here rather than
        // taken from the environment. The default is process-wide and stays set for the cases that
        // follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.txt"));
        QVERIFY(Test::writeFile(path, QByteArray(size, 'a')));
        GetInfoModel model(urlOf(path), {});
        QTRY_VERIFY_WITH_TIMEOUT(loaded(model), Timeout);
        QVERIFY2(model.sizeText().contains(bytes), qPrintable(model.sizeText()));
        // Only the ending is compared, because the space a file takes on disk depends on the file
        // system.
        QVERIFY2(model.sizeText().endsWith(QStringLiteral(" on disk")),
                 qPrintable(model.sizeText()));
        QCOMPARE(model.name(), QStringLiteral("f.txt"));
        QCOMPARE(model.permissions().size(), 3);
    }

    void folderSizeGrowsThenSettles()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 50; ++i)
            QVERIFY(
                Test::writeFile(dir.filePath(QStringLiteral("f%1").arg(i)), QByteArray(5000, 'x')));
        FolderSizeCalculator sizes;
        GetInfoModel::Services services;
        services.folderSizes = &sizes;
        GetInfoModel model(urlOf(dir.path()), services);
        // The event loop hasn't run yet, so no scan result can have been delivered: this is the
        // placeholder.
        QCOMPARE(model.sizeText(), QStringLiteral("Calculating…"));
        QTRY_VERIFY_WITH_TIMEOUT(model.sizeText().contains(QStringLiteral("on disk for 50 items")),
                                 Timeout);
        QVERIFY(!model.isSizing());

        // A reload keeps the line until the scan reports again.
        const QString before = model.sizeText();
        // Attached after the first scan has settled, so that the signal awaited below comes from
        // the reload.
        QSignalSpy changed(&model, &GetInfoModel::changed);
        model.loadInfo();
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), Timeout);
        QCOMPARE(model.sizeText(), before);
        model.cancelSize(); // what closing the window does
        QVERIFY(!model.isSizing());
        // Cancelling clears the sizing flag at once, but the scan may still be winding down on its
        // worker. Only when none is running does the quiet spell below show that no late report
        // replaces the line.
        QTRY_COMPARE_WITH_TIMEOUT(sizes.runningScanCount(), 0, Timeout);
        Test::watchNothingHappens(100);
        QCOMPARE(model.sizeText(), before);
    }

    void folderSizeShowsProgressBeforeTheTotal()
    {
        // Sub-folders make the scan report a running total once the first of them is
        // read, before the whole tree is.
        QTemporaryDir dir;
        QVERIFY(Test::writeFile(dir.filePath(QStringLiteral("top.txt")), QByteArray(4000, 'x')));
        for (const QString &folder : {QStringLiteral("a"), QStringLiteral("b")}) {
            for (int i = 0; i < 20; ++i)
                QVERIFY(Test::writeFile(dir.filePath(QStringLiteral("%1/f%2").arg(folder).arg(i)),
                                        QByteArray(9000, 'x')));
        }
        FolderSizeCalculator sizes;
        GetInfoModel::Services services;
        services.folderSizes = &sizes;
        GetInfoModel model(urlOf(dir.path()), services);
        QStringList texts;
        // Each text is recorded as its signal arrives, since a poll could miss a running total
        // that the final line soon replaces.
        connect(&model, &GetInfoModel::changed, this, [&] { texts.append(model.sizeText()); });
        // The 43 items are top.txt, the two folders and 2 × 20 files; the scanned folder itself
        // isn't counted.
        QTRY_VERIFY_WITH_TIMEOUT(!texts.isEmpty() && !model.isSizing()
                                     && texts.last().contains(QStringLiteral("for 43 items")),
                                 Timeout);
        // The trailing space matters: the bare placeholder stops at the ellipsis and so doesn't
        // match, which leaves only texts that carry a total.
        const QString prefix = QStringLiteral("Calculating… ");
        const auto progress = std::find_if(texts.cbegin(), texts.cend(), [&](const QString &text) {
            return text.startsWith(prefix) && text.size() > prefix.size();
        });
        QVERIFY2(progress != texts.cend(), qPrintable(texts.join(u'|')));
        // A running total, then the final line.
        QVERIFY2(progress->mid(prefix.size()).front().isDigit()
                     || progress->mid(prefix.size()).startsWith(QStringLiteral("Zero")),
                 qPrintable(*progress));
        QVERIFY(!texts.last().startsWith(QStringLiteral("Calculating")));
    }

    void deletedItemGivesEmptyModelAndSaysWhy()
    {
        QTemporaryDir dir;
        GetInfoModel model(urlOf(dir.filePath(QStringLiteral("gone"))), {});
        // Attaching the spy after the constructor misses nothing, because the answer waits for an
        // event loop that hasn't run yet.
        QSignalSpy changed(&model, &GetInfoModel::changed);
        // The load runs on a worker: once the lane is idle, its answer is the next event.
        QVERIFY(IoExecutor::shared().drain(IoExecutor::Lane::Metadata, Timeout));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!model.item());
        QCOMPARE(model.name(), QString());
        QCOMPARE(model.sizeText(), QStringLiteral("Calculating…"));
        QVERIFY(model.permissions().isEmpty());
        // Nothing was ever shown: the window says why it stays empty.
        QCOMPARE(model.errorMessage(), QStringLiteral("The item “gone” couldn’t be found."));
        // The failed load is announced by a single signal, and the error message is already
        // readable by then.
        QCOMPARE(changed.count(), 1);
    }

    void readsTagsOriginsAndLastOpened()
    {
        // The isolated home has to exist before the model is built, since the time of last opening
        // is looked up in the recently-used.xbel under its data folder.
        Test::IsolatedHome home;
        QVERIFY(home.isValid());
        QDir().mkpath(home.dataHome());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("download.zip"));
        QVERIFY(Test::writeFile(path, "zip"));
        QVERIFY(Test::setTags(path, "Red,Work"));
        const QByteArray p = QFile::encodeName(path);
        const QByteArray origin = "https://example.org/download.zip";
        const QByteArray referrer = "https://example.org/";
        if (::lsetxattr(p.constData(), "user.xdg.origin.url", origin.constData(), origin.size(), 0)
            != 0)
            QSKIP("the temporary folder's file system keeps no user attributes");
        ::lsetxattr(p.constData(), "user.xdg.referrer.url", referrer.constData(), referrer.size(),
                    0);
        const QByteArray href = urlOf(path).toEncoded();
        // Two bookmarks carry this file's address and a third belongs to another file. The
        // expected time is the May visit, so the lookup must go on past the first match, and the
        // other file's later visit must not count.
        const QByteArray xbel =
            "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n"
            "<bookmark href=\""
            + href
            + "\" added=\"2024-01-01T10:00:00Z\" modified=\"2024-03-01T10:00:00Z\" "
              "visited=\"2024-02-01T10:00:00.123Z\"/>\n"
              "<bookmark href=\""
            + href
            + "\" visited=\"2024-05-06T07:08:09Z\"/>\n"
              "<bookmark href=\"file:///elsewhere\" visited=\"2025-01-01T00:00:00Z\"/>\n"
              "</xbel>\n";
        QVERIFY(Test::writeFile(home.dataHome() + QStringLiteral("/recently-used.xbel"), xbel));

        GetInfoModel model(urlOf(path), {});
        QTRY_VERIFY_WITH_TIMEOUT(loaded(model), Timeout);
        QCOMPARE(model.item()->tagNames,
                 (QStringList{QStringLiteral("Red"), QStringLiteral("Work")}));
        // The origin comes first and the referrer second.
        QCOMPARE(model.whereFrom(),
                 (QStringList{QString::fromLatin1(origin), QString::fromLatin1(referrer)}));
        QCOMPARE(model.lastOpened(),
                 std::optional(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC)));

        // The new list replaces the old one: Red and Work must be gone, not joined by Blue.
        model.setTags({QStringLiteral("Blue")});
        QTRY_COMPARE_WITH_TIMEOUT(model.item()->tagNames, QStringList{QStringLiteral("Blue")},
                                  Timeout);
    }

    void lockSetAndCleared()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("locked.txt"));
        QVERIFY(Test::writeFile(path, "x"));
        const QByteArray p = QFile::encodeName(path);
        // A trial lock shows whether the process and the file system can do this at all. It is
        // undone at once, because the model is expected to load the file as unlocked.
        if (!setItemLocked(p, true))
            QSKIP("locking needs CAP_LINUX_IMMUTABLE and a file system with the flag");
        QVERIFY(setItemLocked(p, false).has_value());

        GetInfoModel model(urlOf(path), {});
        QTRY_VERIFY_WITH_TIMEOUT(loaded(model), Timeout);
        QVERIFY(!model.isLocked());
        model.setLocked(true);
        QTRY_VERIFY_WITH_TIMEOUT(model.isLocked(), Timeout);
        // Asks the file itself, so that the model can't pass by merely remembering what it was
        // told.
        QVERIFY(isItemLocked(p));
        QVERIFY(!QFile::remove(path)); // what the lock is for
        // Unlocking is also needed for the temporary folder to be removable when the case ends.
        model.setLocked(false);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLocked(), Timeout);
        QCOMPARE(model.errorMessage(), std::nullopt);
        QVERIFY(!isItemLocked(p));
    }

    // Without the capability the write fails, names the item, and the reload
    // shows the old state. Run in a child without CAP_LINUX_IMMUTABLE.
    void lockRefusedWithoutCapability()
    {
        // The child process runs this same method. The variable sends it into this branch and
        // carries the path of the file that the parent has prepared.
        if (qEnvironmentVariableIsSet("VOREL_LOCK_CHILD")) {
            const QByteArray path = qgetenv("VOREL_LOCK_CHILD");
            const auto result = setItemLocked(path, true);
            QVERIFY(!result);
            QVERIFY(result.error().message.contains(QStringLiteral("“child.txt”")));
            QVERIFY(!isItemLocked(path));
            return;
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("child.txt"));
        QVERIFY(Test::writeFile(path, "x"));
        const QByteArray p = QFile::encodeName(path);
        // The parent must be able to lock the file itself; otherwise the child's failure would say
        // nothing about the missing capability.
        if (!setItemLocked(p, true))
            QSKIP("locking needs CAP_LINUX_IMMUTABLE and a file system with the flag");
        QVERIFY(setItemLocked(p, false).has_value());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VOREL_LOCK_CHILD"), path);
        child.setProcessEnvironment(env);
        // The capability is dropped from both the bounding and the inheritable set, because a
        // program started by root would otherwise regain it on exec. The last argument makes the
        // child run this one case only.
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--bounding-set=-linux_immutable"),
                                                QStringLiteral("--inh-caps=-linux_immutable"),
                                                QCoreApplication::applicationFilePath(),
                                                QStringLiteral("lockRefusedWithoutCapability")});
        if (!child.waitForStarted(10000))
            QSKIP("setpriv is not installed");
        QVERIFY(child.waitForFinished(60000));
        // Whatever the child did, the file must not stay locked: it could not be removed.
        setItemLocked(p, false);
        // A Qt test program exits with its number of failures, so zero means the child's checks
        // held. Otherwise its output becomes the failure message.
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
    }

    void fingerprint()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("abc.txt"));
        QVERIFY(Test::writeFile(path, "abc"));
        GetInfoModel model(urlOf(path), {});
        QTRY_VERIFY_WITH_TIMEOUT(loaded(model), Timeout);
        model.computeChecksum();
        // The flag is raised before computeChecksum() returns, so it can be checked without a
        // wait, and the second call is certain to meet a running computation.
        QVERIFY(model.isHashing());
        model.computeChecksum(); // ignored while one runs
        QTRY_VERIFY_WITH_TIMEOUT(!model.isHashing(), Timeout);
        // The well-known SHA-256 digest of the three bytes "abc", which also shows that the
        // ignored second call did no harm to the result.
        QCOMPARE(model.checksum(),
                 std::optional(QStringLiteral(
                     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")));
    }

    void fingerprintOfUnreadable()
    {
        // This path exists, so the item loads, but reading it from the start fails. The failure
        // text then takes the digest's place, so a checksum that has a value isn't necessarily a
        // digest.
        GetInfoModel model(QUrl::fromLocalFile(QStringLiteral("/proc/self/mem")), {});
        QTRY_VERIFY_WITH_TIMEOUT(loaded(model), Timeout);
        model.computeChecksum();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isHashing(), Timeout);
        QCOMPARE(model.checksum(), std::optional(QStringLiteral("Could not read the file")));
    }

    void fingerprintOfFolderDoesNothing()
    {
        QTemporaryDir dir;
        GetInfoModel model(urlOf(dir.path()), {});
        QTRY_VERIFY_WITH_TIMEOUT(loaded(model), Timeout);
        model.computeChecksum();
        // For a file the flag is up as soon as the call returns, so finding it down here means
        // that no computation was started.
        QVERIFY(!model.isHashing());
        QCOMPARE(model.checksum(), std::nullopt);
    }

    void refusedPermissionChangeSetsError()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(dir.path(), path));
        GetInfoModel model(urlOf(path), {});
        QTRY_VERIFY_WITH_TIMEOUT(loaded(model), Timeout);
        QVERIFY(!model.canEditPermissions());
        // Called although editing isn't offered for a link, to see that the refusal comes back as
        // an error message and that the three rows survive it.
        model.setPermission(PermissionRow::Access::none, 2);
        QTRY_VERIFY_WITH_TIMEOUT(model.errorMessage().has_value(), Timeout);
        QCOMPARE(model.permissions().size(), 3);
        model.clearErrorMessage();
        QCOMPARE(model.errorMessage(), std::nullopt);
    }

    void permissionChangeRereadsRows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        QVERIFY(Test::writeFile(path, "x"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        GetInfoModel model(urlOf(path), {});
        QTRY_VERIFY_WITH_TIMEOUT(loaded(model), Timeout);
        // Row 1 is the group, so 0644 should become 0664.
        model.setPermission(PermissionRow::Access::readWrite, 1);
        // The expression is evaluated anew on each poll, and value(1) gives a default row where
        // indexing a shorter list would be invalid.
        QTRY_COMPARE_WITH_TIMEOUT(model.permissions().value(1).access,
                                  PermissionRow::Access::readWrite, Timeout);
        QCOMPARE(QFileInfo(path).permissions() & QFile::WriteGroup, QFile::WriteGroup);
    }

    void changeAllAndOpenWith()
    {
        // The home is replaced first and the desktop entry written before the model is built,
        // because the applications are checked as soon as the item has loaded.
        Test::IsolatedHome home;
        const QString apps = home.dataHome() + QStringLiteral("/applications");
        QVERIFY(QDir().mkpath(apps));
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("viewer.sh.out"));
        // The entry's program writes the path it was given into the marker.
        const QString script = dir.filePath(QStringLiteral("viewer.sh"));
        // Here $0 is the script's own path, so the output lands in viewer.sh.out, which is the
        // marker. printf adds no newline, so the content can equal the path exactly.
        QVERIFY(Test::writeFile(script, "#!/bin/sh\nprintf %s \"$1\" > \"$0.out\"\n"));
        QVERIFY(
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(Test::writeFile(apps + QStringLiteral("/test-viewer.desktop"),
                                "[Desktop Entry]\nType=Application\nName=Test Viewer\n"
                                "Exec="
                                    + QFile::encodeName(script)
                                    + " %f\n"
                                      "MimeType=text/plain;\n"));
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        QVERIFY(Test::writeFile(path, "hello"));
        GetInfoModel model(urlOf(path), {});
        QTRY_VERIFY_WITH_TIMEOUT(loaded(model), Timeout);
        QVERIFY(!model.applications().isEmpty());
        QCOMPARE(model.applications().first().name, QStringLiteral("Test Viewer"));

        model.changeAll(QStringLiteral("test-viewer.desktop"));
        const QString list = home.configHome() + QStringLiteral("/mimeapps.list");
        // The choice is stored for the type text/plain, not for this one file. The list on disk
        // and the model's own default are awaited separately, as one may be ready before the
        // other.
        QTRY_VERIFY_WITH_TIMEOUT(Test::readFile(list).contains("text/plain=test-viewer.desktop"),
                                 Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(model.defaultApplication().has_value(), Timeout);
        QCOMPARE(model.errorMessage(), std::nullopt);

        model.openWith(QStringLiteral("test-viewer.desktop"));
        // The viewer is a separate process, so the marker may be missing or still empty at first.
        QTRY_COMPARE_WITH_TIMEOUT(Test::readFile(marker), QFile::encodeName(path), Timeout);
    }
};

QTEST_GUILESS_MAIN(GetInfoModelTest)
#include "GetInfoModelTest.moc"
