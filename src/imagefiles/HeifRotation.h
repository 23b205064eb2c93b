#pragma once

#include <QByteArray>
#include <optional>

namespace Vorel {

// A HEIF file shown turned a quarter to the right (`clockwise`) or to the left, by its
// primary image's rotation property alone: every coded picture stays byte for byte.
// The property is changed where the image has one of its own, else added (and the
// file's data offsets moved past the grown metadata). None when the file is of a shape
// this does not edit safely (a rotation shared with another image, sizes to the end of
// the file, coded data inside the metadata, a sequence track); the caller then
// re-encodes or refuses. Pure: reads `heif` only, bounded by its size.
std::optional<QByteArray> heifWithRotationTurned(const QByteArray &heif, bool clockwise);

} // namespace Vorel
