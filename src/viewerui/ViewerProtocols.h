#pragma once

#include "platform/Error.h"
#include "views/StoppableViewer.h"

#include <QObject>
#include <QWidget>
#include <functional>

class QAbstractScrollArea;

namespace Vorel {

// A view whose content the user can edit and save. The viewer window asks it before
// stepping, closing and quitting.
class EditableViewer
{
public:
    virtual ~EditableViewer() = default;
    virtual bool hasUnsavedChanges() const = 0;
    // Set by the window; the view calls it after each change of its content or flag.
    virtual void setOnChange(std::function<void()> onChange) = 0;
    // Writes the edits on a worker and calls `completion` on the main thread once the
    // bytes are on disk or the write has failed (the error names the file; a save the
    // user called off has the code `UserCancelled`). On success `hasUnsavedChanges` is
    // false unless the content changed meanwhile; on failure the edits and the saved
    // baseline stay as they were. Nothing to write answers at once. The view must
    // outlive the answer: its owner waits for it before removing the view.
    virtual void saveChanges(std::function<void(Result<void>)> completion) = 0;
    // Drops the edits and shows the saved content.
    virtual void revertChanges() = 0;
};

// A media player answering the viewer window's playback keys.
class MediaPlayerControlling
{
public:
    virtual ~MediaPlayerControlling() = default;
    virtual void skipSeconds(double seconds) = 0;
    virtual void togglePlayPause() = 0;
};

// A view the window's zoom commands act on directly: only when it is the shown view
// itself, never a part of one (a drawing inside a larger view keeps its size).
class ZoomableViewer
{
public:
    virtual ~ZoomableViewer() = default;
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
    virtual void zoomToActualSize() = 0;
    virtual void zoomToFit() = 0;
};

// Depth-first, pre-order over the QObject tree: the object itself, then each child in
// creation order, each searched completely before the next. Views create their
// children in layout order so that this is the order the user sees.
template <typename T> T *findFirst(QObject *root)
{
    if (root == nullptr)
        return nullptr;
    if (T *match = dynamic_cast<T *>(root))
        return match;
    for (QObject *child : root->children()) {
        if (T *match = findFirst<T>(child))
            return match;
    }
    return nullptr;
}

inline EditableViewer *findEditableViewer(QObject *root) { return findFirst<EditableViewer>(root); }
inline MediaPlayerControlling *findMediaPlayer(QObject *root)
{
    return findFirst<MediaPlayerControlling>(root);
}
// The first plain or rich text view.
QWidget *findTextView(QObject *root);

// Stops and removes a shown view: a stoppable view (the view itself, not its
// children) is stopped, then the view leaves its parent and is deleted once control
// returns to the event loop, since it may be the sender of the event that replaced it.
void tearDownPreviewView(QWidget *view);

} // namespace Vorel
