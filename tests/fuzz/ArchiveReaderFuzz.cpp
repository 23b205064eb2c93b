#include "FuzzSupport.h"
#include "platform/LocalPath.h"
#include "viewer/ArchiveListing.h"
#include "viewerui/ArchiveExtractor.h"

#include <QDir>
#include <QTemporaryDir>

// Archives read in process: listing, and Extract All into a folder of our own, which
// must be all that is written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Vorel::Fuzz::InputFile input(data, size);
    const QUrl archive = Vorel::urlFromLocalPath(input.path());
    const auto listing = Vorel::listArchive(archive, QString());
    if (const auto *entries = std::get_if<QList<Vorel::ArchiveEntry>>(&listing))
        Vorel::buildArchiveTree(*entries);
    QTemporaryDir folder;
    const QUrl destination = Vorel::urlFromLocalPath(QFile::encodeName(folder.filePath(
        QStringLiteral("out"))));
    Vorel::extractArchiveEntries(archive, destination, {}, QString());
    const QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden
                                                           | QDir::System | QDir::NoDotAndDotDot);
    if (left.size() > 1 || (left.size() == 1 && left.first() != QStringLiteral("out")))
        __builtin_trap(); // something landed beside the destination
    return 0;
}
