/*
 * Builds archives and small folder trees in temporary folders, runs the extraction, alias,
 * link-opening and new-folder commands on them, and compares what is then on disk. Ordinary
 * archives are packed by bsdtar; those with members meant to escape the folder, repeat a name or
 * need special handling are written member by member. Extraction reports through a callback, which
 * a helper collects into a list so that the tests can check the number of outcomes before they
 * look at one. Functions ending in "Now" return their result directly, while the others are
 * awaited by running the event loop. The last test also follows a move and its undo through the
 * transfer queue.
 */
#include "operations/FinderActions.h"

#include "operations/TransferQueue.h"
#include "support/IsolatedHome.h"
#include "support/ScriptedConflicts.h"
#include "support/TarFixtures.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Milliseconds, for bsdtar as well as for the outcomes. Only a result that never comes uses up the
// whole time.
constexpr int Timeout = 60000;

// Packs the items of `folder` named in `entries` into `archive`, its format chosen by
// the archive's extension.
bool makeArchive(const QString &archive, const QString &folder, const QStringList &entries)
{
    QProcess tool;
    // -C makes the stored names relative to the folder, and "--" keeps an entry that starts with a
    // dash from being read as an option.
    tool.start(u"/usr/bin/bsdtar"_s,
               QStringList{u"-a"_s, u"-cf"_s, archive, u"-C"_s, folder, u"--"_s} + entries);
    // waitForFinished() is false when the tool did not start or ran out of time. A tool that did
    // finish can still have failed, hence the exit code.
    if (!tool.waitForFinished(Timeout) || tool.exitCode() != 0) {
        qWarning() << tool.readAllStandardError();
        return false;
    }
    return true;
}

// One ustar member, for archives no well-behaved packer writes.
struct Member
{
    // Has to fit the header's 100-byte name field, and so does linkTarget in its own: ustar()
    // copies them without checking, and a longer one would run into the next fields.
    QByteArray name;
    char type = '0'; // '0' file, '2' symbolic link, '5' folder
    QByteArray linkTarget;
    // Written only for type '0'; for links and folders it is ignored.
    QByteArray data;
};

// The width counts the closing NUL. For octal(0644, 8) the digits "644" are padded to "0000644",
// and the NUL makes eight bytes. The value must fit in width - 1 digits, because a longer one is
// not cut and would lengthen the header.
QByteArray octal(qint64 value, int width)
{
    QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    return digits + '\0';
}

// Each member becomes a 512-byte header, followed for files by the data padded to whole blocks.
// Names are stored as given, "../" and absolute ones included, which is what the extraction tests
// need.
QByteArray ustar(const QList<Member> &members)
{
    QByteArray out;
    for (const Member &m : members) {
        QByteArray header(512, '\0');
        // Each replacement is as long as what it replaces, so the header stays at 512 bytes and
        // the fixed offsets below stay right.
        header.replace(0, m.name.size(), m.name);
        header.replace(100, 8, octal(m.type == '5' ? 0755 : 0644, 8));
        header.replace(108, 8, octal(0, 8));
        header.replace(116, 8, octal(0, 8));
        // The size must be 0 when no data follows, or a reader would skip over the next header as
        // if it were data.
        header.replace(124, 12, octal(m.type == '0' ? m.data.size() : 0, 12));
        // A fixed time keeps the archive the same from run to run.
        header.replace(136, 12, octal(1700000000, 12));
        // The checksum is defined with its own field read as spaces, so they have to be in place
        // before the sum is taken.
        header.replace(148, 8, QByteArray(8, ' '));
        header[156] = m.type;
        header.replace(157, m.linkTarget.size(), m.linkTarget);
        // The explicit length keeps the NUL, at which a plain C string would end.
        header.replace(257, 6, QByteArray("ustar\0", 6));
        header.replace(263, 2, "00");
        int sum = 0;
        // Bytes are added as unsigned values. With a signed char, those from 0x80 up, as in a
        // non-ASCII path, would lower the sum.
        for (char c : std::as_const(header))
            sum += uchar(c);
        // Six digits, a NUL and a space fill the eight bytes. The largest possible sum, 512 * 255
        // = 130560, is 377000 in octal and so still fits.
        header.replace(148, 8, octal(sum, 7) + ' ');
        out += header;
        if (m.type == '0') {
            out += m.data;
            // Pads the data to a whole block: the 4 bytes of "evil" get 508 zeros. The outer
            // modulo makes it 0, not 512, when the data is empty or already fills its last block.
            out += QByteArray((512 - m.data.size() % 512) % 512, '\0');
        }
    }
    // Two zero blocks mark the end of the archive.
    out += QByteArray(1024, '\0');
    return out;
}

// Runs the command and waits for one outcome per archive (a failed test when they do
// not come: the caller's checks of `size()` say so).
QList<ExtractionOutcome> extract(const QList<QUrl> &items, int expected)
{
    // The callback writes to this function's locals by reference. The context object passed with
    // it goes out of scope together with them.
    QObject context;
    QList<ExtractionOutcome> outcomes;
    extractArchive(items, &context, [&](ExtractionOutcome o) { outcomes.append(o); });
    // An outcome that should not come cannot be waited for, so with 0 expected the call watches
    // for a short while and returns what arrived. Otherwise it returns once enough have come, or
    // at the timeout with fewer.
    if (expected == 0)
        Test::watchNothingHappens(200);
    else
        (void)QTest::qWaitFor([&] { return outcomes.size() >= expected; }, Timeout);
    return outcomes;
}

// Text for the output of a failed check, empty when there is no error.
QString messageOf(const std::optional<Error> &error)
{
    return error ? error->message + u" "_s + error->detail : QString();
}

QUrl urlOf(const QString &path) { return QUrl::fromLocalFile(path); }

} // namespace

class FinderActionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractionFolderNames_data();
    void extractionFolderNames();
    void namesChosenInOneCallStayReserved();
    void onlyArchivesAreExtracted();
    void loneTopItemIsLifted_data();
    void loneTopItemIsLifted();
    void macFolderLinkingOutsideIsRemovedAsALink();
    void hostileMembersWriteNothingOutside_data();
    void hostileMembersWriteNothingOutside();
    void specialMembersAreNotMade();
    void corruptArchiveReportsTheToolsError();
    void aliasesAreFreeLinks();
    void openTargetOfLinks();
    void newFolderWithItemsAcrossFoldersMakesNothing();
    void newFolderWithItemsMovesThroughTheQueue();

private:
    Test::IsolatedHome m_home; // the undo of a move may put items in a Trash
};

void FinderActionsTest::extractionFolderNames_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("zip") << QByteArray("photos.zip") << QByteArray("photos");
    // Two extensions go here: ".gz" first, then the ".tar" left at the end. The next row shows
    // that letter case does not matter for this.
    QTest::newRow("inner tar goes too") << QByteArray("photos.tar.gz") << QByteArray("photos");
    QTest::newRow("inner tar in capitals") << QByteArray("photos.TAR.xz") << QByteArray("photos");
    // Only ".zip" is removed. What is left ends in ".2", which is not an inner tar, so it belongs
    // to the name.
    QTest::newRow("other inner extension stays") << QByteArray("v1.2.zip") << QByteArray("v1.2");
    QTest::newRow("a bare tar") << QByteArray("a.tar") << QByteArray("a");
    QTest::newRow("no extension") << QByteArray("archive") << QByteArray("archive");
}

void FinderActionsTest::extractionFolderNames()
{
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, folder);
    QCOMPARE(extractionFolderName(archive), folder);
}

// All three archives ask for the folder "a". A name has to count as taken from the moment it is
// chosen, or two extractions of the same call could end up in one folder.
void FinderActionsTest::namesChosenInOneCallStayReserved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"in/one.txt"_s), "1"));
    QVERIFY(Test::writeFile(dir.filePath(u"in/two.txt"_s), "2"));
    QVERIFY(QDir().mkpath(dir.filePath(u"out"_s)));
    const QString zip = dir.filePath(u"out/a.zip"_s);
    const QString tgz = dir.filePath(u"out/a.tar.gz"_s);
    const QString sevenZip = dir.filePath(u"out/a.7z"_s);
    // Two items at the top keep each archive in a folder of its own, since only a lone top item is
    // lifted out.
    QVERIFY(makeArchive(zip, dir.filePath(u"in"_s), {u"one.txt"_s, u"two.txt"_s}));
    QVERIFY(makeArchive(tgz, dir.filePath(u"in"_s), {u"one.txt"_s, u"two.txt"_s}));
    QVERIFY(makeArchive(sevenZip, dir.filePath(u"in"_s), {u"one.txt"_s, u"two.txt"_s}));

    const auto outcomes = extract({urlOf(zip), urlOf(tgz), urlOf(sevenZip)}, 3);
    QCOMPARE(outcomes.size(), 3);
    for (const ExtractionOutcome &o : outcomes)
        QVERIFY2(!o.error, qPrintable(messageOf(o.error)));
    // Which archive got which number is left open; the three folders hold the same files, so the
    // checks below fit any order.
    QCOMPARE(Test::entryNames(dir.filePath(u"out"_s)),
             (QStringList{u"a"_s, u"a 2"_s, u"a 3"_s, u"a.7z"_s, u"a.tar.gz"_s, u"a.zip"_s}));
    for (const QString &folder : {u"a"_s, u"a 2"_s, u"a 3"_s}) {
        QCOMPARE(Test::entryNames(dir.filePath(u"out/"_s + folder)),
                 (QStringList{u"one.txt"_s, u"two.txt"_s}));
        QCOMPARE(Test::readFile(dir.filePath(u"out/"_s + folder + u"/two.txt"_s)), QByteArray("2"));
    }
}

void FinderActionsTest::onlyArchivesAreExtracted()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"in/x.txt"_s), "x"));
    QVERIFY(Test::writeFile(dir.filePath(u"in/y.txt"_s), "y"));
    QVERIFY(QDir().mkpath(dir.filePath(u"out"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"out/notes.txt"_s), "not an archive"));
    QVERIFY(makeArchive(dir.filePath(u"out/ARCHIVE.zip"_s), dir.filePath(u"in"_s),
                        {u"x.txt"_s, u"y.txt"_s}));
    // bsdtar chose the format from the lower-case extension. The rename changes only the name, so
    // the contents are still a zip.
    QVERIFY(QFile::rename(dir.filePath(u"out/ARCHIVE.zip"_s), dir.filePath(u"out/ARCHIVE.ZIP"_s)));

    // A file that is no archive gives no outcome at all, not even an error, and nothing is created
    // beside it.
    QVERIFY(extract({urlOf(dir.filePath(u"out/notes.txt"_s))}, 0).isEmpty());
    QCOMPARE(Test::entryNames(dir.filePath(u"out"_s)),
             (QStringList{u"ARCHIVE.ZIP"_s, u"notes.txt"_s}));

    // In a mixed selection the text file is passed over and the archive is still extracted, with
    // ".ZIP" recognised and cut off the folder's name.
    const auto outcomes = extract(
        {urlOf(dir.filePath(u"out/notes.txt"_s)), urlOf(dir.filePath(u"out/ARCHIVE.ZIP"_s))}, 1);
    QCOMPARE(outcomes.size(), 1);
    QVERIFY(!outcomes.first().error);
    QCOMPARE(outcomes.first().result, urlOf(dir.filePath(u"out/ARCHIVE"_s)));
    QCOMPARE(Test::entryNames(dir.filePath(u"out/ARCHIVE"_s)),
             (QStringList{u"x.txt"_s, u"y.txt"_s}));
}

void FinderActionsTest::loneTopItemIsLifted_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QStringList>("entries");  // made in the staging folder; "/" ends a folder
    QTest::addColumn<QStringList>("outside");  // what the archive's folder then holds
    QTest::addColumn<QString>("inside");       // the folder to look into
    QTest::addColumn<QStringList>("contents"); // and what it holds

    QTest::newRow("photos in photos.zip")
        << u"photos.zip"_s << QStringList{u"photos/a.jpg"_s, u"photos/b.jpg"_s}
        << QStringList{u"photos"_s, u"photos.zip"_s} << u"photos"_s
        << QStringList{u"a.jpg"_s, u"b.jpg"_s};
    // __MACOSX does not count as a second top item, so "photos" is still lifted, and the __MACOSX
    // folder does not appear in the result.
    QTest::newRow("photos beside __MACOSX")
        << u"photos.zip"_s << QStringList{u"photos/a.jpg"_s, u"__MACOSX/photos/._a.jpg"_s}
        << QStringList{u"photos"_s, u"photos.zip"_s} << u"photos"_s << QStringList{u"a.jpg"_s};
    QTest::newRow("photos in photos.tar.gz")
        << u"photos.tar.gz"_s << QStringList{u"photos/a.jpg"_s}
        << QStringList{u"photos"_s, u"photos.tar.gz"_s} << u"photos"_s << QStringList{u"a.jpg"_s};
    QTest::newRow("photos in photos.7z")
        << u"photos.7z"_s << QStringList{u"photos/a.jpg"_s}
        << QStringList{u"photos"_s, u"photos.7z"_s} << u"photos"_s << QStringList{u"a.jpg"_s};
    // The lifted item is a file, so there is no folder to look into, and the empty "inside" tells
    // the test to skip that step.
    QTest::newRow("a lone file named like the folder")
        << u"report.zip"_s << QStringList{u"report"_s} << QStringList{u"report"_s, u"report.zip"_s}
        << QString() << QStringList{};
    // "other" differs from the archive's folder name "photos", so it stays one level down, as
    // photos/other.
    QTest::newRow("lone entry of another name stays nested")
        << u"photos.zip"_s << QStringList{u"other/a.jpg"_s}
        << QStringList{u"photos"_s, u"photos.zip"_s} << u"photos"_s << QStringList{u"other"_s};
    QTest::newRow("letter case must match")
        << u"Photos.zip"_s << QStringList{u"photos/a.jpg"_s}
        << QStringList{u"Photos"_s, u"Photos.zip"_s} << u"Photos"_s << QStringList{u"photos"_s};
    // "b.jpg" is a second real item next to "photos", so nothing is lifted, and in that case
    // __MACOSX stays as well.
    QTest::newRow("two top entries stay inside")
        << u"photos.zip"_s << QStringList{u"photos/a.jpg"_s, u"b.jpg"_s, u"__MACOSX/._b.jpg"_s}
        << QStringList{u"photos"_s, u"photos.zip"_s} << u"photos"_s
        << QStringList{u"__MACOSX"_s, u"b.jpg"_s, u"photos"_s};
}

void FinderActionsTest::loneTopItemIsLifted()
{
    QFETCH(QString, archive);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, outside);
    QFETCH(QString, inside);
    QFETCH(QStringList, contents);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // bsdtar descends into folders by itself, so it gets each top name once: photos/a.jpg and
    // photos/b.jpg give just "photos". Naming it twice would pack its contents twice.
    QStringList tops;
    for (const QString &entry : entries) {
        QVERIFY(Test::writeFile(dir.filePath(u"in/"_s + entry), entry.toUtf8()));
        const QString top = entry.section(u'/', 0, 0);
        if (!tops.contains(top))
            tops.append(top);
    }
    QVERIFY(QDir().mkpath(dir.filePath(u"out"_s)));
    QVERIFY(makeArchive(dir.filePath(u"out/"_s + archive), dir.filePath(u"in"_s), tops));

    const auto outcomes = extract({urlOf(dir.filePath(u"out/"_s + archive))}, 1);
    QCOMPARE(outcomes.size(), 1);
    QVERIFY2(!outcomes.first().error, qPrintable(messageOf(outcomes.first().error)));
    QCOMPARE(Test::entryNames(dir.filePath(u"out"_s)), outside);
    if (!inside.isEmpty())
        QCOMPARE(Test::entryNames(dir.filePath(u"out/"_s + inside)), contents);
    // The list is sorted, and the extracted item's name is the start of the archive's name, so it
    // comes first: "photos" before "photos.zip".
    QCOMPARE(outcomes.first().result, urlOf(dir.filePath(u"out/"_s + outside.first())));
}

void FinderActionsTest::macFolderLinkingOutsideIsRemovedAsALink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"precious/keep.txt"_s), "keep"));
    QVERIFY(QDir().mkpath(dir.filePath(u"out"_s)));
    // __MACOSX is a link to the "precious" folder here. Clearing it away must remove the link
    // alone; a removal that followed it would delete keep.txt.
    const QByteArray archive = ustar({{"photos/", '5', {}, {}},
                                      {"photos/a.jpg", '0', {}, "jpeg"},
                                      {"__MACOSX", '2', dir.filePath(u"precious"_s).toUtf8(), {}}});
    QVERIFY(Test::writeFile(dir.filePath(u"out/photos.tar"_s), archive));

    const auto outcomes = extract({urlOf(dir.filePath(u"out/photos.tar"_s))}, 1);
    QCOMPARE(outcomes.size(), 1);
    QVERIFY2(!outcomes.first().error, qPrintable(messageOf(outcomes.first().error)));
    QCOMPARE(Test::entryNames(dir.filePath(u"out"_s)), (QStringList{u"photos"_s, u"photos.tar"_s}));
    // The contents of "photos" lie directly in out/photos, so the link did not count as a second
    // top item either.
    QCOMPARE(Test::entryNames(dir.filePath(u"out/photos"_s)), QStringList{u"a.jpg"_s});
    QCOMPARE(Test::readFile(dir.filePath(u"precious/keep.txt"_s)), QByteArray("keep"));
}

void FinderActionsTest::hostileMembersWriteNothingOutside_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("parent folder") << u"dotdot"_s;
    QTest::newRow("absolute name") << u"absolute"_s;
    QTest::newRow("file through a link") << u"link"_s;
}

void FinderActionsTest::hostileMembersWriteNothingOutside()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(u"target"_s);
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(dir.filePath(u"out"_s)));
    // The ordinary member comes first and must be extracted even though a later one is not
    // acceptable.
    QList<Member> members{{"fine.txt", '0', {}, "fine"}};
    // Seen from out/evil, two levels up is the temporary folder, so this name points at target/x.
    if (kind == u"dotdot"_s)
        members.append({"../../target/x", '0', {}, "evil"});
    else if (kind == u"absolute"_s)
        members.append({(target + u"/x"_s).toUtf8(), '0', {}, "evil"});
    else
        members += QList<Member>{{"l", '2', target.toUtf8(), {}}, {"l/x", '0', {}, "evil"}};
    QVERIFY(Test::writeFile(dir.filePath(u"out/evil.tar"_s), ustar(members)));

    // Only the number of outcomes is checked, not whether this one carries an error. What counts
    // is on disk: an empty target, no stray entry in "out", and the ordinary file.
    QCOMPARE(extract({urlOf(dir.filePath(u"out/evil.tar"_s))}, 1).size(), 1);
    QVERIFY(Test::entryNames(target).isEmpty());
    QCOMPARE(Test::entryNames(dir.filePath(u"out"_s)), (QStringList{u"evil"_s, u"evil.tar"_s}));
    QCOMPARE(Test::readFile(dir.filePath(u"out/evil/fine.txt"_s)), QByteArray("fine"));
}

void FinderActionsTest::specialMembersAreNotMade()
{
    using Type = Test::TarMember::Type;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // One archive with a setuid file, a device, a pipe, two files of the same name and a member
    // that points above the destination. Each has its own check below.
    QVERIFY(Test::writeTar(dir.filePath(u"special.tar"_s),
                           {{"setuid", Type::file, 04755, "tool", {}},
                            {"null", Type::characterDevice, 0666, {}, {}},
                            {"pipe", Type::fifo, 0666, {}, {}},
                            {"same", Type::file, 0644, "first", {}},
                            {"same", Type::file, 0644, "second", {}},
                            {"../x", Type::file, 0644, "evil", {}}}));
    // Making a device node takes root rights, so without them its absence from the folder says
    // little by itself. The check that it is named in the report holds either way.
    if (::geteuid() != 0)
        qInfo("Not root: the device member could not be made anyway.");
    const auto outcomes = extract({urlOf(dir.filePath(u"special.tar"_s))}, 1);
    // One outcome covers the whole archive. It can carry an error and still have left the
    // acceptable members in place.
    QCOMPARE(outcomes.size(), 1);
    // What was left out is named, and the rest is there.
    QVERIFY(outcomes.first().error);
    const QString detail = outcomes.first().error->detail;
    QVERIFY2(detail.contains(u"null: "_s) && detail.contains(u"pipe: "_s)
                 && detail.contains(u"../x: Path would leave the destination"_s),
             qPrintable(detail));
    QCOMPARE(Test::entryNames(dir.filePath(u"special"_s)), (QStringList{u"same"_s, u"setuid"_s}));
    // Of two members with the same name, the later one wins.
    QCOMPARE(Test::readFile(dir.filePath(u"special/same"_s)), QByteArray("second"));
    struct stat info
    {
    };
    QVERIFY(::stat(QFile::encodeName(dir.filePath(u"special/setuid"_s)).constData(), &info) == 0);
    // 07000 covers the setuid, setgid and sticky bits. The member was stored as 04755, and none of
    // the three may survive.
    QCOMPARE(info.st_mode & 07000, 0u);
    // From the folder "special", "../x" would have landed here.
    QVERIFY(!QFileInfo::exists(dir.filePath(u"x"_s)));
}

void FinderActionsTest::corruptArchiveReportsTheToolsError()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The name and the leading signature say zip, but the rest cannot be read as one. The file is
    // therefore taken up as an archive and fails during extraction, unlike a text file, which
    // gives no outcome.
    QVERIFY(Test::writeFile(dir.filePath(u"broken.zip"_s), QByteArray("PK\x03\x04garbage")));
    const auto outcomes = extract({urlOf(dir.filePath(u"broken.zip"_s))}, 1);
    QCOMPARE(outcomes.size(), 1);
    QVERIFY(outcomes.first().error);
    // The message names the archive for the user, and the detail must hold some further text.
    QVERIFY2(outcomes.first().error->message.contains(u"broken.zip"_s),
             qPrintable(outcomes.first().error->message));
    QVERIFY(!outcomes.first().error->detail.isEmpty());
}

void FinderActionsTest::aliasesAreFreeLinks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(u"Projects"_s)));
    const QUrl projects = urlOf(dir.filePath(u"Projects"_s));
    // The two calls use the same folder. The second finds "Projects alias" taken and moves on to
    // "Projects alias 2".
    const AliasOutcome first = makeAliasNow({projects});
    const AliasOutcome second = makeAliasNow({projects});
    QVERIFY(!first.error && !second.error);
    QCOMPARE(first.aliases, QList<QUrl>{urlOf(dir.filePath(u"Projects alias"_s))});
    QCOMPARE(second.aliases, QList<QUrl>{urlOf(dir.filePath(u"Projects alias 2"_s))});
    // The link leads to the folder itself and not to the first alias.
    QCOMPARE(QFileInfo(dir.filePath(u"Projects alias 2"_s)).symLinkTarget(),
             dir.filePath(u"Projects"_s));
    QVERIFY(makeAliasNow({}).aliases.isEmpty());

    // In the background, reported on this thread.
    QObject context;
    std::optional<AliasOutcome> outcome;
    // The callback cannot be counted on to have run when the call returns, so the test polls until
    // the outcome is set.
    makeAlias({projects}, &context, [&](AliasOutcome o) { outcome = o; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), Timeout);
    QCOMPARE(outcome->aliases, QList<QUrl>{urlOf(dir.filePath(u"Projects alias 3"_s))});

    // A folder that refuses new items stops the command with its error.
    if (::geteuid() != 0) {
        // Root may write to any folder, so the refusal can only be tested as another user.
        QVERIFY(QDir().mkpath(dir.filePath(u"locked/item"_s)));
        QVERIFY(
            QFile::setPermissions(dir.filePath(u"locked"_s), QFile::ReadOwner | QFile::ExeOwner));
        // The second item could be aliased without trouble. The empty list shows that the command
        // stops at the first failure and does not go on to it.
        const AliasOutcome refused =
            makeAliasNow({urlOf(dir.filePath(u"locked/item"_s)), projects});
        QVERIFY(refused.error);
        QVERIFY(refused.aliases.isEmpty());
        // Write permission is given back, because without it the temporary folder could not delete
        // what lies inside.
        QFile::setPermissions(dir.filePath(u"locked"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

void FinderActionsTest::openTargetOfLinks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(u"folder"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"file"_s)));
    // Three kinds of link: straight to a folder, to nothing, and to another link that leads to the
    // folder.
    QVERIFY(QFile::link(dir.filePath(u"folder"_s), dir.filePath(u"to folder"_s)));
    QVERIFY(QFile::link(dir.filePath(u"missing"_s), dir.filePath(u"dangling"_s)));
    QVERIFY(QFile::link(dir.filePath(u"to folder"_s), dir.filePath(u"chain"_s)));

    // The answer is the canonical path. The expected value is made canonical too, since the
    // temporary folder may itself be reached through a link.
    QCOMPARE(resolveOpenTargetNow(urlOf(dir.filePath(u"to folder"_s))),
             std::optional<QUrl>(urlOf(QFileInfo(dir.filePath(u"folder"_s)).canonicalFilePath())));
    QCOMPARE(resolveOpenTargetNow(urlOf(dir.filePath(u"chain"_s))),
             std::optional<QUrl>(urlOf(QFileInfo(dir.filePath(u"folder"_s)).canonicalFilePath())));
    // No answer for a link to nothing, for a plain file that is no link, or for a path that does
    // not exist.
    QCOMPARE(resolveOpenTargetNow(urlOf(dir.filePath(u"dangling"_s))), std::nullopt);
    QCOMPARE(resolveOpenTargetNow(urlOf(dir.filePath(u"file"_s))), std::nullopt);
    QCOMPARE(resolveOpenTargetNow(urlOf(dir.filePath(u"gone"_s))), std::nullopt);
}

void FinderActionsTest::newFolderWithItemsAcrossFoldersMakesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"a/one"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"b/two"_s)));
    // With items from two folders there is no single place for the new one. The result holds
    // neither a folder nor an error, and both items stay where they were.
    const NewFolderOutcome outcome =
        createFolderForItemsNow({urlOf(dir.filePath(u"a/one"_s)), urlOf(dir.filePath(u"b/two"_s))});
    QVERIFY(!outcome.folder && !outcome.error);
    QCOMPARE(Test::entryNames(dir.filePath(u"a"_s)), QStringList{u"one"_s});
    QCOMPARE(Test::entryNames(dir.filePath(u"b"_s)), QStringList{u"two"_s});
    QVERIFY(!createFolderForItemsNow({}).folder);
}

void FinderActionsTest::newFolderWithItemsMovesThroughTheQueue()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"one.txt"_s), "1"));
    QVERIFY(Test::writeFile(dir.filePath(u"two/inside"_s), "2"));
    // The default name is taken beforehand, so the command has to choose the one ending in 2.
    QVERIFY(QDir().mkpath(dir.filePath(u"New Folder With Items"_s)));

    TransferQueue queue;
    Test::ScriptedResolver resolver;
    QObject window; // undo is registered for a window's stack
    QUndoStack stack;
    // Connected before the command starts, so that the later counts include every job of this
    // queue.
    QSignalSpy finished(&queue, &TransferQueue::jobFinished);
    QObject context;
    std::optional<NewFolderOutcome> outcome;
    // The result comes in two stages: the callback reports the folder, and the queue signals later
    // that the items have been moved. The test waits for both before it looks inside.
    newFolderWithItems({urlOf(dir.filePath(u"one.txt"_s)), urlOf(dir.filePath(u"two"_s))}, queue,
                       resolver, &window, &stack, &context,
                       [&](NewFolderOutcome o) { outcome = o; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), Timeout);
    QVERIFY(!outcome->error);
    const QString made = dir.filePath(u"New Folder With Items 2"_s);
    QCOMPARE(outcome->folder, std::optional<QUrl>(urlOf(made)));
    // A count of 1 for two items means they moved as a single job, and so are undone by a single
    // step.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    QCOMPARE(Test::entryNames(made), (QStringList{u"one.txt"_s, u"two"_s}));
    QCOMPARE(Test::readFile(made + u"/two/inside"_s), QByteArray("2"));

    QCOMPARE(stack.count(), 1);
    // Undo runs as a further job in the same queue, so its end is seen when the count reaches 2.
    stack.undo();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, Timeout);
    // Both items are back with their contents. Of the new folder, only its being empty is checked.
    QVERIFY(Test::entryNames(made).isEmpty());
    QCOMPARE(Test::readFile(dir.filePath(u"one.txt"_s)), QByteArray("1"));
    QCOMPARE(Test::readFile(dir.filePath(u"two/inside"_s)), QByteArray("2"));
}

} // namespace Vorel

QTEST_MAIN(Vorel::FinderActionsTest)
#include "FinderActionsTest.moc"
