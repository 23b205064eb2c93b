/*
 * Times work on a remote server through SshSession and, for listing and transfer, sets it against
 * whole runs of the system's sftp program; a further command times the listing parser alone on
 * generated text. The commands that need a server get a session from signIn, block on its futures
 * with await and stop at the first failed session step. Plain runs go through runPlainSftp, which
 * feeds sftp its commands on standard input. A command returns 2 for wrong arguments, 1 for a
 * failure and 0 when it succeeds.
 */
#include "bench/Commands.h"
#include "model/ProcessRunner.h"
#include "remote/RemoteListingParser.h"
#include "remote/SftpBatch.h"
#include "remote/SshSession.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace Vorel::Bench {

namespace {

// Signs in with the agent's key; prints the failure and gives none when it cannot.
std::unique_ptr<SshSession> signIn(const QString &destination, const QString &port)
{
    // The last @ splits the destination, so a user name may itself hold one: "a@b@host" gives user
    // "a@b" and host "host".
    const qsizetype at = destination.lastIndexOf(u'@');
    RemoteServer server = RemoteServer::makeNew();
    server.user = destination.left(at);
    server.host = destination.mid(at + 1);
    server.port = port.toLongLong();
    auto session = SshSession::create(server);
    if (!session) {
        std::fprintf(stderr, "%s\n", qPrintable(session.error().message));
        return nullptr;
    }
    const auto started = (*session)->startMaster(std::nullopt);
    if (!started) {
        std::fprintf(stderr, "%s\n", qPrintable(started.error().errorText()));
        return nullptr;
    }
    // The session is owned by a unique_ptr inside the result, so it has to be moved out; the
    // caller then owns it and ends it by letting it go.
    return std::move(*session);
}

// Blocks the calling thread without running an event loop, so the work behind the future must be
// able to finish without this thread. A failure of the work comes back inside T, which callers
// test before use.
template <typename T> T await(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// The median of the values, which it sorts.
qint64 median(std::vector<qint64> &values)
{
    // The values must not be empty. With an odd count the middle one is taken, index 2 of five;
    // with an even count it would be the upper of the two middle ones.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One whole plain sftp run of `commands`: it signs in by itself, with the session's
// options and the agent's key.
ProcessResult
runPlainSftp(const QString &destination, const QString &port, const QStringList &commands)
{
    // "-b -" makes sftp read its commands from standard input, where options.input puts them; the
    // port goes with a capital P, as sftp uses the small one for preserving times and modes.
    QList<QByteArray> arguments{"-b", "-", "-P", port.toUtf8()};
    arguments += SshSession::sshBaseOptions();
    // BatchMode keeps ssh from asking for a password, which nobody could answer here, so a missing
    // key fails the run instead. The "--" ends the options, so that the destination can't be read
    // as one.
    arguments << "-o"
              << "BatchMode=yes"
              << "--" << destination.toUtf8();
    ProcessOptions options;
    options.input = sftpBatchInput(commands);
    return runProcessBytes(u"/usr/bin/sftp"_s, arguments, options);
}

// Sign-in and a listing through a new session, beside a whole plain sftp run that signs
// in and lists the same folder with the same "ls -lan", alternating, five of each; the
// medians, and the parse of the plain run's output timed alone.
int sftpList(const QStringList &args)
{
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vorel-bench sftp-list USER@HOST PORT PATH\n");
        return 2;
    }
    constexpr int runs = 5;
    std::vector<qint64> signIns;
    std::vector<qint64> ours;
    std::vector<qint64> plains;
    qsizetype items = 0;
    qsizetype parsedItems = 0;
    qint64 parseMs = 0;
    QStringList firstPaths;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // A new session for each run, made after the clock starts, so that sign-in is paid every
        // time, as plain sftp pays it.
        const auto session = signIn(args[0], args[1]);
        if (!session)
            return 1;
        const qint64 signInMs = timer.elapsed();
        const auto listed = await(session->listFolder(args[2]));
        if (!listed) {
            std::fprintf(stderr, "%s\n", qPrintable(listed.error().errorText()));
            return 1;
        }
        // The clock has run on since before sign-in, so this is the sum of both steps: a sign-in
        // of 200 ms and a listing of 60 ms store 260 here and 200 in signIns.
        ours.push_back(timer.elapsed());
        signIns.push_back(signInMs);
        items = listed->size();
        firstPaths.clear();
        for (qsizetype i = 0; i < std::min<qsizetype>(listed->size(), 5); ++i)
            firstPaths.append(listed->at(i).path);

        timer.restart();
        const ProcessResult plain =
            runPlainSftp(args[0], args[1], {*sftpCommandLine(u"ls -lan"_s, {args[2]})});
        // restart() gives the plain run's time and sets the clock to zero for the parse below. The
        // parse time and both item counts are overwritten on each run, so the last run's are
        // printed, not medians.
        plains.push_back(timer.restart());
        if (plain.status != 0) {
            std::fprintf(stderr, "plain sftp: %s\n", qPrintable(plain.standardError));
            return 1;
        }
        parsedItems =
            parseRemoteListing(plain.standardOutput, args[2], QDateTime::currentDateTimeUtc())
                .size();
        parseMs = timer.elapsed();
    }

    for (const QString &path : firstPaths)
        std::printf("  %s\n", qPrintable(path));
    const qint64 ourMedian = median(ours);
    const qint64 plainMedian = median(plains);
    // The ratio is ours over plain, so 120 ms against 100 ms prints 1.20 and below 1 means the
    // session was faster. The divisor is held to at least 1 to avoid dividing by zero.
    printResult(u"sftp-list"_s,
                {QStringLiteral("%1 items").arg(items),
                 QStringLiteral("sign-in and listFolder %1 ms (sign-in %2 ms)")
                     .arg(ourMedian)
                     .arg(median(signIns)),
                 QStringLiteral("plain sftp %1 ms").arg(plainMedian),
                 QStringLiteral("ratio %1")
                     .arg(double(ourMedian) / double(std::max<qint64>(plainMedian, 1)), 0, 'f', 2),
                 QStringLiteral("parse %1 ms (%2 items)").arg(parseMs).arg(parsedItems)});
    return 0;
}

// The time of one whole plain sftp run of `commands`, or none after printing why it
// failed.
std::optional<qint64>
plainSftpMs(const QString &destination, const QString &port, const QStringList &commands)
{
    QElapsedTimer timer;
    timer.start();
    const ProcessResult plain = runPlainSftp(destination, port, commands);
    // Read before the status is checked, so that printing an error never counts as transfer time.
    const qint64 ms = timer.elapsed();
    if (plain.status != 0) {
        std::fprintf(stderr, "plain sftp: %s\n", qPrintable(plain.standardError));
        return std::nullopt;
    }
    return ms;
}

// FILE up into REMOTE-FOLDER and back down, each through a new session (sign-in
// included) beside a whole plain sftp run moving the same bytes in the same run; the
// ratios, and whether every copy that came back holds the original's bytes.
int sftpTransfer(const QStringList &args)
{
    if (args.size() != 4) {
        std::fprintf(stderr,
                     "usage: vorel-bench sftp-transfer USER@HOST PORT FILE REMOTE-FOLDER\n");
        return 2;
    }
    const QFileInfo file(args[2]);
    const QString name = file.fileName();
    // The folder must end in a slash because file names are appended to it directly below.
    const QString folder = args[3].endsWith(u'/') ? args[3] : args[3] + u'/';
    // Both downloads land in this temporary folder beside the original, so they can't overwrite
    // it; it is removed with its contents when the function returns.
    QTemporaryDir work(file.absolutePath() + u"/.vorel-bench-XXXXXX"_s);
    if (!work.isValid())
        return 1;
    const QByteArray original = sha256Of(file.absoluteFilePath());

    QElapsedTimer timer;
    timer.start();
    {
        // The inner block destroys the session before upMs is read, so closing it counts too, as
        // it does in a plain run that lasts until the process exits. The download below is timed
        // the same way.
        const auto session = signIn(args[0], args[1]);
        if (!session)
            return 1;
        if (const auto sent =
                await(session->upload({QUrl::fromLocalFile(file.absoluteFilePath())}, folder));
            !sent) {
            std::fprintf(stderr, "%s\n", qPrintable(sent.error().errorText()));
            return 1;
        }
    }
    const qint64 upMs = timer.elapsed();
    // The ".plain" suffix keeps this copy apart from the one the session uploaded; the plain
    // download later fetches this one.
    const auto plainUp = plainSftpMs(
        args[0], args[1],
        {*sftpCommandLine(u"put -p"_s, {file.absoluteFilePath(), folder + name + u".plain"_s})});

    timer.restart();
    {
        const auto session = signIn(args[0], args[1]);
        if (!session)
            return 1;
        // The entry is filled in by hand from the known upload path, so no listing adds to the
        // download time.
        RemoteEntry entry;
        entry.path = folder + name;
        entry.name = name;
        if (const auto fetched =
                await(session->download({entry}, QUrl::fromLocalFile(work.path())));
            !fetched) {
            std::fprintf(stderr, "%s\n", qPrintable(fetched.error().errorText()));
            return 1;
        }
    }
    const qint64 downMs = timer.elapsed();
    const QString plainCopy = work.filePath(name + u".plain"_s);
    const auto plainDown =
        plainSftpMs(args[0], args[1],
                    {*sftpCommandLine(u"get -p"_s, {folder + name + u".plain"_s, plainCopy})});

    // An empty hash of the original counts as a mismatch, so two failed reads can't pass as equal.
    // A failed plain download is left out of this check, but still makes the command return 1 at
    // the end.
    const bool same = !original.isEmpty() && sha256Of(work.filePath(name)) == original
                      && (!plainDown || sha256Of(plainCopy) == original);
    const auto ratio = [](qint64 ours, const std::optional<qint64> &peer) {
        return peer ? u"%1 ms, plain sftp %2 ms, %3"_s.arg(ours).arg(*peer).arg(
                   ratioText(ours, *peer))
                    : u"%1 ms, plain sftp failed"_s.arg(ours);
    };
    printResult(u"sftp-transfer"_s,
                {u"%1 bytes"_s.arg(file.size()), u"up "_s + ratio(upMs, plainUp),
                 u"down "_s + ratio(downMs, plainDown), same ? u"same bytes"_s : u"BYTES DIFFER"_s,
                 u"sha256 %1"_s.arg(QString::fromLatin1(original))});
    (void)plainSftpMs(args[0], args[1],
                      {*sftpCommandLine(u"rm"_s, {folder + name}),
                       *sftpCommandLine(u"rm"_s, {folder + name + u".plain"_s})});
    return same && plainUp && plainDown ? 0 : 1;
}

// Deletes the folder at PATH with everything inside: one sftp run per folder to list
// it, then one run for all removals.
int sftpDeleteTree(const QStringList &args)
{
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vorel-bench sftp-delete-tree USER@HOST PORT PATH\n");
        return 2;
    }
    const auto session = signIn(args[0], args[1]);
    if (!session)
        return 1;
    RemoteEntry tree;
    tree.path = args[2];
    // The part after the last slash, "old" for "/srv/old"; without a slash the whole path is the
    // name.
    tree.name = args[2].mid(args[2].lastIndexOf(u'/') + 1);
    tree.isFolder = true;
    // Started after sign-in, unlike in the listing and transfer commands, so only the deletion is
    // timed.
    QElapsedTimer timer;
    timer.start();
    const auto removed = await(session->deleteEntries({tree}));
    if (!removed) {
        std::fprintf(stderr, "%s\n", qPrintable(removed.error().errorText()));
        return 1;
    }
    printResult(u"sftp-delete-tree"_s, {QStringLiteral("%1 ms").arg(timer.elapsed())});
    return 0;
}

// sftp-parse [COUNT]: the parse of a listing of COUNT entries (50,000 unless given) as
// sftp's "ls -lan" prints it, names of ASCII and of other scripts, no server needed;
// best of five.
int sftpParse(const QStringList &args)
{
    // toInt() gives 0 for text that isn't a number, which the check below turns into the usage
    // message.
    const int count = args.isEmpty() ? 50000 : args[0].toInt();
    if (args.size() > 1 || count <= 0) {
        std::fprintf(stderr, "usage: vorel-bench sftp-parse [COUNT]\n");
        return 2;
    }
    const QStringList names{u"report"_s, u"résumé"_s, u"日本語"_s, u"photo 2024"_s};
    QString text = u"sftp> ls -lan \"/srv/data\"\n"_s;
    for (int i = 0; i < count; ++i) {
        // The fields vary with i so that the parser meets folders and files, dates with a year and
        // with a time, and a name with a space. Entry 0 is a folder of size 0 dated "Jan  1
        // 2023", named report-0.txt; entry 3 is a file of size 111 dated "Jan  4 09:15", named
        // photo 2024-3.txt.
        text +=
            QStringLiteral("%1rw-r--r--    1 1000     1000     %2 %3 %4 %5 /srv/data/%6-%7.txt\n")
                .arg(i % 10 == 0 ? u"d"_s : u"-"_s)
                .arg(i * 37 % 100000, 8)
                .arg(i % 3 == 0 ? u"Jan"_s : u"Mar"_s)
                .arg(1 + i % 28, 2)
                .arg(i % 2 == 0 ? u"2023"_s : u"09:15"_s, 5)
                .arg(names[i % names.size()])
                .arg(i);
    }
    // Starts above any real time, so the first run always replaces it. Nanoseconds are read
    // because whole milliseconds would be too coarse for a short listing.
    double best = 1e300;
    qsizetype parsed = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        parsed = parseRemoteListing(text, u"/srv/data"_s, QDateTime::currentDateTimeUtc()).size();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    printResult(u"sftp-parse"_s, {QStringLiteral("%1 items").arg(parsed),
                                  QStringLiteral("%1 ms").arg(best, 0, 'f', 1),
                                  QStringLiteral("%1 bytes").arg(text.toUtf8().size())});
    return 0;
}

const CommandRegistrar sftpParseCommand("sftp-parse", "sftp-parse [COUNT]", sftpParse);
const CommandRegistrar sftpListCommand("sftp-list", "sftp-list USER@HOST PORT PATH", sftpList);
const CommandRegistrar sftpTransferCommand("sftp-transfer",
                                           "sftp-transfer USER@HOST PORT FILE REMOTE-FOLDER",
                                           sftpTransfer);
const CommandRegistrar sftpDeleteTreeCommand("sftp-delete-tree",
                                             "sftp-delete-tree USER@HOST PORT PATH",
                                             sftpDeleteTree);

} // namespace

} // namespace Vorel::Bench
