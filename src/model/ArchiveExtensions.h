#pragma once

#include <QSet>
#include <QString>

namespace Vorel {

// The lower-case file-name extensions that count as archives: what the archive viewer
// lists and what Uncompress accepts. Compare with the lower-cased last extension.
const QSet<QString> &archiveExtensions();

} // namespace Vorel
