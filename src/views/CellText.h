#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace Vorel {

// Texts of the size and date cells.
QString byteCountText(qint64 bytes);
QString dateCellText(const std::optional<QDateTime> &date);

} // namespace Vorel
