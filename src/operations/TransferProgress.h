#pragma once

#include "platform/Error.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <functional>

namespace Vorel {

// Progress of one transfer job, shared by the engine thread (writer), the queue
// (creator, canceller) and the transfer bar (reader). Every field is guarded by
// one lock; each hold is a few reads or writes, never a file operation.
class TransferProgress final
{
public:
    struct Snapshot
    {
        double fraction = 0; // 0...1; 0 while the total is unknown or zero
        QString currentName; // the item being transferred
        int completedItems = 0;
        int totalItems = 0;
        qint64 completedBytes = 0; // finished items plus the data of those in flight
        qint64 totalBytes = 0;
        bool cancelled = false;
    };

    explicit TransferProgress(int totalItems = 0, qint64 totalBytes = 0);

    Snapshot snapshot() const;
    void cancel();
    bool isCancelled() const;
    void setTotalBytes(qint64 bytes);

    // Written by the engine.
    void startItem(const QString &name);
    void addCurrentBytes(qint64 bytes);
    void finishFile(qint64 copiedBytes, qint64 size);
    void addCompletedBytes(qint64 bytes);
    void completeStep();
    // What a step that succeeded still has to say (items it left out), for the end.
    void addNote(const Error &note);
    QList<Error> takeNotes();

    // Test seam, set before the run and called on the engine thread: right before a
    // staged item takes its final name, when a file's copy starts, and each time data
    // of a file in flight was written (with what the file has so far).
    std::function<void(const QString &stagingPath, const QString &finalPath)> beforePlacing;
    std::function<void(const QString &sourcePath)> copyStarted;
    std::function<void(qint64 fileBytes)> bytesCopied;

private:
    mutable QMutex m_lock;
    qint64 m_completedBytes = 0;
    qint64 m_currentFileBytes = 0;
    QString m_currentName;
    int m_completedItems = 0;
    bool m_cancelled = false;
    qint64 m_totalBytes = 0;
    int m_totalItems = 0;
    QList<Error> m_notes;
};

} // namespace Vorel
