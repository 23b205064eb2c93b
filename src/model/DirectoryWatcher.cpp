#include "model/DirectoryWatcher.h"

#include "platform/LocalPath.h"

#include <QPointer>

namespace Vorel {

DirectoryWatcher::DirectoryWatcher(std::function<void()> onChange, QObject *parent)
    : QObject(parent)
    , m_onChange(std::move(onChange))
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(quietPeriod);
    // A coarse timer may fire 5 % early, inside the burst it is meant to wait out.
    m_pending.setTimerType(Qt::PreciseTimer);
    connect(&m_pending, &QTimer::timeout, this, &DirectoryWatcher::reportChange);
}

DirectoryWatcher::~DirectoryWatcher() { stop(); }

void DirectoryWatcher::watch(const QUrl &folder)
{
    stop();
    if (!folder.isLocalFile())
        return;
    auto folderWatch = FolderWatch::shared();
    // The subscription ends in stop(), always before this object goes, so the
    // callback never sees a destroyed watcher.
    const auto id = folderWatch->addWatch(localPathBytes(folder), [this] { scheduleChange(); });
    if (!id)
        return;
    m_source = Source{std::move(folderWatch), *id};
    m_folder = folder;
}

void DirectoryWatcher::stop()
{
    m_pending.stop();
    if (m_source) {
        m_source->folderWatch->removeWatch(m_source->id);
        m_source.reset();
    }
    m_folder.clear();
}

void DirectoryWatcher::scheduleChange()
{
    m_pending.start(); // restarts: the report waits for the burst to end
}

void DirectoryWatcher::reportChange()
{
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
