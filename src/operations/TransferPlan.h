#pragma once

#include "platform/IoExecutor.h"
#include "platform/ItemStamp.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

namespace Vorel {

enum class TransferKind
{
    copy,
    move,
};

enum class ConflictResolution
{
    replace,
    keepBoth,
    skip,
    merge,
};

// One source item and the exact path it is to take; `resolution` is set when the
// destination was found taken while planning.
struct TransferStep
{
    QUrl source;
    QUrl destination;
    std::optional<ConflictResolution> resolution;
    // For a replace planned without asking (a sync): the item to be replaced as it was
    // seen. An item that no longer matches was edited since and is never replaced.
    std::optional<ItemStamp> replacedStamp = std::nullopt;
    // For the undo of a transfer: the item placed, as it was when placed. An item that
    // is another one now (or, when the undo discards it, was edited) is left alone.
    std::optional<ItemStamp> placedStamp = std::nullopt;

    friend bool operator==(const TransferStep &, const TransferStep &) = default;
};

struct TransferPlan
{
    // A clash the user is asked about.
    // What the question shows of each item: its size (none for a folder) and when
    // it was last changed; none where the file system could not say.
    struct ItemFacts
    {
        std::optional<qint64> size;
        std::optional<QDateTime> modified;
    };
    struct Conflict
    {
        QUrl source;
        QUrl existing; // named as listed in the destination folder
        bool bothFolders = false;
        ItemFacts sourceFacts;
        ItemFacts existingFacts;
    };

    TransferKind kind = TransferKind::copy;
    QUrl destinationFolder;
    QList<TransferStep> steps;

    friend bool operator==(const TransferPlan &, const TransferPlan &) = default;
};

// What the user answered to one clash.
struct ConflictAnswer
{
    std::optional<ConflictResolution> resolution; // absent: Stop
    bool applyToAll = false;
};

// Asks the user how to settle one clash. The application asks with a message box;
// tests answer from a script.
class ConflictResolver
{
public:
    virtual ConflictAnswer ask(const TransferPlan::Conflict &conflict) = 0;

protected:
    ~ConflictResolver() = default;
};

// Asks the user about one clash without waiting for the answer: `answered` is called
// once, on the main thread. `window` is the window that asked, or null.
using ConflictQuestion = std::function<void(const TransferPlan::Conflict &conflict,
                                            QObject *window,
                                            std::function<void(ConflictAnswer)> answered)>;

// The question put to a resolver that answers at once (a script, or a modal box).
ConflictQuestion questionOf(ConflictResolver &resolver);

// For a plan built off the main thread: each clash is asked through `question` on the
// main thread while the planner waits. Stop when the window has closed or the planning
// was cancelled meanwhile. Used on the planner's thread; `window` is only looked at on
// the main thread.
class WaitingConflictResolver final : public ConflictResolver
{
public:
    WaitingConflictResolver(ConflictQuestion question,
                            QPointer<QObject> window,
                            const IoExecutor::Token &token);
    ConflictAnswer ask(const TransferPlan::Conflict &conflict) override;

private:
    ConflictQuestion m_question;
    QPointer<QObject> m_window;
    bool m_hasWindow; // asked for a window, not for nobody in particular
    const IoExecutor::Token &m_token;
};

// The prompt of one plan-building run: remembers answers given with "Apply to all",
// one for folder clashes and one for the rest.
class ConflictPrompt final
{
public:
    explicit ConflictPrompt(ConflictResolver &resolver, QObject *window = nullptr);

    // Absent means Stop.
    std::optional<ConflictResolution> resolveConflict(const TransferPlan::Conflict &conflict);

    QObject *window() const { return m_window; }

private:
    ConflictResolver &m_resolver;
    QPointer<QObject> m_window;
    QHash<bool, ConflictResolution> m_remembered;
};

// Turns a copy or move of `sources` into `destinationFolder` into steps, asking
// about every clash. Absent when the user chose Stop. Sources that are the
// destination folder or contain it are left out: an item cannot go into itself.
std::optional<TransferPlan> buildTransferPlan(TransferKind kind,
                                              const QList<QUrl> &sources,
                                              const QUrl &destinationFolder,
                                              ConflictPrompt &prompt);

// The path of `url` with links in it resolved, for containment tests. Without
// `resolveItem` the last component is kept as it is (a link item stays itself).
QByteArray resolvedPathKey(const QUrl &url, bool resolveItem = true);

// Whether `inner` is `outer` or lies beneath it, by resolved paths.
bool isSameOrInside(const QByteArray &innerKey, const QByteArray &outerKey);

} // namespace Vorel

Q_DECLARE_METATYPE(Vorel::TransferPlan)
