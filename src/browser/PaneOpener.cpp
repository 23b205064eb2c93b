#include "browser/PaneOpener.h"

#include "desktop/Applications.h"
#include "model/Settings.h"
#include "operations/FinderActions.h"
#include "platform/ApplicationIndexService.h"
#include "platform/LocalPath.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace Vorel {

namespace {

// Where opening one folder or link leads, read off the main thread: the
// folder with its links resolved, or none when it is not a folder after all.
std::optional<QUrl> folderToOpen(const QUrl &url)
{
    const QByteArray path = localPathBytes(url);
    if (path.isEmpty())
        return std::nullopt;
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved) == nullptr)
        return std::nullopt;
    struct stat info;
    if (::stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return urlFromLocalPath(QByteArray(resolved));
}

} // namespace

PaneOpener::PaneOpener(const PaneServices &services,
                       QWidget &pane,
                       std::function<QList<FileItem>()> shownItems)
    : QObject(&pane)
    , m_services(services)
    , m_shownItems(std::move(shownItems))
    , m_cancel(new QShortcut(QKeySequence(Qt::Key_Escape), &pane))
{
    m_cancel->setContext(Qt::WidgetWithChildrenShortcut);
    m_cancel->setEnabled(false);
    connect(m_cancel, &QShortcut::activated, this, &PaneOpener::cancel);
}

PaneOpener::~PaneOpener()
{
    m_request.cancel();
    // The busy cursor is the application's: it must not outlive the wait.
    if (m_isWaiting)
        QGuiApplication::restoreOverrideCursor();
}

void PaneOpener::open(const QList<FileItem> &items)
{
    cancel();
    // Where one folder or link leads, where several folders lead, and whether a
    // link to a file still has its original take a read of the file system that a
    // dead mount can stall: the pane says it is waiting, stays usable, and Escape
    // or moving elsewhere gives up.
    std::optional<FileItem> toResolve;
    if (items.size() == 1 && (items.first().isAlias || items.first().isFolder))
        toResolve = items.first();
    else if (!items.isEmpty()
             && std::none_of(items.cbegin(), items.cend(),
                             [](const FileItem &item) { return !item.isFolder; }))
        toResolve = items.first();
    QList<QUrl> links;
    for (const FileItem &item : items) {
        if (item.isAlias && !item.isFolder)
            links.append(item.url());
    }
    if (!toResolve && links.isEmpty()) {
        openResolved(items, std::nullopt, {});
        return;
    }
    waitFor(toResolve ? toResolve->displayName() : displayName(fileNameBytes(links.first())));
    struct Targets
    {
        std::optional<QUrl> folder;
        QSet<QUrl> dangling; // links whose original is gone
    };
    m_request = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url = toResolve ? toResolve->url() : QUrl(), links](const IoExecutor::Token &token) {
            Targets targets;
            if (!url.isEmpty())
                targets.folder = folderToOpen(url);
            for (const QUrl &link : links) {
                if (token.isCancelled())
                    break;
                if (!resolveOpenTargetNow(link))
                    targets.dangling.insert(link);
            }
            return targets;
        },
        [this, items](const Targets &targets) {
            cancel();
            openResolved(items, targets.folder, targets.dangling);
        });
}

void PaneOpener::goToPath(const QUrl &url)
{
    cancel();
    const QByteArray name = fileNameBytes(url);
    waitFor(name.isEmpty() ? displayPath(url) : displayName(name));
    m_request = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path = localPathBytes(url)](const IoExecutor::Token &) -> std::optional<bool> {
            struct stat info;
            if (path.isEmpty() || ::stat(path.constData(), &info) != 0)
                return std::nullopt;
            return S_ISDIR(info.st_mode);
        },
        [this, url](std::optional<bool> isFolder) {
            cancel();
            if (!isFolder) {
                Q_EMIT failed(errorFromErrno(ENOENT, displayPath(url)));
                return;
            }
            if (*isFolder)
                Q_EMIT navigationRequested(url, {});
            else // the file shown selected in its folder
                Q_EMIT navigationRequested(
                    url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash), {url});
        });
}

void PaneOpener::waitFor(const QString &name)
{
    m_isWaiting = true;
    m_cancel->setEnabled(true);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    Q_EMIT waitingChanged(tr("Opening \u201C%1\u201D\u2026").arg(name));
}

void PaneOpener::cancel()
{
    if (!m_isWaiting)
        return;
    m_isWaiting = false;
    m_request.cancel();
    m_request = {};
    m_cancel->setEnabled(false);
    QGuiApplication::restoreOverrideCursor();
    Q_EMIT waitingChanged(QString());
}

void PaneOpener::openResolved(const QList<FileItem> &items,
                              const std::optional<QUrl> &folder,
                              const QSet<QUrl> &dangling)
{
    if (items.size() == 1) {
        const FileItem &item = items.first();
        // A link to a folder goes into the folder; one to a file, or a link that
        // leads nowhere, opens as a file.
        if (item.isAlias && folder) {
            Q_EMIT navigationRequested(*folder, {});
            return;
        }
        if (item.isFolder && !item.isAlias) {
            Q_EMIT navigationRequested(folder.value_or(item.url()), {});
            return;
        }
    }
    QList<FileItem> files;
    for (const FileItem &item : items) {
        if (!item.isFolder)
            files.append(item);
    }
    if (files.isEmpty()) {
        if (!items.isEmpty())
            Q_EMIT navigationRequested(folder.value_or(items.first().url()), {});
        return;
    }
    const bool useViewer = m_services.settings->useBuiltInViewer();
    std::optional<Error> failure;
    QList<FileItem> toLaunch;
    for (const FileItem &file : std::as_const(files)) {
        // A link whose original is gone opens nothing; say so instead of nothing.
        if (dangling.contains(file.url())) {
            if (!failure)
                failure = makeError(Error::Code::NoSuchFile,
                                    tr("The item \u201C%1\u201D can\u2019t be opened because the "
                                       "original item can\u2019t be found.")
                                        .arg(file.displayName()),
                                    QString(), file.url().toLocalFile());
            continue;
        }
        if (useViewer && m_services.viewer != nullptr && m_services.viewer->hasViewerKind(file)) {
            m_services.viewer->openViewer(file, m_shownItems());
            continue;
        }
        toLaunch.append(file);
    }
    if (failure)
        Q_EMIT failed(*failure);
    if (toLaunch.isEmpty())
        return;
    // Typing the files, reading the desktop entries and starting the programs touch
    // the disks: off the main thread. The first failure is shown.
    // The kept index spares a read of every desktop entry per open.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [toLaunch, index = ApplicationIndexService::currentIndex()](
            const IoExecutor::Token &) -> std::optional<Error> {
            const auto applications = index ? Applications::create(index) : Applications::create();
            for (const FileItem &file : toLaunch) {
                if (const auto opened = applications->openWithDefaultApplications({file.url()});
                    !opened)
                    return makeError(opened.error().code,
                                     tr("The document \u201C%1\u201D can\u2019t be opened.")
                                         .arg(file.displayName()),
                                     opened.error().message, file.url().toLocalFile());
            }
            return std::nullopt;
        },
        [this](std::optional<Error> failed) {
            if (failed)
                Q_EMIT this->failed(*failed);
        });
}

} // namespace Vorel
