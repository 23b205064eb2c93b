#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

namespace Vorel {

// Bytes read at a time: memory stays bounded by one chunk whatever the file's size.
inline constexpr qsizetype FingerprintChunkSize = 4 * 1024 * 1024;

// The SHA-256 of the file at `path` (exact bytes) as 64 lower-case hex digits.
// Blocking; run it off the main thread. Absent when the file cannot be opened,
// when any read fails part-way (a digest of the part read would pass for the
// file's), or when `cancelled` is set between chunks.
std::optional<QString> sha256Hex(const QByteArray &path,
                                 const std::atomic<bool> *cancelled = nullptr);

} // namespace Vorel
