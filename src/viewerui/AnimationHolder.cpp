/*
 * Opens an animated image on an IoExecutor lane and, once the result is back, puts a playing view
 * for it into the layout, unless the holder was stopped meanwhile.
 */
#include "viewerui/AnimationHolder.h"

#include "media/AnimatedImage.h"
#include "platform/IoExecutor.h"
#include "viewerui/AnimationPlayerView.h"

#include <QVBoxLayout>

namespace Vorel {

namespace {

constexpr int playerInset = 16;

} // namespace

AnimationHolder::AnimationHolder(const QUrl &url, QWidget *parent)
    : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(playerInset, playerInset, playerInset, playerInset);
    // Reading the container may block on a slow mount; the player follows once it is read.
    m_open = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &) { return AnimatedImage::open(url); },
        [this, box](std::shared_ptr<const AnimatedImage> animation) {
            if (animation && !m_isStopped) {
                m_player = new AnimationPlayerView(std::move(animation), true, this);
                box->addWidget(m_player);
                if (hasFocus())
                    m_player->setFocus();
                // Set after the hasFocus() test, because with a proxy hasFocus() would answer for
                // the player instead of the holder.
                setFocusProxy(m_player);
            }
            // Emitted after a failed open too, so a listener must check player() for null.
            Q_EMIT opened();
        });
}

AnimationHolder::~AnimationHolder() { m_open.cancel(); }

void AnimationHolder::stopViewer()
{
    m_isStopped = true;
    m_open.cancel();
    if (m_player)
        m_player->stopViewer();
}

} // namespace Vorel
