/*
 * Answers which action a hovering drag would take without blocking on the file system.
 * proposedAction asks sameVolume, which looks up both paths in per-drag caches; a path not seen
 * before starts a background read and counts as unknown until its device arrives. Later calls then
 * pick up the stored value, so the proposed action can change during a drag.
 */
#include "views/DropVolumes.h"

#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "views/DropRules.h"

#include <QDropEvent>
#include <QPointer>
#include <sys/stat.h>

namespace Vorel {

DropVolumes::DropVolumes(QObject *context)
    : m_context(context)
{
}

void DropVolumes::clear()
{
    m_draggedDevices.clear();
    m_targetDevices.clear();
}

std::optional<dev_t> DropVolumes::deviceOf(const QByteArray &path, bool followLinks)
{
    auto &devices = followLinks ? m_targetDevices : m_draggedDevices;
    if (const auto known = devices.constFind(path); known != devices.cend())
        return *known;
    // The empty entry marks the read as started, so further calls for this path don't queue
    // another. After a failed read it stays empty, and the path is not tried again until clear().
    devices.insert(path, std::nullopt);
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, m_context,
        [path, followLinks](const IoExecutor::Token &) -> std::optional<dev_t> {
            struct stat info;
            const int result =
                followLinks ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info);
            if (result != 0)
                return std::nullopt;
            return info.st_dev;
        },
        [this, path, followLinks](std::optional<dev_t> device) {
            auto &devices = followLinks ? m_targetDevices : m_draggedDevices;
            // An answer arriving after clear() is dropped unless the new drag has asked for the
            // same path.
            if (device && devices.contains(path))
                devices.insert(path, device);
        });
    return std::nullopt;
}

std::optional<bool> DropVolumes::sameVolume(const QByteArray &dragged, const QByteArray &target)
{
    // Both lookups run before either is tested, so the two reads start on the same call.
    const std::optional<dev_t> from = deviceOf(dragged, false);
    const std::optional<dev_t> to = deviceOf(target, true);
    if (!from || !to)
        return std::nullopt;
    return *from == *to;
}

Qt::DropAction DropVolumes::proposedAction(const QDropEvent *event, const QUrl &target)
{
    if (target.isEmpty())
        return Qt::IgnoreAction;
    const QList<QUrl> dragged = readFileUrls(event->mimeData());
    if (dragged.isEmpty())
        return Qt::IgnoreAction;
    // Until the volumes are known the drop copies.
    return dropActionFor(dragged, target, event->modifiers(),
                         sameVolume(localPathBytes(dragged.first()), localPathBytes(target)));
}

} // namespace Vorel
