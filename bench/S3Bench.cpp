#include "bench/Commands.h"
#include "remote/S3ListPage.h"
#include "remote/S3Session.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel::Bench {

namespace {

double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

QString envOr(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// Times another client on the same listing; skipped when it is not installed.
void timeTool(const QString &label,
              const QString &program,
              const QStringList &arguments,
              const QProcessEnvironment &environment)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        printResult(label, {u"not installed"_s});
        return;
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(path, arguments);
    process.waitForFinished(-1);
    const qint64 ms = timer.elapsed();
    const QByteArray out = process.readAllStandardOutput();
    printResult(label, {u"%1 lines"_s.arg(out.count('\n')), u"%1 ms"_s.arg(ms),
                        u"exit %1"_s.arg(process.exitCode())});
}

// Lists a folder of a bucket through the session, then measures the floor: the same
// answer pages read by QXmlStreamReader alone. Credentials from AWS_ACCESS_KEY_ID and
// AWS_SECRET_ACCESS_KEY (any text for a server without checks).
int s3List(const QStringList &args)
{
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vorel-bench s3-list ENDPOINT BUCKET PREFIX\n");
        return 2;
    }
    RemoteServer server = RemoteServer::makeNew();
    server.kind = RemoteServer::Kind::S3;
    server.host = args[0];
    server.bucket = args[1];
    server.user = envOr("AWS_ACCESS_KEY_ID", u"bench"_s);
    server.region = envOr("AWS_DEFAULT_REGION", u"us-east-1"_s);
    const QString secret = envOr("AWS_SECRET_ACCESS_KEY", u"bench"_s);
    const QString folder = args[2];

    S3Session session(server, secret);
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    auto future = session.listFolder(folder);
    future.waitForFinished();
    const double cpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
    const qint64 wall = timer.elapsed();
    const auto entries = future.result();
    if (!entries) {
        std::fprintf(stderr, "%s\n", qPrintable(entries.error().errorText()));
        return 1;
    }
    const int requests = session.requestsSent();
    printResult(u"s3-list"_s, {u"%1 entries"_s.arg(entries->size()), u"%1 requests"_s.arg(requests),
                               u"%1 ms"_s.arg(wall),
                               u"client CPU %1 ms per page"_s.arg(cpu / requests, 0, 'f', 2)});

    // The same pages, fetched once more and kept, for the parse-only floor.
    const S3Requests raw(server, secret);
    QList<QByteArray> pages;
    std::optional<QString> token;
    do {
        QList<S3QueryItem> query{
            {u"list-type"_s, u"2"_s}, {u"delimiter"_s, u"/"_s}, {u"prefix"_s, keyPrefix(folder)}};
        if (token)
            query.append({u"continuation-token"_s, *token});
        const auto request = raw.makeSignedRequest("GET", QString(), query, {});
        const auto body = request ? raw.send(*request) : RemoteResult<QByteArray>();
        if (!request || !body)
            return 1;
        pages.append(*body);
        token = parseListPage(*body).nextToken;
    } while (token && pages.size() < 100000);

    const int rounds = 5;
    double floorMs = 0;
    double parseMs = 0;
    for (int round = 0; round < rounds; ++round) {
        double start = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        qint64 tokens = 0;
        for (const QByteArray &body : std::as_const(pages)) {
            QXmlStreamReader xml(body);
            while (!xml.atEnd()) {
                xml.readNext();
                ++tokens;
            }
        }
        floorMs += cpuMs(CLOCK_THREAD_CPUTIME_ID) - start;
        start = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        qint64 objects = 0;
        for (const QByteArray &body : std::as_const(pages))
            objects += parseListPage(body).objects.size();
        parseMs += cpuMs(CLOCK_THREAD_CPUTIME_ID) - start;
        Q_UNUSED(tokens);
        Q_UNUSED(objects);
    }
    const double perPage = double(rounds) * double(pages.size());
    printResult(u"s3-list floor"_s,
                {u"%1 pages"_s.arg(pages.size()),
                 u"QXmlStreamReader alone %1 ms per page"_s.arg(floorMs / perPage, 0, 'f', 2),
                 u"parseListPage %1 ms per page"_s.arg(parseMs / perPage, 0, 'f', 2)});

    // Other clients over the same listing, in the same run.
    const QString prefix = keyPrefix(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"AWS_ACCESS_KEY_ID"_s, server.user);
    environment.insert(u"AWS_SECRET_ACCESS_KEY"_s, secret);
    environment.insert(u"AWS_DEFAULT_REGION"_s, server.region);
    environment.insert(u"RCLONE_S3_PROVIDER"_s, u"Other"_s);
    environment.insert(u"RCLONE_S3_ENDPOINT"_s, server.host);
    environment.insert(u"RCLONE_S3_ACCESS_KEY_ID"_s, server.user);
    environment.insert(u"RCLONE_S3_SECRET_ACCESS_KEY"_s, secret);
    environment.insert(u"RCLONE_S3_REGION"_s, server.region);
    timeTool(u"aws s3 ls"_s, u"aws"_s,
             {u"s3"_s, u"ls"_s, u"s3://%1/%2"_s.arg(server.bucket, prefix), u"--endpoint-url"_s,
              server.host},
             environment);
    timeTool(u"rclone lsf"_s, u"rclone"_s, {u"lsf"_s, u":s3:%1/%2"_s.arg(server.bucket, prefix)},
             environment);
    return 0;
}

const CommandRegistrar s3ListCommand("s3-list", "s3-list ENDPOINT BUCKET PREFIX", s3List);

long peakRssKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Prints the usage when the count is not right.
bool wrongArguments(const QStringList &args, qsizetype count, const char *usage)
{
    if (args.size() == count)
        return false;
    std::fprintf(stderr, "usage: vorel-bench %s\n", usage);
    return true;
}

// The bucket, and the secret from AWS_SECRET_ACCESS_KEY (any text for a server
// without checks).
std::pair<RemoteServer, QString> benchTarget(const QString &endpoint, const QString &bucket)
{
    RemoteServer server = RemoteServer::makeNew();
    server.kind = RemoteServer::Kind::S3;
    server.host = endpoint;
    server.bucket = bucket;
    server.user = envOr("AWS_ACCESS_KEY_ID", u"bench"_s);
    server.region = envOr("AWS_DEFAULT_REGION", u"us-east-1"_s);
    return {server, envOr("AWS_SECRET_ACCESS_KEY", u"bench"_s)};
}

// What the other clients need to reach the same bucket.
QProcessEnvironment clientEnvironment(const RemoteServer &server, const QString &secret)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A test server speaks plain HTTP; one client refuses to start with a CA bundle set.
    environment.remove(u"AWS_CA_BUNDLE"_s);
    environment.insert(u"AWS_ACCESS_KEY_ID"_s, server.user);
    environment.insert(u"AWS_SECRET_ACCESS_KEY"_s, secret);
    environment.insert(u"AWS_DEFAULT_REGION"_s, server.region);
    environment.insert(u"RCLONE_S3_PROVIDER"_s, u"Other"_s);
    environment.insert(u"RCLONE_S3_ENDPOINT"_s, server.host);
    environment.insert(u"RCLONE_S3_ACCESS_KEY_ID"_s, server.user);
    environment.insert(u"RCLONE_S3_SECRET_ACCESS_KEY"_s, secret);
    environment.insert(u"RCLONE_S3_REGION"_s, server.region);
    return environment;
}

// Runs another client on the same transfer and prints its time beside ours; its time,
// or none when it is not installed or fails.
std::optional<qint64> timeClient(const QString &label,
                                 const QString &program,
                                 const QStringList &arguments,
                                 const QProcessEnvironment &environment,
                                 qint64 oursMs)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        printResult(label, {u"not installed"_s});
        return std::nullopt;
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(path, arguments);
    process.waitForFinished(-1);
    const qint64 ms = timer.elapsed();
    printResult(label, {u"%1 ms"_s.arg(ms), u"exit %1"_s.arg(process.exitCode()),
                        u"Vorel / it %1"_s.arg(double(oursMs) / double(std::max<qint64>(ms, 1)), 0,
                                               'f', 2)});
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return ms;
}

void printTransfer(const QString &label, qint64 bytes, qint64 ms, long rssGrowthKiB)
{
    printResult(label, {u"%1 bytes"_s.arg(bytes), u"%1 ms"_s.arg(ms),
                        u"%1 MiB/s"_s.arg(double(bytes) / 1048576.0
                                              / (double(std::max<qint64>(ms, 1)) / 1000.0),
                                          0, 'f', 1),
                        u"peak RSS growth %1 MiB"_s.arg(double(rssGrowthKiB) / 1024.0, 0, 'f', 1)});
}

// s3-put FILE ENDPOINT BUCKET KEY: one streamed PUT through the session, its time and
// how much the peak resident memory grew, then the same file sent by other clients
// (to KEY.aws and KEY.rclone). Credentials as for s3-list.
int s3Put(const QStringList &args)
{
    if (wrongArguments(args, 4, "s3-put FILE ENDPOINT BUCKET KEY"))
        return 2;
    const QFileInfo file(args[0]);
    const auto [server, secret] = benchTarget(args[1], args[2]);
    const QString key = args[3];
    const QString keyName = key.section(u'/', -1);
    const QString keyFolder = u"/"_s + key.left(key.size() - keyName.size());
    // The upload names the object after the file: a link under the key's name, in a
    // folder beside the file so that it is on the same file system.
    QTemporaryDir staging(file.absolutePath() + u"/.vorel-bench-XXXXXX"_s);
    const QString linked = staging.filePath(keyName);
    if (!staging.isValid()
        || ::link(QFile::encodeName(file.absoluteFilePath()).constData(),
                  QFile::encodeName(linked).constData())
               != 0) {
        std::fprintf(stderr, "cannot link the file beside itself\n");
        return 1;
    }

    S3Session session(server, secret);
    const long before = peakRssKiB();
    QElapsedTimer timer;
    timer.start();
    auto future = session.upload({QUrl::fromLocalFile(linked)}, keyFolder);
    future.waitForFinished();
    const qint64 ms = timer.elapsed();
    if (const auto sent = future.result(); !sent) {
        std::fprintf(stderr, "%s\n", qPrintable(sent.error().errorText()));
        return 1;
    }
    printTransfer(u"s3-put"_s, file.size(), ms, peakRssKiB() - before);

    const QProcessEnvironment environment = clientEnvironment(server, secret);
    timeClient(u"aws s3 cp"_s, u"aws"_s,
               {u"s3"_s, u"cp"_s, u"--only-show-errors"_s, u"--cli-read-timeout"_s, u"0"_s,
                file.absoluteFilePath(), u"s3://%1/%2.aws"_s.arg(server.bucket, key),
                u"--endpoint-url"_s, server.host},
               environment, ms);
    timeClient(
        u"rclone copyto"_s, u"rclone"_s,
        {u"copyto"_s, file.absoluteFilePath(), u":s3:%1/%2.rclone"_s.arg(server.bucket, key)},
        environment, ms);
    return 0;
}

// s3-get ENDPOINT BUCKET KEY FILE: one streamed GET through the session into FILE
// (which must not exist), its time and peak resident memory growth, then the same
// object fetched by other clients (to FILE.aws and FILE.rclone, removed afterwards).
int s3Get(const QStringList &args)
{
    if (wrongArguments(args, 4, "s3-get ENDPOINT BUCKET KEY FILE"))
        return 2;
    const auto [server, secret] = benchTarget(args[0], args[1]);
    const QString key = args[2];
    const QFileInfo target(args[3]);
    if (target.exists()) {
        std::fprintf(stderr, "%s exists\n", qPrintable(target.filePath()));
        return 1;
    }
    // The download names the file after the key: fetched into a folder beside the
    // target, then moved into place.
    QTemporaryDir staging(target.absolutePath() + u"/.vorel-bench-XXXXXX"_s);
    if (!staging.isValid())
        return 1;
    RemoteEntry entry;
    entry.path = u"/"_s + key;
    entry.name = key.section(u'/', -1);

    S3Session session(server, secret);
    const long before = peakRssKiB();
    QElapsedTimer timer;
    timer.start();
    auto future = session.download({entry}, QUrl::fromLocalFile(staging.path()));
    future.waitForFinished();
    const qint64 ms = timer.elapsed();
    if (const auto fetched = future.result(); !fetched) {
        std::fprintf(stderr, "%s\n", qPrintable(fetched.error().errorText()));
        return 1;
    }
    const long growth = peakRssKiB() - before;
    if (!QFile::rename(staging.filePath(entry.name), target.absoluteFilePath()))
        return 1;
    printTransfer(u"s3-get"_s, QFileInfo(target.absoluteFilePath()).size(), ms, growth);

    const QProcessEnvironment environment = clientEnvironment(server, secret);
    const QString awsCopy = target.absoluteFilePath() + u".aws"_s;
    const QString rcloneCopy = target.absoluteFilePath() + u".rclone"_s;
    timeClient(u"aws s3 cp"_s, u"aws"_s,
               {u"s3"_s, u"cp"_s, u"--only-show-errors"_s, u"--cli-read-timeout"_s, u"0"_s,
                u"s3://%1/%2"_s.arg(server.bucket, key), awsCopy, u"--endpoint-url"_s, server.host},
               environment, ms);
    timeClient(u"rclone copyto"_s, u"rclone"_s,
               {u"copyto"_s, u":s3:%1/%2"_s.arg(server.bucket, key), rcloneCopy}, environment, ms);
    QFile::remove(awsCopy);
    QFile::remove(rcloneCopy);
    return 0;
}

// s3-folder ENDPOINT BUCKET FOLDER: renames a folder of keys through the session (a
// copy and a delete per key, one request at a time), then deletes it, each beside
// the reference client's recursive move and remove of the same keys.
int s3Folder(const QStringList &args)
{
    if (wrongArguments(args, 3, "s3-folder ENDPOINT BUCKET FOLDER"))
        return 2;
    const auto [server, secret] = benchTarget(args[0], args[1]);
    const QString folder = stripSlashes(args[2]);
    const QString renamed = folder + u"-renamed"_s;
    const QString copied = folder + u"-copy"_s;
    const QProcessEnvironment environment = clientEnvironment(server, secret);
    const auto aws = [&](const QStringList &arguments) {
        return QStringList{u"s3"_s, u"--only-show-errors"_s, u"--cli-read-timeout"_s, u"0"_s}
               + arguments + QStringList{u"--endpoint-url"_s, server.host};
    };
    const auto bucketPath = [&](const QString &key) {
        return u"s3://%1/%2/"_s.arg(server.bucket, key);
    };

    S3Session session(server, secret);
    const int keys = [&] {
        auto listed = session.listAllObjects(u"/"_s + folder);
        listed.waitForFinished();
        return listed.result() ? int(listed.result()->size()) : -1;
    }();
    int before = session.requestsSent();
    QElapsedTimer timer;
    timer.start();
    auto rename = session.rename(u"/"_s + folder, u"/"_s + renamed);
    rename.waitForFinished();
    qint64 ms = timer.elapsed();
    if (const auto done = rename.result(); !done) {
        std::fprintf(stderr, "%s\n", qPrintable(done.error().errorText()));
        return 1;
    }
    printResult(u"s3-folder rename"_s,
                {u"%1 keys"_s.arg(keys), u"%1 requests"_s.arg(session.requestsSent() - before),
                 u"%1 ms"_s.arg(ms)});
    timeClient(u"aws s3 mv --recursive"_s, u"aws"_s,
               aws({u"mv"_s, u"--recursive"_s, bucketPath(renamed), bucketPath(folder)}),
               environment, ms);

    // A copy for the reference client to remove, made before ours goes.
    QProcess copy;
    copy.setProcessEnvironment(environment);
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.start(QStandardPaths::findExecutable(u"aws"_s),
               aws({u"cp"_s, u"--recursive"_s, bucketPath(folder), bucketPath(copied)}));
    copy.waitForFinished(-1);

    before = session.requestsSent();
    timer.restart();
    RemoteEntry entry;
    entry.path = u"/"_s + folder;
    entry.name = folder.section(u'/', -1);
    entry.isFolder = true;
    auto removal = session.deleteEntries({entry});
    removal.waitForFinished();
    ms = timer.elapsed();
    if (const auto done = removal.result(); !done) {
        std::fprintf(stderr, "%s\n", qPrintable(done.error().errorText()));
        return 1;
    }
    printResult(u"s3-folder delete"_s,
                {u"%1 keys"_s.arg(keys), u"%1 requests"_s.arg(session.requestsSent() - before),
                 u"%1 ms"_s.arg(ms)});
    timeClient(u"aws s3 rm --recursive"_s, u"aws"_s,
               aws({u"rm"_s, u"--recursive"_s, bucketPath(copied)}), environment, ms);
    return 0;
}

// s3-transfer FILE ENDPOINT BUCKET: FILE up into "vorel-bench/" of the bucket and back
// down through the session, each beside rclone moving the same bytes in the same run;
// the ratios, and whether all four copies hold the original's bytes.
int s3Transfer(const QStringList &args)
{
    if (wrongArguments(args, 3, "s3-transfer FILE ENDPOINT BUCKET"))
        return 2;
    const QFileInfo file(args[0]);
    const auto [server, secret] = benchTarget(args[1], args[2]);
    const QProcessEnvironment environment = clientEnvironment(server, secret);
    const QString name = file.fileName();
    QTemporaryDir work(file.absolutePath() + u"/.vorel-bench-XXXXXX"_s);
    if (!work.isValid())
        return 1;
    S3Session session(server, secret);

    QElapsedTimer timer;
    timer.start();
    auto up = session.upload({QUrl::fromLocalFile(file.absoluteFilePath())}, u"/vorel-bench/"_s);
    up.waitForFinished();
    const qint64 upMs = timer.elapsed();
    if (const auto sent = up.result(); !sent) {
        std::fprintf(stderr, "%s\n", qPrintable(sent.error().errorText()));
        return 1;
    }
    printTransfer(u"s3-transfer up"_s, file.size(), upMs, 0);
    const auto peerUp = timeClient(u"s3-transfer up rclone"_s, u"rclone"_s,
                                   {u"copyto"_s, file.absoluteFilePath(),
                                    u":s3:%1/vorel-bench/%2.rclone"_s.arg(server.bucket, name)},
                                   environment, upMs);

    RemoteEntry entry;
    entry.path = u"/vorel-bench/"_s + name;
    entry.name = name;
    timer.restart();
    auto down = session.download({entry}, QUrl::fromLocalFile(work.path()));
    down.waitForFinished();
    const qint64 downMs = timer.elapsed();
    if (const auto fetched = down.result(); !fetched) {
        std::fprintf(stderr, "%s\n", qPrintable(fetched.error().errorText()));
        return 1;
    }
    printTransfer(u"s3-transfer down"_s, file.size(), downMs, 0);
    const QString peerCopy = work.filePath(name + u".rclone"_s);
    const auto peerDown = timeClient(
        u"s3-transfer down rclone"_s, u"rclone"_s,
        {u"copyto"_s, u":s3:%1/vorel-bench/%2.rclone"_s.arg(server.bucket, name), peerCopy},
        environment, downMs);

    // What went up is checked by what came back down: ours from our upload, the
    // peer's from its own.
    const QByteArray original = sha256Of(file.absoluteFilePath());
    const bool same = !original.isEmpty() && sha256Of(work.filePath(name)) == original
                      && (!peerDown || sha256Of(peerCopy) == original);
    printResult(u"s3-transfer"_s,
                {u"up %1"_s.arg(peerUp ? ratioText(upMs, *peerUp) : u"no peer"_s),
                 u"down %1"_s.arg(peerDown ? ratioText(downMs, *peerDown) : u"no peer"_s),
                 same ? u"same bytes"_s : u"BYTES DIFFER"_s,
                 u"sha256 %1"_s.arg(QString::fromLatin1(original))});

    RemoteEntry folder;
    folder.path = u"/vorel-bench"_s;
    folder.name = u"vorel-bench"_s;
    folder.isFolder = true;
    session.deleteEntries({folder}).waitForFinished();
    return same ? 0 : 1;
}

const CommandRegistrar s3FolderCommand("s3-folder", "s3-folder ENDPOINT BUCKET FOLDER", s3Folder);
const CommandRegistrar s3PutCommand("s3-put", "s3-put FILE ENDPOINT BUCKET KEY", s3Put);
const CommandRegistrar s3GetCommand("s3-get", "s3-get ENDPOINT BUCKET KEY FILE", s3Get);
const CommandRegistrar
    s3TransferCommand("s3-transfer", "s3-transfer FILE ENDPOINT BUCKET", s3Transfer);

} // namespace

} // namespace Vorel::Bench
