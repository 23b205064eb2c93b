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
    bool any = false;
    if (page) {
        for (const FileItem &selected : page->activeSelectedItems())
            any = any || isAnimatableImage(selected);
    }
    item.setEnabled(any);
}

void PlayAnimationCommand::perform(const QString &, const QVariant &)
{
    BrowserWindowController *page = m_frame ? m_frame->currentPage() : nullptr;
    if (!page)
        return;
    // Each file opens on a worker; one that is not an animation after all beeps.
    for (const FileItem &item : page->activeSelectedItems()) {
        if (isAnimatableImage(item))
            AnimationWindowController::playAnimation(item.url());
    }
}

} // namespace Vorel
