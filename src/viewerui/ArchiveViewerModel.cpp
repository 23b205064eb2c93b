/*
 * Holds what an archive viewer shows and runs its two background jobs, listing and extraction. A
 * job takes copies of its inputs to a worker and hands its result back to the main thread, where
 * the members are updated and changed() is emitted. A password problem raises the prompt; an
 * extraction also sets its paths aside, and submitPassword() goes by them to extract again or list
 * again. Each job captures shared_from_this(), so the model must be owned by a shared_ptr.
 */
#include "viewerui/ArchiveViewerModel.h"

#include "platform/IoExecutor.h"
#include "viewerui/ArchiveExtractor.h"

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
    std::shared_ptr<ArchiveViewerModel> model(new ArchiveViewerModel(archive, std::move(opener)));
    // Loading has to wait until the shared_ptr exists: shared_from_this() throws when called from
    // the constructor.
    model->load(std::nullopt);
    return model;
}

void ArchiveViewerModel::setSelection(const QSet<QString> &selection)
{
    // Silent when nothing changes, so a view that writes its selection back on changed() does not
    // set off an endless round.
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

// A set has no order of its own, hence the sort. Names are compared in composed form, so "é" as
// one character and as "e" plus an accent sort alike; the returned paths keep their own spelling.
QStringList ArchiveViewerModel::selectedPaths() const
{
    QStringList paths(m_selection.begin(), m_selection.end());
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return a.normalized(QString::NormalizationForm_C)
                   .compare(b.normalized(QString::NormalizationForm_C), Qt::CaseSensitive)
               < 0;
    });
    return paths;
}

namespace {

// What one listing gives the model, all of it made on the worker: a large archive's
// tree and totals take longer than the main thread may be kept from its events.
struct Listing
{
    QList<ArchiveEntry> entries;
    QList<ArchiveNode> tree;
    qsizetype fileCount = 0;
    qint64 totalSize = 0;
    qsizetype notListed = 0;
};

// Builds the tree and the totals from the entries and moves the list into the result last, because
// both steps still read it.
Listing listingOf(QList<ArchiveEntry> entries)
{
    Listing listing;
    listing.tree = buildArchiveTree(entries, &listing.notListed);
    for (const ArchiveEntry &entry : entries) {
        if (!entry.isFolder)
            ++listing.fileCount;
        // On overflow the builtin stores the wrapped sum and returns true: the maximum plus 1
        // would turn negative, so the total is set back to the maximum. Further positive sizes
        // overflow again and leave it there.
        if (__builtin_add_overflow(listing.totalSize, entry.size, &listing.totalSize))
            listing.totalSize = std::numeric_limits<qint64>::max();
    }
    listing.entries = std::move(entries);
    return listing;
}

} // namespace

void ArchiveViewerModel::load(const std::optional<QString> &password)
{
    m_isWorking = true;
    Q_EMIT changed();
    // The run holds the model; results come back queued to the main thread, whose
    // application object outlives every viewer.
    IoExecutor::shared().run(
        IoExecutor::Lane::Listing, QCoreApplication::instance(),
        [url = m_url, password](const IoExecutor::Token &) -> ArchiveResult<Listing> {
            auto result = listArchive(url, password);
            // The lambda's stated return type lets both outcomes, a listing or a problem, convert
            // to one result.
            if (auto *entries = std::get_if<QList<ArchiveEntry>>(&result))
                return listingOf(std::move(*entries));
            return std::get<ArchiveProblem>(result);
        },
        [self = shared_from_this(), password](ArchiveResult<Listing> result) {
            self->m_isWorking = false;
            if (auto *listing = std::get_if<Listing>(&result)) {
                self->m_entries = std::move(listing->entries);
                self->m_tree = std::move(listing->tree);
                self->m_fileCount = listing->fileCount;
                self->m_totalSize = listing->totalSize;
                self->m_notListedCount = listing->notListed;
                // Raised together with the new tree and before changed(), so a view comparing
                // counts sees that its rows are out of date. A failed run leaves count and tree as
                // they were.
                ++self->m_listingCount;
                self->m_problem.reset();
                // Remembered only once a listing has succeeded with it, for later extractions to
                // use; a load without a password keeps the earlier one.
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

// Emits nothing itself: extract() and load() both emit changed() as they start, which also reports
// the cleared field and the closed prompt.
void ArchiveViewerModel::submitPassword()
{
    const QString typed = m_password;
    m_password.clear();
    m_askingPassword = false;
    if (m_pendingPaths) {
        // Copied, since the reset on the next line destroys the stored list.
        const QStringList paths = *m_pendingPaths;
        m_pendingPaths.reset();
        // Set before it has been proved right, because extract() takes its password from this
        // member. If it fails, the paths are set aside again and the prompt returns.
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
            // The name is free when chosen but not reserved. Should something take it before the
            // extraction creates the folder, that creation fails and the outcome is a problem.
            const QUrl destination = archiveExtractionDestination(url);
            return std::make_pair(destination,
                                  extractArchiveEntries(url, destination, paths, password));
        },
        [self = shared_from_this(), paths](std::pair<QUrl, ArchiveResult<std::monostate>> outcome) {
            self->m_isWorking = false;
            if (std::holds_alternative<std::monostate>(outcome.second)) {
                // Emitted before the opener runs, so the viewer has stopped showing work when the
                // new folder opens.
                Q_EMIT self->changed();
                if (self->m_opener)
                    self->m_opener(outcome.first);
                return;
            }
            const ArchiveProblem problem = std::get<ArchiveProblem>(outcome.second);
            // m_problem stays untouched here, so the tree remains on show behind the prompt; other
            // problems are stored and take the tree's place.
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
