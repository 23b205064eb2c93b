#include "guimodel/Thumbnailer.h"

#include "model/ProcessRunner.h"
#include "platform/DesktopEntry.h"
#include "platform/FileReading.h"
#include "platform/UniqueFd.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Vorel {

namespace {

// The private folder (mode 0700) of this process's thumbnail runs; each run makes its
// own inside. The whole goes when the process ends, also with a run still going, whose
// worker is abandoned at exit and never gets to remove its own.
const QTemporaryDir &scratchFolder()
{
    static const QTemporaryDir folder(QDir::tempPath()
                                      + QStringLiteral("/vorel-thumbnails-XXXXXX"));
    return folder;
}

const char EntryGroup[] = "[Thumbnailer Entry]";

Error invalidEntry(const QString &detail)
{
    return makeError(Error::Code::InvalidArgument,
                     QStringLiteral("The thumbnailer entry is not valid."), detail);
}

bool hasOnlyKnownFieldCodes(const QString &argument)
{
    for (qsizetype i = 0; i < argument.size(); ++i) {
        if (argument.at(i) != u'%')
            continue;
        if (i + 1 == argument.size())
            return false;
        const QChar code = argument.at(++i);
        if (code != u'i' && code != u'o' && code != u's' && code != u'u' && code != u'%')
            return false;
    }
    return true;
}

QString resolveProgram(const QString &name)
{
    if (name.startsWith(u'/'))
        return QFileInfo(name).isExecutable() && QFileInfo(name).isFile() ? name : QString();
    if (name.contains(u'/'))
        return QString(); // relative paths would depend on our working folder
    return QStandardPaths::findExecutable(name);
}

const QString SandboxTool = QStringLiteral("/usr/bin/bwrap");
const QString LimitTool = QStringLiteral("/usr/bin/prlimit");

// Thumbnailers parse whatever the user's folders hold, without being asked: each runs
// with a bounded address space and CPU time, on top of the caller's deadline.
QStringList limitArguments()
{
    return {QStringLiteral("--as=%1").arg(qint64(2) << 30), QStringLiteral("--cpu=10"),
            QStringLiteral("--")};
}

// The largest thumbnail file read back: a thumbnail is a small image, and what a
// thumbnailer leaves is read into memory whole.
constexpr qint64 maxOutputSize = 32 * 1024 * 1024;

// A user namespace does not make root harmless: the sandbox's "nobody" is still the
// host's root to the kernel's own settings and to every root-owned file, and a
// thumbnailer taken over by its input could set what runs on the next crash. So as root
// no outside thumbnailer runs at all; the built-in decoders still make what they can.
bool runsAsRoot() { return ::geteuid() == 0; }

// The environment a thumbnailer sees: ours may hold tokens, session addresses and paths
// it has no business with; a program needs a search path, a language and a home.
QHash<QString, QString> thumbnailerEnvironment(const QString &home)
{
    const QString lang = qEnvironmentVariable("LANG");
    return {{QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin")},
            {QStringLiteral("LANG"), lang.isEmpty() ? QStringLiteral("C.UTF-8") : lang},
            {QStringLiteral("HOME"), home},
            {QStringLiteral("TMPDIR"), home}};
}

// The system read-only, nothing of the user's but the input file (read-only) and the
// output folder, no network, no other processes, no terminal, no environment of ours;
// ended with us.
QStringList sandboxArguments(const QString &program,
                             const QString &inputPath,
                             const QString &outputFolder)
{
    QStringList arguments{QStringLiteral("--unshare-all"),  QStringLiteral("--die-with-parent"),
                          QStringLiteral("--new-session"),  QStringLiteral("--ro-bind"),
                          QStringLiteral("/usr"),           QStringLiteral("/usr"),
                          QStringLiteral("--ro-bind"),      QStringLiteral("/etc"),
                          QStringLiteral("/etc"),           QStringLiteral("--ro-bind-try"),
                          QStringLiteral("/var/cache/fontconfig"),
                          QStringLiteral("/var/cache/fontconfig"),
                          QStringLiteral("--dev"),          QStringLiteral("/dev"),
                          QStringLiteral("--proc"),         QStringLiteral("/proc"),
                          // The kernel's settings stay the kernel's: a fresh proc
                          // would otherwise leave them writable to whoever may.
                          QStringLiteral("--ro-bind"),      QStringLiteral("/proc/sys"),
                          QStringLiteral("/proc/sys"),
                          QStringLiteral("--tmpfs"),        QStringLiteral("/tmp")};
    arguments << QStringLiteral("--clearenv");
    const QHash<QString, QString> environment = thumbnailerEnvironment(QStringLiteral("/tmp"));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        arguments << QStringLiteral("--setenv") << it.key() << it.value();
    // The merged /usr's links (/bin → usr/bin), or the folders themselves.
    for (const char *top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        const QFileInfo info(QString::fromLatin1(top));
        if (info.isSymLink())
            arguments << QStringLiteral("--symlink") << info.symLinkTarget() << info.filePath();
        else if (info.isDir())
            arguments << QStringLiteral("--ro-bind") << info.filePath() << info.filePath();
    }
    if (!program.startsWith(QStringLiteral("/usr/")))
        arguments << QStringLiteral("--ro-bind") << program << program;
    arguments << QStringLiteral("--ro-bind") << inputPath << inputPath << QStringLiteral("--bind")
              << outputFolder << outputFolder << QStringLiteral("--chdir") << outputFolder
              << QStringLiteral("--");
    return arguments;
}

// What the thumbnailer left under the output's name, read only if it is a regular file
// of a thumbnail's size: the tool may have put a FIFO there (reading would wait for
// good), or a link to another of the user's images (which would be shown instead).
Result<QImage> readOutput(const QString &output, const QString &inputPath)
{
    const auto noImage = [&inputPath](const QString &why) {
        return Unexpected(makeError(Error::Code::ProcessFailed,
                                    QStringLiteral("The thumbnailer wrote no image."), why,
                                    inputPath));
    };
    UniqueFd fd(::open(QFile::encodeName(output).constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return noImage(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return noImage(QStringLiteral("the output is not a regular file"));
    if (st.st_size > maxOutputSize)
        return noImage(QStringLiteral("the output is larger than a thumbnail"));
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    const qint64 read = readAt(fd.get(), 0, bytes.data(), bytes.size());
    if (read < 0)
        return noImage(QString::fromLocal8Bit(std::strerror(errno)));
    bytes.truncate(read);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull())
        return noImage(reader.errorString());
    return image;
}

// A run stopped by its deadline may leave the tool's processes writing into the folder
// for a moment after its end (a sandbox's die with it, but not at once), and a file
// written between the listing and the removal of the folder keeps the folder. So the
// folder first leaves the name the tool was given, then removal is tried until it is gone;
// what still resists goes with the process's private folder at exit.
void removeRunFolder(QTemporaryDir &folder)
{
    const QString path = folder.path();
    const QString removing = path + QStringLiteral(".removing");
    if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                    QFile::encodeName(removing).constData(), RENAME_NOREPLACE)
        != 0) {
        for (int attempt = 0; attempt < 50 && !folder.remove(); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    folder.setAutoRemove(false);
    QDir moved(removing);
    for (int attempt = 0; attempt < 50 && !moved.removeRecursively(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

bool Thumbnailer::canSandbox()
{
    static std::once_flag checked;
    static bool works = false;
    std::call_once(checked, [] {
        ProcessOptions options;
        options.deadline = std::chrono::seconds(10);
        const ProcessResult probe = runProcess(
            SandboxTool,
            QStringList{QStringLiteral("--unshare-all"), QStringLiteral("--die-with-parent"),
                        QStringLiteral("--ro-bind"), QStringLiteral("/"), QStringLiteral("/"),
                        QStringLiteral("/usr/bin/true")},
            options);
        works = probe.status == 0;
        // Containers often allow no user namespaces; the limits still hold then.
        if (!works)
            qWarning().noquote() << "Thumbnailers run without a sandbox: bwrap could not start:"
                                 << probe.standardError.trimmed();
    });
    return works;
}

QList<Thumbnailer> Thumbnailer::loadInstalled()
{
    QStringList folders;
    for (const QString &data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders.append(data + QStringLiteral("/thumbnailers"));
    return loadFrom(folders);
}

QList<Thumbnailer> Thumbnailer::loadFrom(const QStringList &folders)
{
    QList<Thumbnailer> result;
    QSet<QString> seen;
    for (const QString &folder : folders) {
        // Told by their ending here: a name filter would be compiled into a regular
        // expression.
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Readable, QDir::Name);
        for (const QString &name : names) {
            if (!name.endsWith(QStringLiteral(".thumbnailer"), Qt::CaseInsensitive))
                continue;
            if (seen.contains(name))
                continue; // hidden by a user's or earlier system folder's entry
            seen.insert(name);
            QFile file(folder + u'/' + name);
            if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
                continue;
            if (auto entry = parse(file.readAll()))
                result.append(std::move(*entry));
        }
    }
    return result;
}

Result<Thumbnailer> Thumbnailer::parse(const QByteArray &entryText)
{
    const QStringList lines = QString::fromUtf8(entryText).split(u'\n');
    bool inGroup = false;
    QString exec;
    QString tryExec;
    QString mimeTypes;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inGroup = line == QLatin1String(EntryGroup);
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeKeyFileValue(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("TryExec"))
            tryExec = value;
        else if (key == QLatin1String("MimeType"))
            mimeTypes = value;
    }
    if (exec.isEmpty() || mimeTypes.isEmpty())
        return Unexpected(invalidEntry(QStringLiteral("Exec or MimeType is missing")));
    if (!tryExec.isEmpty() && resolveProgram(tryExec).isEmpty())
        return Unexpected(invalidEntry(QStringLiteral("%1 is not installed").arg(tryExec)));
    // Thumbnailer entries quote their Exec lines as desktop entries do.
    auto arguments = splitExecLine(exec);
    if (!arguments)
        return Unexpected(invalidEntry(arguments.error().detail));
    Thumbnailer thumbnailer;
    thumbnailer.m_program = resolveProgram(arguments->takeFirst());
    if (thumbnailer.m_program.isEmpty())
        return Unexpected(
            invalidEntry(QStringLiteral("the program of %1 is not installed").arg(exec)));
    for (const QString &argument : std::as_const(*arguments)) {
        if (!hasOnlyKnownFieldCodes(argument))
            return Unexpected(invalidEntry(QStringLiteral("unknown field code in %1").arg(exec)));
    }
    thumbnailer.m_arguments = *arguments;
    thumbnailer.m_mimeTypes = mimeTypes.split(u';', Qt::SkipEmptyParts);
    return thumbnailer;
}

bool Thumbnailer::handles(const QString &mimeName) const
{
    if (m_mimeTypes.contains(mimeName))
        return true;
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeName);
    if (!mime.isValid())
        return false;
    for (const QString &type : m_mimeTypes) {
        if (mime.inherits(type))
            return true;
    }
    return false;
}

QStringList Thumbnailer::arguments(const QString &inputPath,
                                   const QByteArray &inputUri,
                                   const QString &outputPath,
                                   int size) const
{
    QStringList result;
    result.reserve(m_arguments.size());
    for (const QString &argument : m_arguments) {
        QString out;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            const QChar c = argument.at(i);
            if (c != u'%' || i + 1 == argument.size()) {
                out += c;
                continue;
            }
            const QChar code = argument.at(++i);
            if (code == u'i')
                out += inputPath;
            else if (code == u'u')
                out += QString::fromLatin1(inputUri);
            else if (code == u'o')
                out += outputPath;
            else if (code == u's')
                out += QString::number(size);
            else if (code == u'%')
                out += u'%';
        }
        result.append(out);
    }
    return result;
}

Result<QImage> Thumbnailer::run(const QString &inputPath,
                                const QByteArray &inputUri,
                                int size,
                                std::chrono::milliseconds deadline,
                                const std::shared_ptr<std::atomic_bool> &cancelled) const
{
    // A private folder (mode 0700), so no other user can swap the output for a link,
    // made inside the process's own: without that there is nowhere to make it.
    const auto noFolder = [](const QString &reason) {
        return Unexpected(makeError(Error::Code::WriteUnknown,
                                    QStringLiteral("No temporary folder for the thumbnail."),
                                    reason));
    };
    const QTemporaryDir &scratch = scratchFolder();
    if (!scratch.isValid())
        return noFolder(scratch.errorString());
    QTemporaryDir folder(scratch.filePath(QStringLiteral("run-XXXXXX")));
    if (!folder.isValid())
        return noFolder(folder.errorString());
    const QString output = folder.filePath(QStringLiteral("thumbnail.png"));
    if (runsAsRoot())
        return Unexpected(makeError(Error::Code::Unsupported,
                                    QStringLiteral("The thumbnailer could not be started."),
                                    QStringLiteral("thumbnailers do not run as root"),
                                    inputPath));
    const bool sandboxed = canSandbox();
    ProcessOptions options;
    options.deadline = deadline;
    options.isCancelled = [cancelled] { return cancelled && cancelled->load(); };
    options.environment = thumbnailerEnvironment(folder.path());
    QStringList command = limitArguments();
    if (sandboxed)
        command << SandboxTool << sandboxArguments(m_program, inputPath, folder.path());
    command << m_program << arguments(inputPath, inputUri, output, size);
    const ProcessResult result = runProcess(LimitTool, command, options);
    const auto outcome = [&]() -> Result<QImage> {
        if (result.wasStopped)
            return Unexpected(makeError(
                cancelled && cancelled->load() ? Error::Code::UserCancelled : Error::Code::TimedOut,
                QStringLiteral("The thumbnailer did not finish."), m_program, inputPath));
        if (result.status == -1 && result.standardOutput.isEmpty())
            // Not started at all: the program's fault, not the file's, so the caller
            // must not remember the file as one that fails.
            return Unexpected(makeError(Error::Code::Unsupported,
                                        QStringLiteral("The thumbnailer could not be started."),
                                        result.standardError, inputPath));
        if (result.status != 0)
            return Unexpected(makeError(Error::Code::ProcessFailed,
                                        QStringLiteral("The thumbnailer failed."),
                                        result.standardError, inputPath));
        return readOutput(output, inputPath);
    }();
    removeRunFolder(folder);
    return outcome;
}

} // namespace Vorel
