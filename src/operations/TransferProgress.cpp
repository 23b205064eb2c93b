/*
 * Keeps a transfer's byte and item counts and hands them out as one consistent copy. Bytes in
 * flight gather in a single sum, then move to the completed sum as files end. Cancelling only
 * raises a flag that the worker must poll.
 */
#include "operations/TransferProgress.h"

#include <QMutexLocker>
#include <algorithm>
#include <utility>

namespace Vorel {

TransferProgress::TransferProgress(int totalItems, qint64 totalBytes)
    : m_totalBytes(totalBytes)
    , m_totalItems(totalItems)
{
}

TransferProgress::Snapshot TransferProgress::snapshot() const
{
    QMutexLocker locker(&m_lock);
    Snapshot s;
    s.completedBytes = m_completedBytes + m_currentFileBytes;
    s.totalBytes = m_totalBytes;
    // Capped, as more may be copied than was measured: 150 of 100 bytes gives 1.0.
    s.fraction =
        m_totalBytes < 1 ? 0.0 : std::min(1.0, double(s.completedBytes) / double(m_totalBytes));
    s.currentName = m_currentName;
    s.completedItems = m_completedItems;
    s.totalItems = m_totalItems;
    s.cancelled = m_cancelled;
    return s;
}

void TransferProgress::cancel()
{
    QMutexLocker locker(&m_lock);
    m_cancelled = true;
}

bool TransferProgress::isCancelled() const
{
    QMutexLocker locker(&m_lock);
    return m_cancelled;
}

void TransferProgress::setTotalBytes(qint64 bytes)
{
    QMutexLocker locker(&m_lock);
    m_totalBytes = bytes;
}

void TransferProgress::startItem(const QString &name)
{
    QMutexLocker locker(&m_lock);
    m_currentName = name;
}

void TransferProgress::addCurrentBytes(qint64 bytes)
{
    qint64 fileBytes = 0;
    {
        QMutexLocker locker(&m_lock);
        m_currentFileBytes += bytes;
        fileBytes = m_currentFileBytes;
    }
    // Outside the lock: the mutex is not recursive, so a hook calling snapshot() would deadlock.
    if (bytesCopied)
        bytesCopied(fileBytes);
}

void TransferProgress::finishFile(qint64 copiedBytes, qint64 size)
{
    QMutexLocker locker(&m_lock);
    // With 70 in flight, finishFile(40, 50) leaves 30 for other files and the shown sum rises by
    // 10.
    m_currentFileBytes = std::max<qint64>(0, m_currentFileBytes - copiedBytes);
    m_completedBytes += size;
}

void TransferProgress::addCompletedBytes(qint64 bytes)
{
    QMutexLocker locker(&m_lock);
    m_completedBytes += bytes;
    // Clears the whole in-flight sum, so `bytes` must include what was reported there or the shown
    // count drops.
    m_currentFileBytes = 0;
}

void TransferProgress::completeStep()
{
    QMutexLocker locker(&m_lock);
    ++m_completedItems;
}

void TransferProgress::addNote(const Error &note)
{
    QMutexLocker locker(&m_lock);
    m_notes.append(note);
}

QList<Error> TransferProgress::takeNotes()
{
    QMutexLocker locker(&m_lock);
    // Emptied within the same hold, so no note is returned twice.
    return std::exchange(m_notes, {});
}

} // namespace Vorel
