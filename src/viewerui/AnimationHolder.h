#pragma once

#include "platform/IoExecutor.h"
#include "viewerui/ViewerProtocols.h"

#include <QUrl>
#include <QWidget>

namespace Vorel {

class AnimationPlayerView;

// The viewer window's view of an animated image: the player with its frame strip,
// 16 pixels in from every edge, once the file has been opened off the main thread.
// A file that does not open as an animation leaves the view empty.
class AnimationHolder final : public QWidget, public StoppableViewer
{
    Q_OBJECT
public:
    explicit AnimationHolder(const QUrl &url, QWidget *parent = nullptr);
    ~AnimationHolder() override;

    void stopViewer() override;
    // None until the file has been opened, and none when it did not open.
    AnimationPlayerView *player() const { return m_player; }

Q_SIGNALS:
    void opened();

private:
    AnimationPlayerView *m_player = nullptr;
    IoExecutor::Request m_open;
    bool m_isStopped = false;
};

} // namespace Vorel
