// The folders the dynamic loader searches for the libraries of everything built here,
// and of an installed copy: each must be an absolute folder or one relative to $ORIGIN.
// An empty entry is the current folder and a relative one is below it, so a library
// left in the folder Vorel is started from would be loaded into it.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <elf.h>

using namespace Qt::StringLiterals;

namespace {

struct DynamicPaths
{
    bool isDynamicObject = false; // a program or shared library, not an object file
    QList<QByteArray> runPaths;   // DT_RUNPATH and DT_RPATH strings, as stored
};

// Reads the search paths from the dynamic section, through the section headers. Every
// offset is checked against the file's size: the build tree also holds binaries of other
// projects' tools.
DynamicPaths readDynamicPaths(const QString &path)
{
    DynamicPaths result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < qint64(sizeof(Elf64_Ehdr)))
        return result;
    const qint64 size = file.size();
    const uchar *bytes = file.map(0, size);
    if (!bytes || std::memcmp(bytes, ELFMAG, SELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS64)
        return result;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes, sizeof header);
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN)
        return result;
    result.isDynamicObject = true;
    const auto fits = [size](quint64 offset, quint64 length) {
        return offset <= quint64(size) && length <= quint64(size) - offset;
    };
    if (header.e_shentsize != sizeof(Elf64_Shdr)
        || !fits(header.e_shoff, quint64(header.e_shnum) * sizeof(Elf64_Shdr)))
        return result;
    const auto section = [&](quint64 index) {
        Elf64_Shdr s;
        std::memcpy(&s, bytes + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof s);
        return s;
    };
    for (quint64 i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_link >= header.e_shnum
            || !fits(dynamic.sh_offset, dynamic.sh_size))
            continue;
        const Elf64_Shdr strings = section(dynamic.sh_link);
        if (!fits(strings.sh_offset, strings.sh_size))
            continue;
        for (quint64 at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes + dynamic.sh_offset + at, sizeof entry);
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag != DT_RUNPATH && entry.d_tag != DT_RPATH)
                continue;
            if (entry.d_un.d_val >= strings.sh_size)
                continue;
            const char *start =
                reinterpret_cast<const char *>(bytes + strings.sh_offset + entry.d_un.d_val);
            result.runPaths.append(
                QByteArray(start, qstrnlen(start, strings.sh_size - entry.d_un.d_val)));
        }
    }
    return result;
}

// What is wrong with one search path, or nothing.
QString runPathFault(const QByteArray &runPath)
{
    for (const QByteArray &entry : runPath.split(':')) {
        if (entry.isEmpty())
            return u"an empty entry (the current folder) in \"%1\""_s.arg(
                QString::fromUtf8(runPath));
        const bool fromOrigin = entry == "$ORIGIN" || entry.startsWith("$ORIGIN/")
                                || entry == "${ORIGIN}" || entry.startsWith("${ORIGIN}/");
        if (!entry.startsWith('/') && !fromOrigin)
            return u"a relative entry \"%1\" in \"%2\""_s.arg(QString::fromUtf8(entry),
                                                              QString::fromUtf8(runPath));
    }
    return {};
}

struct Scan
{
    int withRunPath = 0;
    QStringList faults;
};

Scan scanTree(const QString &root)
{
    Scan scan;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const DynamicPaths paths = readDynamicPaths(path);
        if (!paths.isDynamicObject || paths.runPaths.isEmpty())
            continue;
        ++scan.withRunPath;
        for (const QByteArray &runPath : paths.runPaths) {
            const QString fault = runPathFault(runPath);
            if (!fault.isEmpty())
                scan.faults.append(QDir(root).relativeFilePath(path) + u": "_s + fault);
        }
    }
    return scan;
}

} // namespace

class RunPathTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void faultsAreFound_data();
    void faultsAreFound();
    void buildTree();
    void installedTree();
};

void RunPathTest::faultsAreFound_data()
{
    QTest::addColumn<QByteArray>("runPath");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("absolute folders") << QByteArray("/b/src/model:/b/src/platform") << true;
    QTest::newRow("own folder") << QByteArray("$ORIGIN") << true;
    QTest::newRow("beside the own folder") << QByteArray("$ORIGIN/../lib/vorel") << true;
    QTest::newRow("braced origin") << QByteArray("${ORIGIN}/..") << true;
    QTest::newRow("padding after the last") << QByteArray("/b/src/platform:") << false;
    QTest::newRow("padding alone") << QByteArray(":::::::") << false;
    QTest::newRow("empty between") << QByteArray("/b/src/model::/b/src/platform") << false;
    QTest::newRow("relative") << QByteArray("lib") << false;
    QTest::newRow("dot") << QByteArray("/b/src/model:.") << false;
    QTest::newRow("origin as a prefix of a name") << QByteArray("$ORIGINAL/lib") << false;
}

void RunPathTest::faultsAreFound()
{
    QFETCH(QByteArray, runPath);
    QFETCH(bool, accepted);
    QCOMPARE(runPathFault(runPath).isEmpty(), accepted);
}

void RunPathTest::buildTree()
{
    const Scan scan = scanTree(QStringLiteral(VOREL_BUILD_DIR));
    // The program and the tests link our libraries by absolute build-tree paths: a scan
    // that finds no search path at all looked in the wrong place.
    const DynamicPaths program = readDynamicPaths(QStringLiteral(VOREL_BUILD_DIR "/src/app/vorel"));
    QVERIFY2(!program.runPaths.isEmpty(), "the built program has no search path");
    QVERIFY(scan.withRunPath > 10);
    QVERIFY2(scan.faults.isEmpty(), qPrintable(scan.faults.join(u'\n')));
}

void RunPathTest::installedTree()
{
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(VOREL_CMAKE),
                  {u"--install"_s, QStringLiteral(VOREL_BUILD_DIR), u"--prefix"_s, prefix.path()});
    QVERIFY(install.waitForFinished(240'000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
    const Scan scan = scanTree(prefix.path());
    // The program and every library linked to another of ours find them through $ORIGIN.
    const DynamicPaths program = readDynamicPaths(prefix.filePath(u"bin/vorel"_s));
    QCOMPARE(program.runPaths, QList<QByteArray>{"$ORIGIN/../libexec/vorel"});
    // The program, the window library, model, web and the plugins with their libraries.
    QVERIFY(scan.withRunPath >= 8);
    QVERIFY2(scan.faults.isEmpty(), qPrintable(scan.faults.join(u'\n')));
}

QTEST_GUILESS_MAIN(RunPathTest)
#include "RunPathTest.moc"
