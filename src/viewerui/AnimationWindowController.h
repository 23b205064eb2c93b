#pragma once

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

namespace Vorel {

class AnimatedImage;
class AnimationPlayerView;

// A window of its own that plays one animated image with the full player and its frame
// strip, titled with the file's name. One window per file: asking again for an open
// file brings its window forward. The window deletes itself when closed.
class AnimationWindowController final : public QWidget
{
    Q_OBJECT
public:
    // The content area for an animation of `pixelSize`: at least 360 × 350, at most
    // 1200 wide and 800 plus the controls high.
    static QSize contentSize(QSizeF pixelSize);

    // The open window of a file, if any.
    static AnimationWindowController *openWindow(const QUrl &url);
    static QList<AnimationWindowController *> openWindows();

    // Brings the open window of `url` forward, or opens the file off the main thread
    // and shows a new window for it; `done` gets the window, or none (after a beep)
    // when the file does not open as an animation. Main thread only.
    static void playAnimation(const QUrl &url,
                              std::function<void(AnimationWindowController *)> done = {});

    explicit AnimationWindowController(std::shared_ptr<const AnimatedImage> animation,
                                       QWidget *parent = nullptr);
    ~AnimationWindowController() override;

    QUrl url() const { return m_url; }
    AnimationPlayerView *player() const { return m_player; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    static QHash<QUrl, QPointer<AnimationWindowController>> &registry();

    QUrl m_url;
    AnimationPlayerView *m_player = nullptr;
};

} // namespace Vorel
