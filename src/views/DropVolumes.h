#pragma once

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <optional>
#include <sys/types.h>

class QDropEvent;
class QObject;

namespace Vorel {

// Whether a drag's items and the folder under the pointer share a volume, for
// choosing between copy and move while a drag moves: no stat per mouse move,
// the devices are read once per drag and target in the background.
class DropVolumes
{
public:
    // Answers arrive while `context` lives.
    explicit DropVolumes(QObject *context);

    // A new drag entered: what was read for the last one is forgotten.
    void clear();
    // None until both devices are known. The dragged item itself is not followed.
    std::optional<bool> sameVolume(const QByteArray &dragged, const QByteArray &target);

    // The action a drop of the event's file URLs onto `target` takes (Ctrl copies,
    // Shift moves, else by volume); no action without file URLs or target.
    Qt::DropAction proposedAction(const QDropEvent *event, const QUrl &target);

private:
    std::optional<dev_t> deviceOf(const QByteArray &path, bool followLinks);

    QObject *m_context;
    // Devices read for the drag under way, by path; a key without a value is
    // being read.
    QHash<QByteArray, std::optional<dev_t>> m_draggedDevices;
    QHash<QByteArray, std::optional<dev_t>> m_targetDevices;
};

} // namespace Vorel
