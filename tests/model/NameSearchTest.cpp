/*
 * Checks the file name search by building small trees in temporary folders and comparing the
 * addresses it delivers with the paths expected. Most tests pass a text, a list of roots, a limit
 * and a cancellation to startNameSearch and gather batches in a Collected object, whose lock is
 * needed because batches come from worker threads. The results are read as soon as the call
 * returns, without waiting. Other tests use the parts beneath it: a query matched against the
 * bytes of one name, and the functions that match the entries of a single folder again after a
 * walk. Two tests need the right to mount and are skipped without it.
 */
#include "model/NameSearch.h"
#include "model/TextFolding.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

namespace {

// Every batch, collected from the workers' threads.
struct Collected
{
    // Guards the two members below while batches arrive, since several workers may call back at
    // the same time.
    QMutex lock;
    QList<QUrl> urls;
    int batches = 0;

    // The function points back to this object, which must outlive the search. A local variable is
    // enough, because the tests find the results complete when startNameSearch() returns.
    NameSearch::BatchCallback callback()
    {
        return [this](const QList<QUrl> &batch) {
            const QMutexLocker locker(&lock);
            urls.append(batch);
            ++batches;
        };
    }
    // Sorted, because the order of batches depends on how the workers' threads happen to run.
    QStringList relativePaths(const QString &root)
    {
        const QMutexLocker locker(&lock);
        QStringList paths;
        for (const QUrl &url : std::as_const(urls))
            paths.append(QDir(root).relativeFilePath(url.toLocalFile()));
        paths.sort();
        return paths;
    }
};

} // namespace

class NameSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matches_data();
    void matches();
    void limitPerRootAndFreshCountForNextRoot();
    void blankTextOrNoRootsCallsNothing();
    void cancelledSearchReadsNothing();
    void symbolicLinkToFolderIsNotFollowed();
    void composedAndDecomposedNamesMatch();
    void namesFoldAsAWhole_data();
    void namesFoldAsAWhole();
    void everyCharacterFoldedToAsciiMatchesIt();
    void folderDeeperThanPathMaxIsRead();
    void generatedTreeMatchesFind();
    void cancelEndsTheWalkAndSkipsLaterRoots();
    void mountPointMatchesButIsNotRead();
    void bindMountOfTheSameVolumeIsRead();
    void entriesAreNotMatchedThroughALink();
    void wholeFolderMatchedAgain_data();
    void wholeFolderMatchedAgain();
};

void NameSearchTest::matches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("includeHidden");
    QTest::addColumn<QStringList>("expected");

    // The expected list holds a file inside "Data.NOINDEX" but not the one inside "x.noindex", so
    // for this ending case matters. The decomposed spelling of the first file is added by the test
    // itself.
    QTest::newRow("nested, case and accents ignored")
        << u"cafe"_s << false
        << QStringList{u"a/b/c/CAFÉ.txt"_s, u"a/café"_s, u"a/café/Cafeteria.md"_s,
                       u"Data.NOINDEX/cafe-in-noindex"_s};
    // Only the blanks around the text go, here a space and a tab in front and a space behind.
    QTest::newRow("surrounding spaces trimmed")
        << u" \tcafeteria "_s << false << QStringList{u"a/café/Cafeteria.md"_s};
    // Skipped trees: a matching name is reported, its contents never read.
    QTest::newRow("skipped folders match but are not read")
        << u"node"_s << false << QStringList{u"node_modules"_s};
    // Covers both a hidden file and a visible name inside a hidden folder; the next row shows the
    // same two with hidden entries included.
    QTest::newRow("hidden entries skipped entirely") << u"secret"_s << false << QStringList{};
    QTest::newRow("hidden entries with hidden shown")
        << u"secret"_s << true << QStringList{u".hidden/secret.txt"_s, u".secret"_s};
    QTest::newRow(".git matches with hidden shown, never read")
        << u"git"_s << true << QStringList{u".git"_s};
    // The folder searched is itself called "root", and an empty result shows that just what lies
    // below it is matched.
    QTest::newRow("root's own name not tested") << u"root"_s << false << QStringList{};
    // Bundles by their extension, in any case: matched, never read.
    QTest::newRow("bundles match but are not read")
        << u"tool"_s << false << QStringList{u"Tools.app"_s};
    QTest::newRow("names listed in .hidden are hidden")
        << u"listed"_s << false << QStringList{u"folder/shown-listed"_s};
    QTest::newRow("names listed in .hidden with hidden shown")
        << u"listed"_s << true << QStringList{u"folder/hidden-listed"_s, u"folder/shown-listed"_s};
    // Hidden entries are included here, so being hidden is not what keeps the contents of the two
    // trash folders out.
    QTest::newRow("trash folders are not read") << u"thrown"_s << true << QStringList{};
}

void NameSearchTest::matches()
{
    QFETCH(QString, text);
    QFETCH(bool, includeHidden);
    QFETCH(QStringList, expected);

    // The tree sits one level below the temporary folder so that the root has a known name for the
    // row that searches for it.
    QTemporaryDir dir;
    const QString root = dir.filePath(u"root"_s);
    for (const QString &path :
         {u"a/b/c/CAFÉ.txt"_s, u"a/café/Cafeteria.md"_s, u"node_modules/cafe.js"_s,
          u".hidden/secret.txt"_s, u".secret"_s, u".git/cafe"_s, u"Data.NOINDEX/cafe-in-noindex"_s,
          u"x.noindex/cafe-not-read"_s, u"other.txt"_s, u"Tools.app/tool-inside"_s,
          u"Archive.APP/tool-in-archive"_s, u"folder/hidden-listed"_s, u"folder/shown-listed"_s,
          u".Trash-%1/files/thrown"_s.arg(::getuid()), u".Trash/thrown-too"_s})
        QVERIFY(writeFile(QDir(root).filePath(path)));
    // The list also names an entry that does not exist, which must make no difference.
    QVERIFY(writeFile(QDir(root).filePath(u"folder/.hidden"_s), "hidden-listed\nnot-there\n"));
    // A name in decomposed form still matches its composed spelling.
    QVERIFY(writeFile(QDir(root).filePath(u"a/b/c/CAFE\u0301.txt"_s)));
    // Of the texts in the rows only "cafe" meets this extra file, so only that row expects it.
    if (text == u"cafe")
        expected.append(u"a/b/c/CAFE\u0301.txt"_s);
    expected.sort();

    Collected collected;
    FolderScanner::Cancellation cancellation;
    // The limit of 5000 is far above the size of the tree, so nothing is cut here.
    NameSearch::startNameSearch(text, {QUrl::fromLocalFile(root)}, includeHidden, 5000,
                                cancellation, collected.callback());
    QCOMPARE(collected.relativePaths(root), expected);
}

void NameSearchTest::limitPerRootAndFreshCountForNextRoot()
{
    QTemporaryDir dir;
    // The first root spreads its 30 matches over 30 folders and the second keeps them in one, so
    // the limit has to hold both across folders and within a single one.
    for (int i = 0; i < 30; ++i) {
        QVERIFY(writeFile(dir.filePath(u"one/sub%1/match%1"_s.arg(i))));
        QVERIFY(writeFile(dir.filePath(u"two/match%1"_s.arg(i))));
    }
    Collected collected;
    FolderScanner::Cancellation cancellation;
    // The first root does not exist; it must add nothing and not stop the search of the roots
    // after it.
    NameSearch::startNameSearch(u"match"_s,
                                {QUrl::fromLocalFile(dir.filePath(u"missing"_s)),
                                 QUrl::fromLocalFile(dir.filePath(u"one"_s)),
                                 QUrl::fromLocalFile(dir.filePath(u"two"_s))},
                                false, 10, cancellation, collected.callback());
    const QStringList paths = collected.relativePaths(dir.path());
    // Ten from each of the two existing roots: the count starts afresh for the second instead of
    // being used up by the first.
    QCOMPARE(paths.size(), 20);
    QCOMPARE(paths.filter(QRegularExpression(u"^one/"_s)).size(), 10);
    QCOMPARE(paths.filter(QRegularExpression(u"^two/"_s)).size(), 10);
}

void NameSearchTest::blankTextOrNoRootsCallsNothing()
{
    QTemporaryDir dir;
    // A file named with a single space would match if the blank text were searched for as it
    // stands.
    QVERIFY(writeFile(dir.filePath(u" "_s)));
    Collected collected;
    FolderScanner::Cancellation cancellation;
    NameSearch::startNameSearch(u" \t"_s, {QUrl::fromLocalFile(dir.path())}, true, 5000,
                                cancellation, collected.callback());
    NameSearch::startNameSearch(u"x"_s, {}, true, 5000, cancellation, collected.callback());
    // Counts calls rather than addresses, so that even an empty batch would be noticed.
    QCOMPARE(collected.batches, 0);
}

void NameSearchTest::cancelledSearchReadsNothing()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"match"_s)));
    Collected collected;
    FolderScanner::Cancellation cancellation;
    // Cancelled before the search begins, so not a single batch may come, although the folder
    // holds a match.
    cancellation.cancel();
    NameSearch::startNameSearch(u"match"_s, {QUrl::fromLocalFile(dir.path())}, true, 5000,
                                cancellation, collected.callback());
    QCOMPARE(collected.batches, 0);
}

void NameSearchTest::symbolicLinkToFolderIsNotFollowed()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"target/linked-match"_s)));
    QVERIFY(QDir(dir.path()).mkdir(u"root"_s));
    // The link's own name holds the text, and so does the file behind it. Only the link may be
    // reported, as the target lies outside the root and links are not entered.
    QVERIFY(QFile::link(dir.filePath(u"target"_s), dir.filePath(u"root/link-match"_s)));
    Collected collected;
    FolderScanner::Cancellation cancellation;
    NameSearch::startNameSearch(u"match"_s, {QUrl::fromLocalFile(dir.filePath(u"root"_s))}, false,
                                5000, cancellation, collected.callback());
    QCOMPARE(collected.relativePaths(dir.filePath(u"root"_s)), QStringList{u"link-match"_s});
}

void NameSearchTest::composedAndDecomposedNamesMatch()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"nfc/R\u00e9sum\u00e9.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"nfd/Re\u0301sume\u0301.txt"_s)));
    Collected collected;
    FolderScanner::Cancellation cancellation;
    NameSearch::startNameSearch(u"resume"_s, {QUrl::fromLocalFile(dir.path())}, false, 5000,
                                cancellation, collected.callback());
    // The addresses are compared with the exact spelling on disk: folding serves the match alone,
    // and each name comes back composed or decomposed as it was made.
    QCOMPARE(collected.relativePaths(dir.path()),
             (QStringList{u"nfc/R\u00e9sum\u00e9.txt"_s, u"nfd/Re\u0301sume\u0301.txt"_s}));
}

void NameSearchTest::namesFoldAsAWhole_data()
{
    QTest::addColumn<QString>("text");
    // The needle begins before an accented letter and ends behind it, so it cannot be found by
    // looking only at the plain ASCII tail of the name.
    QTest::newRow("accent before the digits") << u"resume_12"_s;
    QTest::newRow("decomposed accent before the digits") << u"cafe m"_s;
    QTest::newRow("across the last accent") << u"e-1"_s;
    // The name is a plain K followed by U+212A, and the second folds to k as well, giving "kk_7".
    QTest::newRow("kelvin sign") << u"kk_7"_s;
    // The name holds the two parts U+1100 and U+1161, which compose to the syllable U+AC00 of the
    // needle.
    QTest::newRow("jamo composing to a syllable") << u"\uAC00-3"_s;
    // Shares everything but its digit with two of the names, so it catches a match that gives up
    // checking too early. No name should be found.
    QTest::newRow("digit that is no match") << u"resume_8"_s;
    QTest::newRow("upper case after the accent") << u"\u00E9TE"_s;
    QTest::newRow("accented needle") << u"na\u00EFve"_s;
    // U+037E is canonically equivalent to the semicolon, so a name without an ASCII semicolon
    // still has to match one.
    QTest::newRow("greek question mark before a digit") << u";7"_s;
    QTest::newRow("digits the accented name lacks") << u"e_34"_s;
}

// Names holding other than ASCII match as the fold of the whole name does, for
// needles that reach across their last non-ASCII character and beyond.
void NameSearchTest::namesFoldAsAWhole()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QStringList names{u"r\u00E9sum\u00E9_12.txt"_s, u"Cafe\u0301 menu.txt"_s,
                            u"na\u00EFve caf\u00E9-1.txt"_s, u"K\u212A_7.txt"_s,
                            u"\u1100\u1161-3.txt"_s, u"\u00C9TE.md"_s,
                            u"r\u00E9sum\u00E9_12 copy.txt"_s, u"plain_12.txt"_s,
                            u"why\u037E7.txt"_s};
    QStringList expected;
    for (const QString &name : names) {
        QVERIFY(writeFile(dir.filePath(name)));
        // The expectation is computed the slow and simple way, by folding the whole name and the
        // whole text, so that any shortcut in the search is measured against it.
        if (foldedForMatching(name).contains(foldedForMatching(text)))
            expected.append(name);
    }
    expected.sort();
    Collected collected;
    FolderScanner::Cancellation cancellation;
    NameSearch::startNameSearch(text, {QUrl::fromLocalFile(dir.path())}, false, 5000,
                                cancellation, collected.callback());
    QCOMPARE(collected.relativePaths(dir.path()), expected);
    // Keeps the rows meaningful: apart from the two that are meant to find nothing, an empty
    // expectation would mean that a row tests nothing.
    QVERIFY(!expected.isEmpty() || text == u"resume_8" || text == u"e_34");
}

// A name holding other than ASCII is ruled out by its bytes when it lacks a character
// of the text that nothing else folds to; every character that folds to some ASCII
// must still match that ASCII.
void NameSearchTest::everyCharacterFoldedToAsciiMatchesIt()
{
    // One query per ASCII character, made when first needed and used again, as the loop below goes
    // through more than a million code points.
    std::map<QChar, NameSearch::NameQuery> queries;
    int folded = 0;
    for (char32_t code = 0x80; code <= 0x10FFFF; ++code) {
        // Surrogates are not characters of their own and have no valid UTF-8 form, so they are
        // stepped over.
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        const QString character = QString::fromUcs4(&code, 1);
        // A fold may hold several characters or some that are not ASCII. Each ASCII one is tried
        // as a text of its own.
        for (const QChar c : foldedForMatching(character)) {
            // Space and tab are left out because a text made up of blanks searches for nothing.
            if (c.unicode() >= 0x80 || c == u' ' || c == u'\t')
                continue;
            auto query = queries.find(c);
            if (query == queries.end())
                query = queries.emplace(c, NameSearch::NameQuery(QString(c))).first;
            // The query is given UTF-8 bytes, the form in which it would meet a name on disk, and
            // not the decoded string.
            const QByteArray bytes = character.toUtf8();
            if (!query->second.matches(std::string_view(bytes.constData(), size_t(bytes.size()))))
                QFAIL(qPrintable(u"U+%1 folds to \"%2\" but does not match it"_s.arg(
                    quint32(code), 4, 16, QChar(u'0')).arg(c)));
            ++folded;
        }
    }
    // Guards against the loop passing because the fold produced no ASCII and hence nothing was
    // compared.
    QVERIFY(folded > 400); // the accented Latin letters at least
}

namespace {

// Removes the tree below the folder open as `fd`, however deep, by descriptor.
void removeTreeAt(int fd)
{
    // fdopendir() takes over the descriptor it gets and closedir() closes it. It is given a
    // duplicate so that `fd` stays open for the removals below, and the caller still has to close
    // `fd`.
    DIR *folder = ::fdopendir(::dup(fd));
    if (folder == nullptr)
        return;
    // The names are collected before anything is removed, so the folder does not change while it
    // is being read, and its stream is closed before the descent into the next level.
    QList<QByteArray> names;
    while (dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(folder);
    for (const QByteArray &name : std::as_const(names)) {
        // Removes files and links. On a folder this call fails, and the steps below empty it first
        // and then remove it.
        if (::unlinkat(fd, name.constData(), 0) == 0)
            continue;
        // Opened relative to the parent's descriptor, so no path longer than one name is ever
        // passed, however deep the tree. O_NOFOLLOW keeps the removal from leaving the tree
        // through a link.
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (child >= 0) {
            removeTreeAt(child);
            ::close(child);
        }
        ::unlinkat(fd, name.constData(), AT_REMOVEDIR);
    }
}

} // namespace

void NameSearchTest::folderDeeperThanPathMaxIsRead()
{
    QTemporaryDir dir;
    // Stays below the usual limit of 255 bytes for one name, so only the length of the whole path
    // is out of the ordinary.
    const QByteArray longName(200, 'd');
    int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    // `fd` moves down the tree and is closed on the way; this duplicate keeps hold of the top for
    // removing the tree at the end.
    const int top = ::dup(fd);
    // 30 levels of 200 bytes: far beyond PATH_MAX, made one level at a time.
    for (int level = 0; level < 30; ++level) {
        QVERIFY(::mkdirat(fd, longName.constData(), 0700) == 0);
        // The next level is opened before the current one is closed, as it can only be reached
        // through it.
        const int next = ::openat(fd, longName.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        QVERIFY(fd >= 0);
    }
    const int file = ::openat(fd, "deep-match.txt", O_WRONLY | O_CREAT, 0600);
    QVERIFY(file >= 0);
    ::close(file);
    ::close(fd);

    Collected collected;
    FolderScanner::Cancellation cancellation;
    NameSearch::startNameSearch(u"deep-match"_s, {QUrl::fromLocalFile(dir.path())}, false, 5000,
                                cancellation, collected.callback());
    // Removed before the checks, because a failing check leaves the function at once and the tree
    // would stay behind. It is removed by descriptor since its full path is too long for calls
    // that take one.
    removeTreeAt(top);
    ::close(top);
    QCOMPARE(collected.urls.size(), 1);
    // Thirty levels of 200 bytes and a slash make 6030 characters, against a PATH_MAX of 4096 on
    // Linux. The address has to carry that path in full.
    QVERIFY(collected.urls.first().toLocalFile().size() > PATH_MAX);
    QVERIFY(collected.urls.first().toLocalFile().endsWith(u"/deep-match.txt"_s));
}

void NameSearchTest::generatedTreeMatchesFind()
{
    QTemporaryDir dir;
    // A fixed seed gives the same tree on every run, so a failure can be repeated.
    QRandomGenerator random(42);
    // With these letters alone no name can be hidden, a bundle or one of the skipped folders, so
    // the search has no reason to leave out anything that find lists. ASCII letters also keep the
    // two programs' ideas of case the same.
    const QString letters = u"abcdefgABCDEFG"_s;
    const auto randomName = [&] {
        QString name;
        // bounded(6) gives 0 to 5, so names have 2 to 7 letters.
        const int length = 2 + int(random.bounded(6));
        for (int i = 0; i < length; ++i)
            name += letters[int(random.bounded(letters.size()))];
        return name;
    };
    // The empty string stands for the top folder and makes sure there is a parent to pick from the
    // start.
    QStringList folders{QString()};
    for (int i = 0; i < 3000; ++i) {
        // Any folder made so far may be the parent, so the tree grows in depth as well as in
        // width.
        const QString parent = folders[int(random.bounded(folders.size()))];
        const QString path = parent.isEmpty() ? randomName() : parent + u'/' + randomName();
        // About one entry in four becomes a folder and joins the possible parents; the others
        // become files.
        if (random.bounded(4) == 0) {
            QDir(dir.path()).mkpath(path);
            folders.append(path);
        } else {
            QVERIFY(writeFile(dir.filePath(path)));
        }
    }
    QProcess find;
    // -mindepth 1 leaves out the starting folder, whose own name the search does not test either,
    // and -iname ignores case.
    find.start(u"find"_s, {dir.path(), u"-mindepth"_s, u"1"_s, u"-iname"_s, u"*ab*"_s});
    QVERIFY(find.waitForFinished(60000));
    QStringList expected;
    for (const QByteArray &line : find.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            expected.append(QDir(dir.path()).relativeFilePath(QFile::decodeName(line)));
    }
    expected.sort();
    // Makes sure the generated tree has enough matches for the comparison to mean something.
    QVERIFY(expected.size() > 50);

    Collected collected;
    FolderScanner::Cancellation cancellation;
    // Asked in upper case, while find is given lower case; both have to ignore it. The limit of
    // 5000 exceeds the 3000 entries generated, so nothing is cut.
    NameSearch::startNameSearch(u"AB"_s, {QUrl::fromLocalFile(dir.path())}, false, 5000,
                                cancellation, collected.callback());
    QCOMPARE(collected.relativePaths(dir.path()), expected);
}

void NameSearchTest::cancelEndsTheWalkAndSkipsLaterRoots()
{
    QTemporaryDir dir;
    // Each match sits in a chain of folders of its own, so the walk still has much to read when
    // the first batch arrives.
    for (int i = 0; i < 400; ++i)
        QVERIFY(writeFile(dir.filePath(u"one/f%1/g%1/match%1"_s.arg(i))));
    QVERIFY(writeFile(dir.filePath(u"two/match-in-two"_s)));
    FolderScanner::Cancellation cancellation;
    QMutex lock;
    QList<QUrl> found;
    // Cancelled at the first batch, as the owner would from another thread.
    NameSearch::startNameSearch(
        u"match"_s,
        {QUrl::fromLocalFile(dir.filePath(u"one"_s)), QUrl::fromLocalFile(dir.filePath(u"two"_s))},
        false, 5000, cancellation, [&](const QList<QUrl> &batch) {
            // The lock protects `found`, since another worker may deliver a batch at the same
            // moment. Every batch cancels again, which changes nothing after the first time.
            const QMutexLocker locker(&lock);
            found.append(batch);
            cancellation.cancel();
        });
    // Batches from the first root may still come after the cancelling, so the test does not count
    // them. What it demands is that nothing from the second root was reported.
    for (const QUrl &url : std::as_const(found))
        QVERIFY(!url.toLocalFile().contains(u"/two/"_s));
}

void NameSearchTest::mountPointMatchesButIsNotRead()
{
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(u"mounted-match"_s);
    QVERIFY(QDir().mkpath(mountPoint));
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"none"_s, mountPoint}) != 0)
        QSKIP("Cannot mount a tmpfs here (needs root in a namespace that allows mounts)");
    // The outcome is kept and checked further down: a check here could leave the function with the
    // file system still mounted.
    const bool written = writeFile(QDir(mountPoint).filePath(u"inner-match"_s));
    Collected collected;
    FolderScanner::Cancellation cancellation;
    NameSearch::startNameSearch(u"match"_s, {QUrl::fromLocalFile(dir.path())}, false, 5000,
                                cancellation, collected.callback());
    // Unmounted before any check, so that the temporary folder can be removed even when one fails.
    QProcess::execute(u"umount"_s, {mountPoint});
    QVERIFY(written);
    // The mount point is matched by its name like any entry, but the file inside lies on another
    // device and is not reached.
    QCOMPARE(collected.relativePaths(dir.path()), QStringList{u"mounted-match"_s});
}

// A bind mount shows a folder of the same file system a second time: the walk, which
// stays on the root's device rather than on its mount, reads it like any folder.
void NameSearchTest::bindMountOfTheSameVolumeIsRead()
{
    QTemporaryDir dir;
    const QString store = dir.filePath(u"store"_s);
    // The mount point lies beside the folder it shows, under the same root, so one file is
    // reachable by two paths and has to be reported under both.
    const QString bound = dir.filePath(u"bound/inner"_s);
    QVERIFY(writeFile(QDir(store).filePath(u"kept-match"_s)));
    QVERIFY(QDir().mkpath(bound));
    if (QProcess::execute(u"mount"_s, {u"--bind"_s, store, bound}) != 0)
        QSKIP("Cannot bind-mount here (needs root in a namespace that allows mounts)");
    Collected collected;
    FolderScanner::Cancellation cancellation;
    NameSearch::startNameSearch(u"match"_s, {QUrl::fromLocalFile(dir.path())}, false, 5000,
                                cancellation, collected.callback());
    // Unmounted before the comparison, which leaves the function when it fails.
    QProcess::execute(u"umount"_s, {bound});
    QCOMPARE(collected.relativePaths(dir.path()),
             (QStringList{u"bound/inner/kept-match"_s, u"store/kept-match"_s}));
}

// A folder matched again after a walk is opened from the root down: a link swapped in
// on the way since leads into a tree the walk never read, and nothing there matches.
void NameSearchTest::entriesAreNotMatchedThroughALink()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"elsewhere/holder/zqx-planted.txt"_s)));
    QVERIFY(QFile::link(dir.filePath(u"elsewhere"_s), dir.filePath(u"linked"_s)));
    const QUrl root = QUrl::fromLocalFile(dir.path());
    const auto matcher = NameSearch::nameMatcher(u"zqx"_s);
    // The two paths lead to the same folder, one directly and one through the link, so any
    // difference in the results comes from the link alone.
    const QByteArray real = QFile::encodeName(dir.filePath(u"elsewhere/holder"_s));
    const QByteArray through = QFile::encodeName(dir.filePath(u"linked/holder"_s));
    const QList<QByteArray> names{"zqx-planted.txt"};
    // The direct path must give a match first; without this control an empty answer through the
    // link could have another cause, such as a wrong name.
    QCOMPARE(NameSearch::matchEntries(root, real, names, false, matcher).size(), 1);
    QCOMPARE(NameSearch::matchEntries(root, through, names, false, matcher), QList<QUrl>());
    QCOMPARE(NameSearch::matchFolder(root, real, false, 10, matcher).urls.size(), 1);
    QCOMPARE(NameSearch::matchFolder(root, through, false, 10, matcher).urls, QList<QUrl>());
}

void NameSearchTest::wholeFolderMatchedAgain_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("includeHidden");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("expected"); // all that may match; `limit` of them when cut
    QTest::addColumn<bool>("isCut");

    const QStringList visible{u"zqx-1.txt"_s, u"zqx-dir"_s};
    QTest::newRow("visible entries, folders too") << u"plain"_s << false << 10 << visible << false;
    // The dot sorts before letters, so putting the hidden name in front keeps the expected list in
    // sorted order.
    QTest::newRow("hidden entries when asked")
        << u"plain"_s << true << 10 << (QStringList{u".zqx-dot.txt"_s} + visible) << false;
    // Two entries match and one is allowed. Which one comes depends on the order in which the
    // folder is read, so the test accepts either and checks the count and the flag.
    QTest::newRow("cut at the limit") << u"plain"_s << false << 1 << visible << true;
    // The folder named is itself hidden, so its plainly named entry must not appear unless hidden
    // entries are asked for.
    QTest::newRow("hidden folder is not read")
        << u".secret"_s << false << 10 << QStringList() << false;
    QTest::newRow("hidden folder when asked")
        << u".secret"_s << true << 10 << QStringList{u"zqx-3.txt"_s} << false;
    // Hidden entries are included here, so this folder is kept out by its name alone.
    QTest::newRow("skipped folder is not read")
        << u"node_modules"_s << true << 10 << QStringList() << false;
    // A folder that does not exist gives an empty result that is not marked as cut, like a folder
    // without matches.
    QTest::newRow("gone folder") << u"gone"_s << false << 10 << QStringList() << false;
}

void NameSearchTest::wholeFolderMatchedAgain()
{
    QFETCH(QString, folder);
    QFETCH(bool, includeHidden);
    QFETCH(int, limit);
    QFETCH(QStringList, expected);
    QFETCH(bool, isCut);
    QTemporaryDir dir;
    // The tree also holds "zqx-below.txt" inside the matching folder "zqx-dir". No row expects it,
    // since a folder is matched one level deep only.
    for (const QString &path :
         {u"plain/zqx-1.txt"_s, u"plain/zqx-dir/zqx-below.txt"_s, u"plain/other.txt"_s,
          u"plain/.zqx-dot.txt"_s, u".secret/zqx-3.txt"_s, u"node_modules/zqx-4.txt"_s})
        QVERIFY(writeFile(dir.filePath(path)));
    const auto found = NameSearch::matchFolder(
        QUrl::fromLocalFile(dir.path()), QFile::encodeName(dir.filePath(folder)), includeHidden,
        limit, NameSearch::nameMatcher(u"zqx"_s));
    QStringList names;
    for (const QUrl &url : found.urls) {
        // Every address must lie directly in the folder asked for, which the comparison of bare
        // names below could not show.
        QCOMPARE(QFileInfo(url.toLocalFile()).path(), QDir::cleanPath(dir.filePath(folder)));
        names.append(url.fileName());
    }
    names.sort();
    QCOMPARE(found.isCut, isCut);
    if (isCut) {
        QCOMPARE(names.size(), limit);
        for (const QString &name : std::as_const(names))
            QVERIFY2(expected.contains(name), qPrintable(name));
    } else {
        QCOMPARE(names, expected);
    }
}

QTEST_GUILESS_MAIN(NameSearchTest)
#include "NameSearchTest.moc"
