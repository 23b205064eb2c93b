#pragma once

#include "platform/IoExecutor.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace Vorel {

// The free-space figure of the status line. Asking a volume can block for as
// long as a network server takes to answer, so the figure is computed off the
// main thread and kept for a few seconds; `text` answers at once with what is
// known and `changed` says when a fresh figure arrived.
class FreeSpaceCache final : public QObject
{
    Q_OBJECT
public:
    explicit FreeSpaceCache(QObject *parent = nullptr);
    // Reads still under way are cancelled: a volume that hangs keeps no thread.
    ~FreeSpaceCache() override;

    // The last figure for `folder` (none until one arrived); starts a refresh
    // when it is older than the cache time and none runs.
    std::optional<QString> text(const QUrl &folder);

    // Every figure is stale: the next `text` reads it again. A read under way is
    // cancelled (it may have started before the change).
    void invalidate();

Q_SIGNALS:
    void changed(const QUrl &folder);

private:
    struct Entry
    {
        std::optional<QString> text;
        QElapsedTimer age;        // invalid until the first answer
        IoExecutor::Request read; // the read under way, if any
    };
    QHash<QUrl, Entry> m_entries;
};

} // namespace Vorel
