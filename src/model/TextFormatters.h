#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

namespace Vorel {

// Every file date shown anywhere: "--" when there is none (or it is invalid),
// otherwise "Today at 10:15 AM" or "Mar 9, 2025 at 8:00 PM", in local time.
QString dateText(const std::optional<QDateTime> &date);

// The two lines of a replace question that tell the items apart: "Already here: " and
// "New: ", each followed by the item's size (or "folder" when it has none) and
// "modified " with its date, the newer of two dates marked " (newer)". A line break
// between them.
QString replaceFactsText(std::optional<qint64> existingSize,
                         const std::optional<QDateTime> &existingModified,
                         std::optional<qint64> newSize,
                         const std::optional<QDateTime> &newModified);

// "<bytes> available" for the volume holding a local file URL; none when the
// volume cannot be asked.
std::optional<QString> freeSpaceText(const QUrl &url);

// "<size> on disk[ for <n> items][ (<logical size> if every cloud file were
// downloaded and virtual disks were full)]". The note appears only when the logical
// size exceeds the on-disk size by more than 100 MB and by more than a tenth.
QString
folderSizeText(qint64 size, std::optional<qint64> logicalSize, std::optional<qint64> itemCount);

} // namespace Vorel
