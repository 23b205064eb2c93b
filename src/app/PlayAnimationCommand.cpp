#include "app/PlayAnimationCommand.h"

#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "model/FileItem.h"
#include "viewerui/AnimationWindowController.h"

#include <QAction>

namespace Vorel {

PlayAnimationCommand::PlayAnimationCommand(BrowserFrame &frame)
    : m_frame(&frame)
{
}

bool PlayAnimationCommand::respondsTo(const QString &action) const
{
    return action == u"playAnimation";
}

void PlayAnimationCommand::validate(QAction &item)
{
    BrowserWindowController *page = m_frame ? m_frame->currentPage() : nullptr;
    // From the kinds the window gathers once per selection: none yet for a large
    // selection still being looked at.
    const std::optional<SelectionKinds> kinds =
        page ? page->selectionKinds() : std::optional<SelectionKinds>();
    item.setEnabled(kinds && kinds->anyAnimatable);
}

void PlayAnimationCommand::perform(const QString &, const QVariant &)
{
    BrowserWindowController *page = m_frame ? m_frame->currentPage() : nullptr;
    if (!page)
        return;
    // Each file opens on a worker; one that is not an animation after all beeps.
    for (const QList<FileItem> selectedNow = page->activeSelectedItems();
         const FileItem &item : selectedNow) {
        if (isAnimatableImage(item))
            AnimationWindowController::playAnimation(item.url());
    }
}

} // namespace Vorel
