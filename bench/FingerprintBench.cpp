#include "bench/Commands.h"
#include "infomodel/Fingerprint.h"

#include <QFile>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

namespace Vorel::Bench {

namespace {

long peakRssKiB()
{
    struct rusage usage
    {
    };
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// sha256 FILE: the fingerprint a Get Info window computes, its time and how much
// the peak resident memory grew while hashing (bounded by one read chunk).
int sha256(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench sha256 FILE\n");
        return 2;
    }
    const QByteArray path = QFile::encodeName(args[0]);
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0) {
        std::perror(path.constData());
        return 1;
    }
    const long before = peakRssKiB();
    QElapsedTimer timer;
    timer.start();
    const std::optional<QString> digest = sha256Hex(path);
    const qint64 ms = timer.elapsed();
    if (!digest) {
        std::fprintf(stderr, "Could not read the file\n");
        return 1;
    }
    const long growth = peakRssKiB() - before;
    printResult(QStringLiteral("sha256"),
                {*digest, QStringLiteral("%1 bytes").arg(qint64(st.st_size)),
                 QStringLiteral("%1 ms").arg(ms),
                 QStringLiteral("%1 KiB peak RSS growth").arg(growth)});
    return 0;
}

const CommandRegistrar sha256Command("sha256", "sha256 FILE", sha256);

} // namespace

} // namespace Vorel::Bench
