#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace Vorel::Test {

// A 200 × 200 animation from `inPoint` to `outPoint` at `frameRate`: a red 40 × 40
// square that moves from the left edge (x 20 to 60) to the right edge (140 to 180).
// With `imageFolder` and `imageFile`, an image asset of that "u" and "p" is drawn
// full size beneath it.
QByteArray lottieJson(int inPoint = 0,
                      int outPoint = 90,
                      double frameRate = 30,
                      const QByteArray &imageFolder = QByteArray(),
                      const QByteArray &imageFile = QByteArray());

// A container: the manifest naming one animation "anim", stored as
// "animations/anim.json", followed by `extra` members in order (name, bytes).
QByteArray lottieContainer(const QByteArray &json,
                           const QList<QPair<QByteArray, QByteArray>> &extra = {});

// A zip archive of `members` (name, bytes) exactly as named, ".." and leading slashes
// kept; empty on failure.
QByteArray zipArchive(const QList<QPair<QByteArray, QByteArray>> &members);

// A PNG of `size` × `size` pixels filled with one opaque colour (0xRRGGBB).
QByteArray solidPng(int size, unsigned rgb);

} // namespace Vorel::Test
