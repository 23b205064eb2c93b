#include "FuzzSupport.h"
#include "viewer/ArchiveListing.h"

// The archiver's verbose listing, its error output, and the member tree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(Vorel::Fuzz::bytesOf(data, size));
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
    const QList<Vorel::ArchiveEntry> entries = Vorel::parseArchiveListing(text, now);
    Vorel::classifyArchiveError(text, false);
    const QList<Vorel::ArchiveNode> tree = Vorel::buildArchiveTree(entries);
    if (tree != Vorel::buildArchiveTree(entries))
        __builtin_trap(); // the same entries make the same tree
    return 0;
}
