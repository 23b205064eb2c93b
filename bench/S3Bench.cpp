#include "bench/Commands.h"
#include "remote/S3ListPage.h"
#include "remote/S3Session.h"

#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <cstdio>
#include <ctime>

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

} // namespace

} // namespace Vorel::Bench
