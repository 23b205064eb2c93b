#include "model/DirectoryWatcher.h"

#include "platform/LocalPath.h"

#include <QPointer>
#include <algorithm>

namespace Vorel {

DirectoryWatcher::DirectoryWatcher(std::function<void()> onChange, QObject *parent)
    : QObject(parent)
    , m_onChange(std::move(onChange))
{
    m_pending.setSingleShot(true);
    // A coarse timer may fire 5 % early, inside the burst it is meant to wait out.
    m_pending.setTimerType(Qt::PreciseTimer);
    connect(&m_pending, &QTimer::timeout, this, &DirectoryWatcher::reportChange);
}

DirectoryWatcher::~DirectoryWatcher() { stop(); }

void DirectoryWatcher::watch(const QUrl &folder, std::function<void()> answered)
{
    stop();
    if (!folder.isLocalFile()) {
        if (answered)
            answered();
        QTimer::singleShot(0, this, [this, folder, generation = m_generation] {
            if (generation == m_generation)
                Q_EMIT watchFailed(folder);
        });
        return;
    }
    m_folder = folder;
    const quint64 generation = ++m_generation;
    auto folderWatch = FolderWatch::shared();
    // The subscription ends in stop(), always before this object goes, so the
    // handler never sees a destroyed watcher; an answer for an earlier watch
    // (or after stop) is let go at once.
    folderWatch->addWatchInBackground(
        localPathBytes(folder),
        [this](const FolderWatch::Change &change) { scheduleChange(change); }, this,
        [this, generation, folderWatch](Result<FolderWatch::Subscription> subscription) {
            if (!subscription) {
                if (generation == m_generation)
                    Q_EMIT watchFailed(m_folder);
                return;
            }
            if (generation != m_generation) {
                folderWatch->removeWatch(subscription->id);
                return;
            }
            m_source = Source{folderWatch, subscription->id};
            m_heldSince = subscription->heldSince;
            Q_EMIT watchStarted(m_folder);
        },
        std::move(answered));
}

void DirectoryWatcher::stop()
{
    ++m_generation;
    m_pending.stop();
    m_collected = {};
    m_collectedNames.clear();
    if (m_source) {
        m_source->folderWatch->removeWatch(m_source->id);
        m_source.reset();
    }
    m_folder.clear();
}

void DirectoryWatcher::scheduleChange(const FolderWatch::Change &change)
{
    if (!m_pending.isActive())
        m_firstChange.start();
    if (change.isComplete) {
        m_collected.isComplete = true;
    } else if (!m_collected.isComplete) {
        for (const QByteArray &name : change.names) {
            if (!m_collectedNames.contains(name)) {
                m_collectedNames.insert(name);
                m_collected.names.append(name);
            }
        }
    }
    // The report waits for the burst to end, but not past the maximum delay
    // since its first change: a folder that never rests is still shown.
    const auto elapsed = std::chrono::milliseconds(m_firstChange.elapsed());
    const auto left = std::max(std::chrono::milliseconds(0), maximumDelay - elapsed);
    m_pending.start(std::min(quietPeriod, left));
}

void DirectoryWatcher::reportChange()
{
    m_reported = std::exchange(m_collected, {});
    m_collectedNames.clear();
    if (m_onChange) {
        // The owner may let go of this watcher in its callback.
        const QPointer<DirectoryWatcher> alive(this);
        const auto onChange = m_onChange;
        onChange();
        if (!alive)
            return;
    }
    Q_EMIT folderChanged();
}

} // namespace Vorel
