/*
 * Checks how two folder trees are compared and how the differences become copy plans. The tests
 * write small trees from one-line descriptions into a temporary folder, hand both roots to
 * compareFolders(), and turn the resulting rows, and the plans made from them, back into short
 * strings that can be compared with an expected list. Table-driven cases cover dates, sizes,
 * hidden items, links, order, directions and exclusions. Separate tests cover nested roots, names
 * that differ just in their bytes, and a file that changes between the comparison and the
 * transfer. The last two also run a plan and look at the disk afterwards.
 */
#include "operations/FolderComparison.h"

#include "operations/TransferEngine.h"
#include "platform/LocalPath.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

constexpr qint64 Base = 1'700'000'000; // seconds; every fixture time is relative to it

// Builds a tree from lines "path size seconds" (a file), "path/" (a folder) or
// "path -> target" (a symbolic link); seconds may carry a fraction.
bool build(const QString &root, const QStringList &items)
{
    // The root is made even for an empty list, which is how a case gets an empty folder to
    // compare.
    if (!QDir().mkpath(root))
        return false;
    for (const QString &line : items) {
        // The path is cut at the first space, so a fixture name cannot contain one.
        const QString path = QDir(root).filePath(line.section(u' ', 0, 0));
        if (line.endsWith(u'/')) {
            if (!QDir().mkpath(path))
                return false;
            continue;
        }
        // The link line "l -> t" gives the name "l" from the first space and the target "t" from
        // behind the arrow. The target is written as it stands, so it is relative to the link's
        // own folder and need not exist when the link is made.
        if (line.contains(u" -> "_s)) {
            QDir().mkpath(QFileInfo(path).path());
            if (::symlink(QFile::encodeName(line.section(u" -> "_s, 1)).constData(),
                          QFile::encodeName(path).constData())
                != 0)
                return false;
            continue;
        }
        const int size = line.section(u' ', 1, 1).toInt();
        const double seconds = line.section(u' ', 2, 2).toDouble();
        if (!Test::writeFile(path, QByteArray(size, 'x')))
            return false;
        // The fraction is carried down to nanoseconds because one case lies just past the
        // two-second limit: "2.001" becomes Base + 2 whole seconds and about a million
        // nanoseconds. Whole seconds alone would put that case on the limit instead.
        const qint64 ns = qint64(seconds * 1e9);
        const struct timespec times[2] = {{Base + ns / 1000000000, long(ns % 1000000000)},
                                          {Base + ns / 1000000000, long(ns % 1000000000)}};
        // The dates are set after the contents are written, since writing would move the
        // modification time to now again.
        if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
            return false;
    }
    return true;
}

QString statusName(SyncDifference::Status status)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators points here
    // when a status is added. Until it is handled, such a status shows as an empty word in the
    // rows.
    switch (status) {
    case SyncDifference::Status::onlyLeft:
        return u"onlyLeft"_s;
    case SyncDifference::Status::onlyRight:
        return u"onlyRight"_s;
    case SyncDifference::Status::leftNewer:
        return u"leftNewer"_s;
    case SyncDifference::Status::rightNewer:
        return u"rightNewer"_s;
    case SyncDifference::Status::conflict:
        return u"conflict"_s;
    }
    return {};
}

// "onlyLeft a/b" per row, "/" after a folder row.
QStringList describe(const FolderComparison &comparison)
{
    QStringList rows;
    // Rows keep the order of the comparison, so matching against an expected list checks the
    // sorting as well as the contents.
    for (const SyncDifference &row : comparison.differences)
        rows.append(statusName(row.status) + u' ' + row.displayPath()
                    + (row.isFolder ? u"/"_s : QString()));
    return rows;
}

// "R path" for a step into the right folder, "L path" into the left, "+replace".
QStringList describe(const QList<TransferPlan> &plans, const FolderComparison &comparison)
{
    QStringList steps;
    for (const TransferPlan &plan : plans) {
        // A plan has one destination folder for its steps; whatever does not go into the right
        // folder is labelled as going into the left.
        const bool intoRight = plan.destinationFolder == comparison.right;
        // The root is cut off together with its slash: with the root "/tmp/t/R/", the destination
        // "/tmp/t/R/d/new" becomes "R d/new". This relies on the destinations lying below the
        // plan's folder.
        const QString root = displayPath(plan.destinationFolder) + u'/';
        for (const TransferStep &step : plan.steps)
            steps.append((intoRight ? u"R "_s : u"L "_s)
                         + displayPath(step.destination).mid(root.size())
                         + (step.resolution ? u" +replace"_s : QString()));
    }
    return steps;
}

// Goes through the encoded bytes of the name, the same form in which the byte-exact test passes
// its roots.
QUrl url(const QString &path) { return urlFromLocalPath(QFile::encodeName(path)); }

} // namespace

// The tests share no state: the slots build their trees in temporary folders of their own, so they
// can run alone or in any order.
class FolderComparisonTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void compares_data();
    void compares();
    void plansFollowDirection_data();
    void plansFollowDirection();
    void nestedFoldersAreRefused();
    void namesStayExactBytes();
    void replacedItemChangedSinceIsKept();
    void directionRawValues();
};

void FolderComparisonTest::compares_data()
{
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("right");
    QTest::addColumn<bool>("showHidden");
    QTest::addColumn<QStringList>("rows");
    // Counts the files and links found equal on both sides; folders are left out of the number.
    QTest::addColumn<qint64>("identical");
    // What a both-ways plan would do with the rows. Conflicts appear under "rows" but leave no
    // step here.
    QTest::addColumn<QStringList>("bothWaysSteps");
    QTest::addColumn<qint64>("selfIdentical"); // the left folder against itself

    const QStringList none;
    QTest::newRow("two empty folders") << none << none << true << none << 0ll << none << 0ll;
    // Exactly two seconds still counts as the same date, so with equal sizes the file is
    // identical. The limit itself belongs to the tolerance.
    QTest::newRow("2.0 s apart, equal sizes")
        << QStringList{u"a 5 0"_s} << QStringList{u"a 5 2"_s} << true << none << 1ll << none << 1ll;
    // Within the tolerance the dates cannot name a winner, and 5 against 6 bytes shows that the
    // contents differ. That makes a conflict, for which no step is planned in either direction.
    QTest::newRow("2.0 s apart, sizes differ")
        << QStringList{u"a 5 2"_s} << QStringList{u"a 6 0"_s} << true
        << QStringList{u"conflict a"_s} << 0ll << none << 1ll;
    // At 2.001 seconds the date decides and size no longer matters: the left "a" with 1 byte
    // replaces the right one with 9. "b" has 9 bytes on both sides and is still listed, since its
    // dates lie an hour apart.
    QTest::newRow("more than 2.0 s: the newer one wins, also when smaller")
        << QStringList{u"a 1 2.001"_s, u"b 9 0"_s} << QStringList{u"a 9 0"_s, u"b 9 3600"_s} << true
        << QStringList{u"leftNewer a"_s, u"rightNewer b"_s} << 0ll
        << QStringList{u"R a +replace"_s, u"L b +replace"_s} << 2ll;
    // A folder cannot replace a file or the reverse, so "x" is a conflict. What lies in the folder
    // is still listed as missing on the right, with "x/sub/" as one row that covers "deep". None
    // of it may become a step, because its parent folder does not exist on the right. The
    // comparison with itself counts x/a and x/sub/deep.
    QTest::newRow("folder against a file")
        << QStringList{u"x/"_s, u"x/a 1 0"_s, u"x/sub/"_s, u"x/sub/deep 1 0"_s}
        << QStringList{u"x 3 0"_s} << true
        << QStringList{u"conflict x"_s, u"onlyLeft x/a"_s, u"onlyLeft x/sub/"_s} << 0ll << none
        << 2ll;
    // The folder stands for its whole contents, so neither "d/.h" nor "d/e/f" gets a row. Compared
    // with itself while hidden items are off, "d/.h" is left out and the count is 1.
    QTest::newRow("one-sided folder is one row and one step")
        << QStringList{u"d/"_s, u"d/.h 1 0"_s, u"d/e/f 1 0"_s} << none << false
        << QStringList{u"onlyLeft d/"_s} << 0ll << QStringList{u"R d"_s} << 1ll;
    // Because "d" exists on both sides it gets no row itself. The step names the file inside it,
    // and "d/same" is counted as identical.
    QTest::newRow("folder on both sides is compared inside")
        << QStringList{u"d/"_s, u"d/same 1 0"_s, u"d/new 1 0"_s}
        << QStringList{u"d/"_s, u"d/same 1 0"_s} << true << QStringList{u"onlyLeft d/new"_s} << 1ll
        << QStringList{u"R d/new"_s} << 2ll;
    // ".same" is equal on both sides and would make the count 1 if hidden items were just left out
    // of the rows. "listed" has no dot; it is hidden because compares() writes its name into the
    // ".hidden" file of the left folder.
    QTest::newRow("hidden items off: neither listed nor counted")
        << QStringList{u".dot 1 0"_s,    u".same 1 0"_s, u"listed 1 0"_s,
                       u".hidden 7 0"_s, u".cfg/"_s,     u".cfg/x 1 0"_s}
        << QStringList{u".same 1 0"_s} << false << none << 0ll << none << 0ll;
    QTest::newRow("hidden items on")
        << QStringList{u".dot 1 0"_s, u".same 1 0"_s} << QStringList{u".same 1 0"_s} << true
        << QStringList{u"onlyLeft .dot"_s} << 1ll << QStringList{u"R .dot"_s} << 2ll;
    // Sorting ignores case, so "a" comes before "B", and it reads digits as numbers, so 2 comes
    // before 10. "B/" exists on both sides and has no row, but its content "B/c" stands where the
    // folder would.
    QTest::newRow("numbers by value, a folder before what is below it")
        << QStringList{u"file10 1 0"_s, u"file2 1 0"_s, u"B/"_s, u"B/c 1 0"_s, u"a 1 0"_s}
        << QStringList{u"B/"_s} << true
        << QStringList{u"onlyLeft a"_s, u"onlyLeft B/c"_s, u"onlyLeft file2"_s,
                       u"onlyLeft file10"_s}
        << 0ll << QStringList{u"R a"_s, u"R B/c"_s, u"R file2"_s, u"R file10"_s} << 4ll;
    // "dl" points at the parent of the left folder, so following it would lead back into the tree
    // being compared. Taken as items of their own, both links are rows, steps and, against the
    // same folder, part of the count of 3.
    QTest::newRow("links are compared as themselves, never followed")
        << QStringList{u"t 1 0"_s, u"l -> t"_s, u"dl -> .."_s} << QStringList{u"t 1 0"_s} << true
        << QStringList{u"onlyLeft dl"_s, u"onlyLeft l"_s} << 1ll << QStringList{u"R dl"_s, u"R l"_s}
        << 3ll;
}

void FolderComparisonTest::compares()
{
    QFETCH(QStringList, left);
    QFETCH(QStringList, right);
    QFETCH(bool, showHidden);
    QFETCH(QStringList, rows);
    QFETCH(qint64, identical);
    QFETCH(QStringList, bothWaysSteps);
    QFETCH(qint64, selfIdentical);
    Test::TemporaryDir dir;
    QVERIFY(build(dir.filePath(u"L"_s), left));
    QVERIFY(build(dir.filePath(u"R"_s), right));
    // The fixture language can only fill files with "x", so the real list is written over the 7
    // placeholder bytes here. The test looks for the row by its tag: whoever renames that row must
    // change this string too, or "listed" turns up as a difference.
    if (QByteArray(QTest::currentDataTag()) == "hidden items off: neither listed nor counted")
        QVERIFY(Test::writeFile(dir.filePath(u"L/.hidden"_s), "listed\n"));
    const FolderComparison comparison =
        compareFolders(url(dir.filePath(u"L"_s)), url(dir.filePath(u"R"_s)), showHidden);
    QCOMPARE(describe(comparison), rows);
    QCOMPARE(comparison.identicalCount, identical);
    QCOMPARE(describe(comparison.makeSyncPlans(SyncDirection::bothWays, {}), comparison),
             bothWaysSteps);

    // A folder against itself: every file and link identical, folders not counted.
    const FolderComparison itself =
        compareFolders(url(dir.filePath(u"L"_s)), url(dir.filePath(u"L/"_s)), showHidden);
    // The trailing slash gives the same folder a second spelling, which must neither produce rows
    // nor count as one folder inside the other.
    QVERIFY(itself.differences.isEmpty());
    QVERIFY(!itself.isNested);
    // The left folder "missing" is never created and has to behave like an empty one. So what the
    // right holds is reported as onlyRight, and just at the top level, because a one-sided folder
    // is a single row.
    const FolderComparison fromEmpty =
        compareFolders(url(dir.filePath(u"missing"_s)), url(dir.filePath(u"L"_s)), showHidden);
    for (const SyncDifference &row : fromEmpty.differences) {
        QCOMPARE(row.status, SyncDifference::Status::onlyRight);
        QVERIFY(!row.path.contains('/'));
    }
    QCOMPARE(itself.identicalCount, selfIdentical);
}

void FolderComparisonTest::plansFollowDirection_data()
{
    // The direction is given as its raw string, so the cases also pass through
    // syncDirectionFromRawValue().
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QStringList>("steps");
    // The fixture: a only left, b only right, c newer left, d newer right, e conflict,
    // f a folder only right.
    QTest::newRow("both ways, into the right first")
        << u"bothWays"_s << QStringList()
        << QStringList{u"R a"_s, u"R c +replace"_s, u"L b"_s, u"L d +replace"_s, u"L f"_s};
    QTest::newRow("left to right")
        << u"leftToRight"_s << QStringList() << QStringList{u"R a"_s, u"R c +replace"_s};
    QTest::newRow("right to left")
        << u"rightToLeft"_s << QStringList() << QStringList{u"L b"_s, u"L d +replace"_s, u"L f"_s};
    // Exclusions are matched by the path of a row: "f" drops the folder step and "c" the
    // replacement, while a path without a row is simply ignored.
    QTest::newRow("exclusions, one matching nothing")
        << u"bothWays"_s << QStringList{u"f"_s, u"c"_s, u"nothing/here"_s}
        << QStringList{u"R a"_s, u"L b"_s, u"L d +replace"_s};
    // The steps of all plans are joined into one list before the comparison, so an empty list says
    // that nothing would be copied, not how many plans there are.
    QTest::newRow("everything excluded")
        << u"rightToLeft"_s << QStringList{u"b"_s, u"d"_s, u"f"_s} << QStringList();
}

void FolderComparisonTest::plansFollowDirection()
{
    QFETCH(QString, direction);
    QFETCH(QStringList, excluded);
    QFETCH(QStringList, steps);
    Test::TemporaryDir dir;
    // "c" and "d" lie 100 seconds apart, well past the tolerance, in opposite directions. "e" has
    // 1 against 2 bytes and dates 1 second apart, so it is a conflict and must not appear in a
    // plan, whatever the direction.
    QVERIFY(build(dir.filePath(u"L"_s), {u"a 1 0"_s, u"c 1 100"_s, u"d 1 0"_s, u"e 1 0"_s}));
    QVERIFY(build(dir.filePath(u"R"_s),
                  {u"b 1 0"_s, u"c 1 0"_s, u"d 1 100"_s, u"e 2 1"_s, u"f/"_s, u"f/g 1 0"_s}));
    const FolderComparison comparison =
        compareFolders(url(dir.filePath(u"L"_s)), url(dir.filePath(u"R"_s)), true);
    // Paths are kept as bytes in a comparison, so the exclusions are converted to bytes before
    // they are handed over.
    QSet<QByteArray> excludedPaths;
    for (const QString &path : excluded)
        excludedPaths.insert(path.toUtf8());
    const auto parsed = syncDirectionFromRawValue(direction);
    // Must come before the value is used: an unknown string gives no direction, and reading it
    // would be undefined.
    QVERIFY(parsed);
    QCOMPARE(describe(comparison.makeSyncPlans(*parsed, excludedPaths), comparison), steps);
}

void FolderComparisonTest::nestedFoldersAreRefused()
{
    Test::TemporaryDir dir;
    QVERIFY(build(dir.filePath(u"outer"_s), {u"inner/"_s, u"inner/a 1 0"_s, u"b 1 0"_s}));
    // The link sits beside "outer" but leads into it, so the nesting shows only once links are
    // resolved; the two path strings do not reveal it.
    QVERIFY(QFile::link(dir.filePath(u"outer/inner"_s), dir.filePath(u"alias"_s)));
    // The pairs cover both orders: first the right folder lies inside the left, then the left,
    // reached through the link, inside the right.
    for (const auto &[left, right] :
         {std::pair{u"outer"_s, u"outer/inner"_s}, std::pair{u"alias"_s, u"outer"_s}}) {
        const FolderComparison comparison =
            compareFolders(url(dir.filePath(left)), url(dir.filePath(right)), true);
        QVERIFY(comparison.isNested);
        QVERIFY(comparison.differences.isEmpty());
        // Even when a caller asks for plans without looking at isNested, a nested pair gives none.
        QVERIFY(comparison.makeSyncPlans(SyncDirection::bothWays, {}).isEmpty());
    }
    // "outer2" starts like "outer" but is beside it, not inside.
    QVERIFY(build(dir.filePath(u"outer2"_s), {}));
    // A plain test for a common beginning would wrongly call these two nested; the match has to
    // end at a path separator.
    QVERIFY(!compareFolders(url(dir.filePath(u"outer"_s)), url(dir.filePath(u"outer2"_s)), true)
                 .isNested);
}

void FolderComparisonTest::namesStayExactBytes()
{
    Test::TemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray nfc = "caf\xC3\xA9";  // é composed
    const QByteArray nfd = "cafe\xCC\x81"; // e + combining acute
    const QByteArray latin1 = "na\xEFve";  // not UTF-8
    QVERIFY(QDir().mkpath(dir.filePath(u"L"_s)) && QDir().mkpath(dir.filePath(u"R"_s)));
    // Opens by raw bytes instead of QString, because the Latin-1 name is not valid UTF-8 and might
    // not survive the conversion. The files stay empty and are made within moments of one another,
    // so neither size nor date sets them apart.
    const auto touch = [&](const QByteArray &relative) {
        const int fd = ::open(root + "/" + relative, O_CREAT | O_WRONLY, 0644);
        return fd >= 0 && ::close(fd) == 0;
    };
    // Left: the folder spelled composed, holding a file the right lacks; right: the
    // same folder spelled decomposed. Left also holds both spellings of one file.
    QVERIFY(::mkdir(root + "/L/" + nfc, 0755) == 0 && ::mkdir(root + "/R/" + nfd, 0755) == 0);
    QVERIFY(touch("L/" + nfc + "/plain") && touch("L/" + latin1));
    // Two names on the left match one on the right once spelling is ignored. Which of them belongs
    // to it cannot be decided, so both become conflicts, even the one whose bytes are equal on
    // both sides.
    QVERIFY(touch("L/x" + nfc) && touch("L/x" + nfd) && touch("R/x" + nfc));
    const FolderComparison comparison =
        compareFolders(urlFromLocalPath(root + "/L"), urlFromLocalPath(root + "/R"), true);
    QCOMPARE(comparison.differences.size(), 4);
    const SyncDifference &inside = comparison.differences.at(0);
    QCOMPARE(inside.status, SyncDifference::Status::onlyLeft);
    // The two composed and decomposed folders are treated as one, so the row needs a path for each
    // side. Using the left path on the right would name a folder that does not exist there.
    QCOMPARE(inside.leftPath, nfc + "/plain");
    QCOMPARE(inside.rightPath, nfd + "/plain"); // below the right side's own spelling
    QCOMPARE(comparison.differences.at(1).path, latin1);
    QSet<QByteArray> twins;
    // The test leaves the order of the twins open and collects them in a set.
    for (const SyncDifference &row : comparison.differences.mid(2)) {
        QCOMPARE(row.status, SyncDifference::Status::conflict);
        twins.insert(row.path);
    }
    QCOMPARE(twins, (QSet<QByteArray>{"x" + nfc, "x" + nfd}));

    const QList<TransferPlan> plans = comparison.makeSyncPlans(SyncDirection::bothWays, {});
    // Nothing is missing on the left and conflicts give no steps, so the plan into the right
    // folder is the only one, with the plain file and the Latin-1 name as its steps.
    QCOMPARE(plans.size(), 1);
    QCOMPARE(plans[0].steps.size(), 2);
    QCOMPARE(localPathBytes(plans[0].steps[0].destination), root + "/R/" + nfd + "/plain");
    QCOMPARE(localPathBytes(plans[0].steps[1].source), root + "/L/" + latin1);
    QCOMPARE(localPathBytes(plans[0].steps[1].destination), root + "/R/" + latin1);
    TransferProgress progress;
    const TransferResult result = runTransferPlan(plans[0], progress);
    QVERIFY2(!result.error, qPrintable(result.error ? result.error->message : QString()));
    struct stat st;
    QVERIFY(::lstat(root + "/R/" + nfd + "/plain", &st) == 0);
    QVERIFY(::lstat(root + "/R/" + latin1, &st) == 0);
    // Had the copy used the left spelling, a second folder that looks the same on screen would
    // stand beside the first.
    QVERIFY(::lstat(root + "/R/" + nfc, &st) != 0); // no second folder appeared
}

void FolderComparisonTest::replacedItemChangedSinceIsKept()
{
    Test::IsolatedHome home; // the replaced file goes to a Trash of its own
    QVERIFY(home.isValid());
    const QString left = home.filePath(u"L"_s);
    const QString right = home.filePath(u"R"_s);
    QVERIFY(build(left, {u"old 3 100"_s, u"new 3 100"_s}));
    QVERIFY(build(right, {u"old 3 0"_s, u"new 3 0"_s}));
    const FolderComparison comparison = compareFolders(url(left), url(right), true);
    // The order matters below: the first step is "new", which is to fail, and removing it leaves
    // "old".
    QCOMPARE(describe(comparison), (QStringList{u"leftNewer new"_s, u"leftNewer old"_s}));
    QList<TransferPlan> plans = comparison.makeSyncPlans(SyncDirection::leftToRight, {});
    QCOMPARE(plans.size(), 1);

    // "new" is edited on the right after the comparison: its step must not replace it.
    QVERIFY(Test::writeFile(right + u"/new"_s, "edited since"));
    TransferProgress progress;
    const TransferResult result = runTransferPlan(plans[0], progress);
    // The run has to report the skipped file by name, not pass over it in silence, and its edited
    // contents must survive.
    QVERIFY(result.error);
    QVERIFY2(result.error->message.contains(u"“new”"_s), qPrintable(result.error->message));
    QCOMPARE(Test::readFile(right + u"/new"_s), QByteArray("edited since"));

    // The untouched one is replaced, and the older file is in the Trash.
    plans[0].steps.removeFirst();
    TransferProgress again;
    QVERIFY(!runTransferPlan(plans[0], again).error);
    // The date Base + 100 comes from the left file, so the copy keeps the modification time. With
    // the time of copying instead, the next comparison would see the right side as newer.
    QCOMPARE(QFileInfo(right + u"/old"_s).lastModified().toSecsSinceEpoch(), Base + 100);
    QVERIFY(QFileInfo::exists(home.dataHome() + u"/Trash/files/old"_s));
}

void FolderComparisonTest::directionRawValues()
{
    // The strings are checked by turning them back, so a new spelling passes as long as both
    // functions agree on it.
    for (SyncDirection direction :
         {SyncDirection::leftToRight, SyncDirection::bothWays, SyncDirection::rightToLeft})
        QCOMPARE(syncDirectionFromRawValue(syncDirectionRawValue(direction)), direction);
    // Matching is case-sensitive, and a null string gives no direction instead of a default.
    QVERIFY(!syncDirectionFromRawValue(u"LeftToRight"_s));
    QVERIFY(!syncDirectionFromRawValue(QString()));
}

// Runs with a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(FolderComparisonTest)
#include "FolderComparisonTest.moc"
