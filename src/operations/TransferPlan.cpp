/*
 * Decides, before anything is written, what each source will be called in the destination folder
 * and what happens to an item already there. buildTransferPlan lists the folder once and walks the
 * sources in order, so names given out early limit those left for later sources. Clashes go
 * through ConflictPrompt, which remembers answers meant for all, to a ConflictResolver.
 * WaitingConflictResolver serves a background planner: it posts the question to the main thread
 * and blocks until an answer or a cancellation. An answer without a resolution means Stop and
 * discards the plan.
 */
#include "operations/TransferPlan.h"

#include "model/FreeNames.h"
#include "platform/DirectoryStream.h"
#include "platform/FileOperations.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

namespace Vorel {

namespace {

// The size and date the clash question shows, as the item itself has them (a link is
// shown as the link).
TransferPlan::ItemFacts itemFacts(const QByteArray &path)
{
    TransferPlan::ItemFacts facts;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return facts;
    // The st_size of a folder does not tell how much it contains, so its size is left unset.
    if (!S_ISDIR(st.st_mode))
        facts.size = qint64(st.st_size);
    facts.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000
                                                    + st.st_mtim.tv_nsec / 1000000);
    return facts;
}

} // namespace

ConflictQuestion questionOf(ConflictResolver &resolver)
{
    // The resolver is held by reference and must outlive the returned function; the answer is
    // given before the call returns.
    return [&resolver](const TransferPlan::Conflict &conflict, QObject *,
                       std::function<void(ConflictAnswer)> answered) {
        answered(resolver.ask(conflict));
    };
}

// m_hasWindow is fixed here because m_window is null both when there never was a window and when
// it has closed, and only the second means Stop.
WaitingConflictResolver::WaitingConflictResolver(ConflictQuestion question,
                                                 QPointer<QObject> window,
                                                 const IoExecutor::Token &token)
    : m_question(std::move(question))
    , m_window(std::move(window))
    , m_hasWindow(!m_window.isNull())
    , m_token(token)
{
}

ConflictAnswer WaitingConflictResolver::ask(const TransferPlan::Conflict &conflict)
{
    struct Answer
    {
        std::mutex lock;
        std::condition_variable given;
        std::optional<ConflictAnswer> value;
    };
    // Shared with the callback, because ask returns on cancellation while the question may still
    // be open, and a late answer must find live memory.
    auto answer = std::make_shared<Answer>();
    auto give = [answer](ConflictAnswer value) {
        const std::lock_guard locked(answer->lock);
        if (answer->value)
            return; // answered once already
        answer->value = value;
        answer->given.notify_all();
    };
    IoExecutor::toMainThread([question = m_question, window = m_window, hasWindow = m_hasWindow,
                              conflict, give]() mutable {
        if (hasWindow && !window) {
            give({}); // the window that asked has closed: Stop
            return;
        }
        question(conflict, window.data(), std::move(give));
    });
    std::unique_lock locked(answer->lock);
    // The user may take minutes; a cancelled planning stops waiting for them.
    while (!answer->value) {
        // Cancelling does not signal the condition, so the token is checked about every 100 ms;
        // the empty answer counts as Stop.
        if (m_token.isCancelled())
            return {};
        answer->given.wait_for(locked, std::chrono::milliseconds(100));
    }
    return *answer->value;
}

ConflictPrompt::ConflictPrompt(ConflictResolver &resolver, QObject *window)
    : m_resolver(resolver)
    , m_window(window)
{
}

std::optional<ConflictResolution>
ConflictPrompt::resolveConflict(const TransferPlan::Conflict &conflict)
{
    // Folder-on-folder clashes and all others are remembered apart: Replace for all, given on a
    // file, still leaves the first pair of folders to be asked about.
    const auto remembered = m_remembered.constFind(conflict.bothFolders);
    if (remembered != m_remembered.constEnd())
        return *remembered;
    const ConflictAnswer answer = m_resolver.ask(conflict);
    // Stop is never remembered.
    if (answer.resolution && answer.applyToAll)
        m_remembered.insert(conflict.bothFolders, *answer.resolution);
    return answer.resolution;
}

// With resolveItem a link stands for what it points to; without it only the parent is resolved, so
// /a/link pointing to /b gives /b or /a/link. An item that cannot be resolved falls back to the
// second form, and the plain path is returned when the parent fails too or there is no name.
QByteArray resolvedPathKey(const QUrl &url, bool resolveItem)
{
    const QByteArray path = standardizedLocalPath(url);
    if (resolveItem) {
        const QByteArray canonical = canonicalLocalPath(path);
        if (!canonical.isEmpty())
            return canonical;
    }
    const QByteArray folder = canonicalLocalPath(parentLocalPath(path));
    const QByteArray name = localFileName(path);
    if (folder.isEmpty() || name.isEmpty())
        return path;
    return joinLocalPath(folder, name);
}

bool isSameOrInside(const QByteArray &innerKey, const QByteArray &outerKey)
{
    if (innerKey == outerKey)
        return true;
    // The slash keeps /a/bc from counting as inside /a/b; the root already ends in one, and a
    // second would match nothing.
    const QByteArray prefix = outerKey.endsWith('/') ? outerKey : outerKey + '/';
    return innerKey.startsWith(prefix);
}

std::optional<TransferPlan> buildTransferPlan(TransferKind kind,
                                              const QList<QUrl> &sources,
                                              const QUrl &destinationFolder,
                                              ConflictPrompt &prompt)
{
    const QByteArray folderPath = standardizedLocalPath(destinationFolder);
    const QByteArray destinationKey = resolvedPathKey(destinationFolder);
    // Case-sensitive folders clash only on the exact name; the others on the folded key,
    // as their file system would. Names are bytes throughout: two names that read the
    // same but differ in bytes are two items.
    const bool foldCase = folderIgnoresCase(folderPath);
    const auto keyOf = [foldCase](const QByteArray &name) {
        return foldCase ? nameComparisonKey(name) : name;
    };

    const QList<QByteArray> listed = readEntryNames(folderPath).value_or(QList<QByteArray>());
    QHash<QByteArray, QByteArray> existing;
    for (const QByteArray &name : listed) {
        // When several names fold to one key, the first listed is the one a clash is about.
        if (!existing.contains(keyOf(name)))
            existing.insert(keyOf(name), name);
    }
    // taken holds exact names, on disk or given out, for picking free ones; claimed holds the
    // comparison keys of names this plan uses.
    QSet<QByteArray> taken(listed.cbegin(), listed.cend());
    QSet<QByteArray> claimed;

    TransferPlan plan;
    plan.kind = kind;
    plan.destinationFolder = destinationFolder;

    const auto claim = [&](const QByteArray &name) {
        taken.insert(name);
        claimed.insert(keyOf(name));
    };

    for (const QUrl &source : sources) {
        const QByteArray sourcePath = standardizedLocalPath(source);
        const QByteArray name = localFileName(sourcePath);
        if (name.isEmpty())
            continue;
        // A folder copied or moved into itself or below itself would never end.
        if (isSameOrInside(destinationKey, resolvedPathKey(source, false)))
            continue;
        const QUrl target = childUrl(destinationFolder, name);

        if (parentLocalPath(sourcePath) == folderPath) {
            if (kind == TransferKind::move)
                continue; // already there
            const QByteArray copy = copyName(name, taken);
            claim(copy);
            plan.steps.append({source, childUrl(destinationFolder, copy), std::nullopt});
            continue;
        }
        // Checked before the folder's own items: with /a/x and /b/x, the second gets a free name
        // without a question and cannot replace what the first puts there.
        if (claimed.contains(keyOf(name))) {
            const QByteArray free = uniqueName(name, taken);
            claim(free);
            plan.steps.append({source, childUrl(destinationFolder, free), std::nullopt});
            continue;
        }
        const auto listedName = existing.constFind(keyOf(name));
        if (listedName != existing.constEnd()) {
            // The target keeps the listed spelling, so in a folder that ignores case Read.txt
            // replacing read.txt ends up as read.txt.
            const QUrl existingUrl = childUrl(destinationFolder, *listedName);
            const bool bothFolders = isFolder(localPathBytes(source)).value_or(false)
                                     && isFolder(localPathBytes(existingUrl)).value_or(false);
            const auto answer = prompt.resolveConflict({source, existingUrl, bothFolders,
                                                        itemFacts(localPathBytes(source)),
                                                        itemFacts(localPathBytes(existingUrl))});
            if (!answer)
                return std::nullopt;
            switch (*answer) {
            // Nothing is claimed, so a later source of the same name meets the clash again.
            case ConflictResolution::skip:
                break;
            case ConflictResolution::keepBoth: {
                const QByteArray free = uniqueName(name, taken);
                claim(free);
                plan.steps.append({source, childUrl(destinationFolder, free), std::nullopt});
                break;
            }
            case ConflictResolution::replace:
            case ConflictResolution::merge:
                claimed.insert(keyOf(*listedName));
                // Merge holds only between two folders; for any other pair it becomes a replace.
                plan.steps.append({source, existingUrl,
                                   *answer == ConflictResolution::merge && bothFolders
                                       ? ConflictResolution::merge
                                       : ConflictResolution::replace});
                break;
            }
            continue;
        }
        claim(name);
        plan.steps.append({source, target, std::nullopt});
    }
    return plan;
}

} // namespace Vorel
