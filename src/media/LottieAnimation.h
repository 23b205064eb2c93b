#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>
#include <memory>

class QTemporaryDir;
struct Lottie_Animation_S;

namespace Vorel {

// A container's unpacked members may not add up to more than this: the archive is
// outside input, and a few kilobytes of it can claim gigabytes.
constexpr qint64 lottieUnpackLimit = qint64(256) * 1024 * 1024;

struct LottieLoadOptions
{
    // Where a container's private unpack folder is made; empty for the system's
    // temporary folder.
    QString unpackParent;
    qint64 unpackLimit = lottieUnpackLimit;
};

// One vector animation, parsed once and drawn frame by frame. Frames are numbered as
// the animation states them: from `startFrame` (its in point) to `endFrame` (its out
// point) at `frameRate` frames a second. Drawing is serialised, so one animation may
// be drawn from any thread, one frame at a time.
class LottieAnimation final
{
public:
    // Whether a file of this name is a container (its extension "lottie", in any case)
    // rather than a bare JSON animation.
    static bool isContainerName(const QString &fileName);

    // Reads and parses the animation at `path` (its exact bytes). A container is
    // unpacked first: its manifest, its first animation and that animation's images,
    // into a private folder that lives as long as the returned animation. A member
    // whose name climbs out with ".." is never written; a container whose members
    // unpack to more than the limit is refused. Blocks: call it off the main thread.
    static Result<std::shared_ptr<LottieAnimation>>
    load(const QByteArray &path, bool isContainer, const LottieLoadOptions &options = {});

    ~LottieAnimation();
    LottieAnimation(const LottieAnimation &) = delete;
    LottieAnimation &operator=(const LottieAnimation &) = delete;

    double startFrame() const { return m_startFrame; }
    double endFrame() const { return m_endFrame; }
    double frameRate() const { return m_frameRate; }
    // The composition's own size in pixels.
    QSize size() const { return m_size; }
    // The container's unpack folder; empty for a bare JSON file.
    QString unpackFolder() const;

    // Frame `frame` (rounded down to a whole frame, kept inside the animation) scaled to
    // fit `pixels`, aspect kept, transparent around it.
    QImage render(double frame, QSize pixels) const;

private:
    LottieAnimation();

    struct RendererDeleter
    {
        void operator()(Lottie_Animation_S *renderer) const;
    };

    // Declared before the renderer, so that the folder is removed only after the
    // renderer that read from it is gone.
    std::unique_ptr<QTemporaryDir> m_unpacked;
    std::unique_ptr<Lottie_Animation_S, RendererDeleter> m_animation;
    mutable QMutex m_drawing;
    double m_startFrame = 0;
    double m_endFrame = 0;
    double m_frameRate = 0;
    size_t m_frameCount = 0; // what the renderer counts, from 0
    QSize m_size;
};

} // namespace Vorel
