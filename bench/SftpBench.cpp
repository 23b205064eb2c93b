#include "bench/Commands.h"
#include "model/ProcessRunner.h"
#include "remote/RemoteListingParser.h"
#include "remote/SftpBatch.h"
#include "remote/SshSession.h"

#include <QDateTime>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace Vorel::Bench {

namespace {

// Signs in with the agent's key; prints the failure and gives none when it cannot.
std::unique_ptr<SshSession> signIn(const QString &destination, const QString &port)
{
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
    return std::move(*session);
}

template <typename T> T await(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// Sign-in, a listing through the session, and the same listing by a plain sftp run over
// the same control socket, with the parsing of its output timed alone.
int sftpList(const QStringList &args)
{
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vorel-bench sftp-list USER@HOST PORT PATH\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const auto session = signIn(args[0], args[1]);
    if (!session)
        return 1;
    const qint64 signInMs = timer.restart();
    const auto listed = await(session->listFolder(args[2]));
    if (!listed) {
        std::fprintf(stderr, "%s\n", qPrintable(listed.error().errorText()));
        return 1;
    }
    const qint64 listMs = timer.restart();

    QList<QByteArray> arguments{
        "-b", "-", "-o", "ControlPath=" + session->workFolder() + "/c", "-P", args[1].toUtf8()};
    arguments += SshSession::sshBaseOptions();
    arguments << "--" << args[0].toUtf8();
    ProcessOptions options;
    options.input = sftpBatchInput({*sftpCommandLine(u"ls -lan"_s, {args[2]})});
    timer.restart();
    const ProcessResult plain = runProcessBytes(u"/usr/bin/sftp"_s, arguments, options);
    const qint64 plainMs = timer.restart();
    const auto parsed =
        parseRemoteListing(plain.standardOutput, args[2], QDateTime::currentDateTimeUtc());
    const qint64 parseMs = timer.elapsed();

    for (qsizetype i = 0; i < std::min<qsizetype>(listed->size(), 5); ++i)
        std::printf("  %s\n", qPrintable(listed->at(i).path));
    printResult(u"sftp-list"_s,
                {QStringLiteral("%1 items").arg(listed->size()),
                 QStringLiteral("sign-in %1 ms").arg(signInMs),
                 QStringLiteral("listFolder %1 ms").arg(listMs),
                 QStringLiteral("plain sftp %1 ms").arg(plainMs),
                 QStringLiteral("ratio %1")
                     .arg(double(listMs) / double(std::max<qint64>(plainMs, 1)), 0, 'f', 2),
                 QStringLiteral("parse %1 ms (%2 items)").arg(parseMs).arg(parsed.size())});
    return 0;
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
    tree.name = args[2].mid(args[2].lastIndexOf(u'/') + 1);
    tree.isFolder = true;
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

const CommandRegistrar sftpListCommand("sftp-list", "sftp-list USER@HOST PORT PATH", sftpList);
const CommandRegistrar sftpDeleteTreeCommand("sftp-delete-tree",
                                             "sftp-delete-tree USER@HOST PORT PATH",
                                             sftpDeleteTree);

} // namespace

} // namespace Vorel::Bench
