#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringList>

namespace Vorel {

// What a copy reports while it runs. Called from the copying threads, several at
// once when files are copied in parallel, so implementations lock what they touch.
class CopyMonitor
{
public:
    // Checked before every item and every chunk of data; true stops the copy.
    virtual bool isCancelled() = 0;
    // A file, link or special item is about to be reproduced.
    virtual void itemStarted(const QString &sourcePath) = 0;
    // More data of a file in flight was written.
    virtual void bytesCopied(qint64 bytes) = 0;
    // An item is complete: `copiedBytes` is what bytesCopied reported for it,
    // `size` its length as lstat gives it.
    virtual void itemFinished(qint64 copiedBytes, qint64 size) = 0;

protected:
    ~CopyMonitor() = default;
};

// An item copied without some of the attributes its user would miss (tags, comments,
// access lists): the destination's file system would not take them.
struct UnkeptAttributes
{
    QString path; // the source's
    QStringList names;
};

// Reproduces one item and everything beneath it: data (cloned where the file system
// can, holes of sparse files kept), mode, owner where permitted, extended attributes
// the destination takes, and access and modification times to the nanosecond.
// Links are copied as links and FIFOs recreated; sockets (they belong to the program
// listening on them) and device nodes this user may not make fail the copy, unless
// setLeavesOutUncopyable() is on: then those inside a folder are left out, named in
// skippedItems(), and the rest is copied. Nothing is ever followed through a link or
// written over: the destination must not exist. Folders are created private and get
// their own mode and times once their contents are complete.
//
// On failure or cancellation whatever was made at the destination is left for the
// caller to remove; a cancelled copy fails with Error::Code::UserCancelled.
class FileCopier final
{
public:
    // `parallelFiles`: how many files of a tree are copied at once; 0 picks a number
    // from the processor count.
    explicit FileCopier(CopyMonitor &monitor, int parallelFiles = 0);

    // For a copy, where the original stays: one socket must not cost the whole folder.
    // A move keeps it off, so that what cannot go along keeps the source whole.
    void setLeavesOutUncopyable(bool leavesOut) { m_leavesOut = leavesOut; }

    Result<void> copy(const QByteArray &source, const QByteArray &destination); // exact bytes
    // The items the last copy left out, by their source paths, in the order met.
    const QStringList &skippedItems() const { return m_skipped; }
    // The items of the last copy that lost attributes on the way, in no set order.
    const QList<UnkeptAttributes> &unkeptAttributes() const { return m_unkept; }

private:
    CopyMonitor &m_monitor;
    int m_parallelFiles;
    bool m_leavesOut = false;
    QStringList m_skipped;
    QList<UnkeptAttributes> m_unkept;
};

} // namespace Vorel
