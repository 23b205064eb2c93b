/*
 * Opens an animated image in a top-level window and keeps a table from URL to window, so that a
 * second request finds the first one's window. A request looks in that table, then among the opens
 * under way, and only then has a worker read the file; the result returns to the main thread,
 * which makes and records the window and runs the callbacks gathered meanwhile. Both tables are
 * plain statics without a lock, so they belong to the main thread alone.
 */
#include "viewerui/AnimationWindowController.h"

#include "media/AnimatedImage.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "viewerui/AnimationPlayerView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>

namespace Vorel {

namespace {

// Comes out of the content size: a window 360 wide leaves the player 336.
constexpr int contentInset = 12;

// Files being opened for a window, so that a second request meanwhile waits for the
// first rather than opening a second window.
QHash<QUrl, QList<std::function<void(AnimationWindowController *)>>> &opening()
{
    static QHash<QUrl, QList<std::function<void(AnimationWindowController *)>>> waiting;
    return waiting;
}

// Showing a minimized window leaves it minimized, hence the second step; raising changes the
// stacking order and activating asks for the keyboard.
void bringForward(QWidget *window)
{
    window->show();
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace

// The controls get 110 of the height: 500 × 300 gives 500 × 410 and 2000 × 2000 gives 1200 × 910.
// The two height cases meet at 240, as 240 + 110 is 350.
QSize AnimationWindowController::contentSize(QSizeF pixelSize)
{
    const double width = pixelSize.width() <= 360 ? 360 : std::min(pixelSize.width(), 1200.0);
    const double height =
        pixelSize.height() <= 240 ? 350 : std::min(pixelSize.height(), 800.0) + 110;
    return QSize(int(width), int(height));
}

// The pointers turn null when their window is destroyed, so an entry can outlast its window
// without dangling; readers must expect null.
QHash<QUrl, QPointer<AnimationWindowController>> &AnimationWindowController::registry()
{
    static QHash<QUrl, QPointer<AnimationWindowController>> windows;
    return windows;
}

AnimationWindowController *AnimationWindowController::openWindow(const QUrl &url)
{
    return registry().value(url).data();
}

QList<AnimationWindowController *> AnimationWindowController::openWindows()
{
    QList<AnimationWindowController *> windows;
    for (const QPointer<AnimationWindowController> &window : std::as_const(registry())) {
        if (window)
            windows.append(window.data());
    }
    return windows;
}

void AnimationWindowController::playAnimation(const QUrl &url,
                                              std::function<void(AnimationWindowController *)> done)
{
    // Here `done` runs before this call returns; on the other path it runs later, from the event
    // loop.
    if (AnimationWindowController *window = openWindow(url)) {
        bringForward(window);
        if (done)
            done(window);
        return;
    }
    auto &waiting = opening();
    // Asked before the append, since operator[] creates the entry and every request would then
    // look like a second one.
    const bool isOpening = waiting.contains(url);
    waiting[url].append(std::move(done));
    if (isOpening)
        return;
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, qApp,
        [url](const IoExecutor::Token &) { return AnimatedImage::open(url); },
        [url](std::shared_ptr<const AnimatedImage> animation) {
            // Taken out before the callbacks run, so that one of them may ask for the same file
            // again, also after a failure, and start a new open.
            const auto callbacks = opening().take(url);
            AnimationWindowController *window = openWindow(url);
            if (!window && animation) {
                window = new AnimationWindowController(std::move(animation));
                registry().insert(url, window);
            }
            if (window)
                bringForward(window);
            else
                QApplication::beep();
            for (const auto &callback : callbacks) {
                if (callback)
                    callback(window);
            }
        });
}

AnimationWindowController::AnimationWindowController(std::shared_ptr<const AnimatedImage> animation,
                                                     QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_url(animation->url())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(displayName(fileNameBytes(m_url)));
    setWindowFilePath(displayPath(m_url));

    // Read before the next line moves the animation away.
    const QSize content = contentSize(animation->pixelSize());
    m_player = new AnimationPlayerView(std::move(animation), true, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(contentInset, contentInset, contentInset, contentInset);
    layout->addWidget(m_player);
    resize(content);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(content.width() / 2, content.height() / 2));
    }
    setFocusProxy(m_player);
    m_player->setFocus();
}

void AnimationWindowController::closeEvent(QCloseEvent *event)
{
    // Gone from the registry as it closes, before its deferred deletion: a request
    // meanwhile opens a new window rather than bringing back a closing one.
    auto &windows = registry();
    // A newer window may hold this URL by now, and its entry must stay.
    if (windows.value(m_url) == this)
        windows.remove(m_url);
    QWidget::closeEvent(event);
}

AnimationWindowController::~AnimationWindowController()
{
    auto &windows = registry();
    // Covers a window deleted without being closed, and an entry whose window is already gone.
    if (windows.value(m_url) == this || windows.value(m_url).isNull())
        windows.remove(m_url);
}

} // namespace Vorel
