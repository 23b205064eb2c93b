#pragma once

#include <QString>

namespace Vorel::Test {

// A folder, alive for the whole test run, that holds only "mime": a link to the system's
// shared MIME database. Appended to an isolated XDG_DATA_DIRS it gives the real type
// tree (aliases, parent types) without the system's desktop entries. The path stays the
// same for every test, so the MIME database Qt caches once stays valid.
QString systemMimeDataDir();

} // namespace Vorel::Test
