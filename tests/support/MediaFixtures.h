#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace Vorel::Test {

// Runs /usr/bin/ffmpeg with `arguments` (input options first, then output options),
// writing `output`; fails the test and gives false when ffmpeg fails.
bool makeWithFfmpeg(const QStringList &arguments, const QString &output);

// A test pattern animation of `frames` frames at 10 frames a second, in the format
// the output's extension gives (".gif", ".png" for APNG, ".webp").
bool makeAnimation(const QString &output,
                   int frames,
                   const QString &size = QStringLiteral("32x24"));

// A GIF built byte by byte: one 1 × 1 frame per entry of `delays`, in hundredths of a
// second, an entry of -1 having no graphic control block; `width` and `height` are
// the stated screen size.
QByteArray gifBytes(const QList<int> &delays, int width = 1, int height = 1);

// A HEIF file holding each of `images` as a top-level image, the first the primary
// one, encoded by libheif; empty when libheif has no HEVC encoder here.
QByteArray heicBytes(const QList<QImage> &images, const QByteArray &exif = {});
// The same written to `path`; false when it could not be made.
bool writeHeic(const QString &path, const QList<QImage> &images, const QByteArray &exif = {});

// A grid image of one tile, the image of `heic` (a file of one image, as heicBytes
// makes), whose grid describes `gridSize` while its stated size ('ispe') stays
// `statedSize`: what a hostile file does to make a decoder allocate far more than the
// file says. `tiles` columns and rows name that one tile again and again. Empty when
// `heic` is not of that shape.
QByteArray
heicGridBytes(const QByteArray &heic, QSize statedSize, QSize gridSize, QSize tiles = QSize(1, 1));

// A HEIF image sequence: a track of `frames` frames of ffmpeg's test pattern, 32 × 24,
// at `framesPerSecond`, coded in HEVC, and, when `cover` is not empty, those images as
// the file's top-level images before it (the first its cover, the primary image).
// `statedSize`, when valid, replaces the size the track's sample description states.
// Empty when ffmpeg or libheif has no HEVC encoder here.
QByteArray heifSequenceBytes(int frames,
                             int framesPerSecond,
                             const QList<QImage> &cover = {},
                             QSize statedSize = {});

// An AVIF image sequence: `frames` frames of ffmpeg's test pattern, 64 × 48, at
// `framesPerSecond`, coded in AV1, as ffmpeg's AVIF writer makes it (a still image and
// the same frames as a track). Empty when ffmpeg has no AV1 encoder or AVIF writer here.
QByteArray avifSequenceBytes(int frames, int framesPerSecond);

} // namespace Vorel::Test
