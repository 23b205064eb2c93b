#include "viewerui/ArchiveExtractor.h"

#include "model/FreeNames.h"
#include "operations/ArchiveExtraction.h"
#include "operations/FinderActions.h"
#include "platform/FileOperations.h"
#include "platform/LocalPath.h"

#include <QSet>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace Vorel {

ArchiveResult<std::monostate> extractArchiveEntries(const QUrl &archive,
                                                    const QUrl &destination,
                                                    const QStringList &members,
                                                    const std::optional<QString> &password,
                                                    std::function<bool()> isCancelled,
                                                    QStringList *skipped)
{
    const QByteArray folder = localPathBytes(destination);
    if (::mkdir(folder.constData(), 0777) != 0)
        return ArchiveProblem::unreadable(
            QStringLiteral("The folder \u201c%1\u201d can\u2019t be created: %2")
                .arg(displayPath(destination), QString::fromLocal8Bit(strerror(errno))));
    // Always in process, with or without a password: the archiver tool would make the
    // devices, FIFOs and set-id files an archive holds when run as root.
    const ArchiveExtractionReport report = extractArchiveInProcess(
        localPathBytes(archive), folder, members, password, UnsafeMembers::failAll, isCancelled);
    if (skipped != nullptr)
        *skipped = report.skipped;
    if (!report.failure)
        return std::monostate{};
    // A failed extraction leaves nothing half-filled behind.
    removeTree(folder);
    if (report.isUnsafeMember)
        return ArchiveProblem::unreadable(*report.failure);
    return classifyArchiveError(*report.failure, password.has_value());
}

QUrl archiveExtractionDestination(const QUrl &archive)
{
    const QByteArray path = localPathBytes(archive);
    const QByteArray parent = parentLocalPath(path);
    // Unreadable parent: the first candidate; creating it then fails if it exists.
    QSet<QByteArray> taken;
    if (DIR *dir = ::opendir(parent.constData())) {
        while (dirent *item = ::readdir(dir))
            taken.insert(QByteArray(item->d_name));
        ::closedir(dir);
    }
    const QByteArray name =
        uniqueName(extractionFolderName(localFileName(path)), existingNameSet(taken));
    return urlFromLocalPath(joinLocalPath(parent, name));
}

} // namespace Vorel
