/*
 * Holds the state behind a view of one archive: it lists the entries, builds a tree from them, and
 * extracts chosen paths. Listing and extraction both run on the shared executor, and their results
 * come back to the model, which updates its fields and emits changed(). When extraction fails for
 * want of a password, the paths wait in m_pendingPaths until submitPassword() sends them round
 * again.
 */
#include "viewer/ArchiveViewerModel.h"

#include "platform/IoExecutor.h"

#include <QCoreApplication>
#include <algorithm>

namespace Vorel {

ArchiveViewerModel::ArchiveViewerModel(const QUrl &archive, FolderOpener opener)
    : m_url(archive)
    , m_opener(std::move(opener))
{
}

std::shared_ptr<ArchiveViewerModel> ArchiveViewerModel::create(const QUrl &archive,
                                                               FolderOpener opener)
{
    // load() calls shared_from_this(), which needs a shared_ptr that already owns the object, so
    // the first listing starts here and not in the constructor.
    std::shared_ptr<ArchiveViewerModel> model(new ArchiveViewerModel(archive, std::move(opener)));
    model->load(std::nullopt);
    return model;
}

void ArchiveViewerModel::setSelection(const QSet<QString> &selection)
{
    // Writing an equal value back in answer to changed() ends here instead of signalling again.
    if (selection == m_selection)
        return;
    m_selection = selection;
    Q_EMIT changed();
}

void ArchiveViewerModel::setAskingPassword(bool asking)
{
    if (asking == m_askingPassword)
        return;
    m_askingPassword = asking;
    Q_EMIT changed();
}

void ArchiveViewerModel::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    Q_EMIT changed();
}

QStringList ArchiveViewerModel::selectedPaths() const
{
    // A QSet has no dependable order, so the paths are sorted. Normalization serves the comparison
    // alone: "é" as one code point and as "e" plus an accent rank as equal, while the returned
    // paths keep their own spelling.
    QStringList paths(m_selection.begin(), m_selection.end());
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return a.normalized(QString::NormalizationForm_C)
                   .compare(b.normalized(QString::NormalizationForm_C), Qt::CaseSensitive)
               < 0;
    });
    return paths;
}

qint64 ArchiveViewerModel::totalSize() const
{
    qint64 total = 0;
    for (const ArchiveEntry &entry : m_entries) {
        // The sum stops at the largest qint64 instead of wrapping.
        if (__builtin_add_overflow(total, entry.size, &total))
            return std::numeric_limits<qint64>::max();
    }
    return total;
}

qsizetype ArchiveViewerModel::fileCount() const
{
    return std::count_if(m_entries.begin(), m_entries.end(),
                         [](const ArchiveEntry &entry) { return !entry.isFolder; });
}

void ArchiveViewerModel::load(const std::optional<QString> &password)
{
    m_isWorking = true;
    Q_EMIT changed();
    // The run holds the model; results come back queued to the main thread, whose
    // application object outlives every viewer.
    IoExecutor::shared().run(
        IoExecutor::Lane::Listing, QCoreApplication::instance(),
        [url = m_url, password](const IoExecutor::Token &) { return listArchive(url, password); },
        [self = shared_from_this(), password](ArchiveResult<QList<ArchiveEntry>> result) {
            self->m_isWorking = false;
            if (auto *entries = std::get_if<QList<ArchiveEntry>>(&result)) {
                // The entries move into the model first, because the tree is built from the
                // model's own list.
                self->m_entries = std::move(*entries);
                self->m_tree = buildArchiveTree(self->m_entries);
                ++self->m_listingCount;
                self->m_problem.reset();
                // A typed password is kept for later extraction only once a listing with it has
                // succeeded.
                if (password)
                    self->m_acceptedPassword = password;
            } else {
                self->m_problem = std::get<ArchiveProblem>(result);
                if (self->m_problem->kind == ArchiveProblem::Kind::needsPassword)
                    self->m_askingPassword = true;
            }
            Q_EMIT self->changed();
        });
}

void ArchiveViewerModel::submitPassword()
{
    const QString typed = m_password;
    m_password.clear();
    m_askingPassword = false;
    // Waiting paths mean an extraction asked for the password, so that one is retried; otherwise
    // the listing did. The typed password counts as accepted before it is tried, and if it is
    // refused, extract() stores the paths and asks again.
    if (m_pendingPaths) {
        const QStringList paths = *m_pendingPaths;
        m_pendingPaths.reset();
        m_acceptedPassword = typed;
        extract(paths);
    } else {
        load(typed);
    }
}

void ArchiveViewerModel::extract(const QStringList &paths)
{
    m_isWorking = true;
    Q_EMIT changed();
    // The destination is chosen on the worker: it reads the archive's folder.
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, QCoreApplication::instance(),
        [url = m_url, paths, password = m_acceptedPassword](const IoExecutor::Token &) {
            const QUrl destination = archiveExtractionDestination(url);
            return std::make_pair(destination,
                                  extractArchiveEntries(url, destination, paths, password));
        },
        [self = shared_from_this(), paths](std::pair<QUrl, ArchiveResult<std::monostate>> outcome) {
            self->m_isWorking = false;
            if (std::holds_alternative<std::monostate>(outcome.second)) {
                // Observers see the work as finished before the opener runs.
                Q_EMIT self->changed();
                if (self->m_opener)
                    self->m_opener(outcome.first);
                return;
            }
            const ArchiveProblem problem = std::get<ArchiveProblem>(outcome.second);
            // A password problem opens the prompt and leaves m_problem as it was.
            if (problem.isPasswordProblem()) {
                self->m_pendingPaths = paths;
                self->m_askingPassword = true;
            } else {
                self->m_problem = problem;
            }
            Q_EMIT self->changed();
        });
}

} // namespace Vorel
