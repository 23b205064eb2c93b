#include "browser/FinderCommands.h"

#include "browser/BrowserWindowController.h"
#include "browser/OpenWithChooser.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "browser/TransferCommands.h"
#include "browser/WindowCommands.h"
#include "imagefiles/ImageFiles.h"
#include "model/FileItemUrls.h"
#include "operations/FinderActions.h"
#include "operations/ImageActions.h"
#include "operations/TransferQueue.h"
#include "platform/Applications.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "views/FileContentView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSet>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

const QSet<QString> &commands()
{
    static const QSet<QString> names{
        u"showOriginal"_s,    u"makeAlias"_s,     u"newFolderWithSelection"_s,
        u"uncompress"_s,      u"rotateLeft"_s,    u"rotateRight"_s,
        u"convertImage"_s,    u"createPDF"_s,     u"setDesktopPicture"_s,
        u"eject"_s,           u"openWithOther"_s, u"showPackageContents"_s,
        u"toggleQuickLook"_s,
    };
    return names;
}

const QSet<QString> &imageCommands()
{
    static const QSet<QString> names{u"rotateLeft"_s, u"rotateRight"_s, u"convertImage"_s,
                                     u"setDesktopPicture"_s};
    return names;
}

// The listing's type stands in for the file's: reading every selected file's type
// afresh on each menu validation would touch the disk on the main thread, and a stale
// type only enables a command that then skips the item.
bool isImageItem(const FileItem &item)
{
    return item.contentType() && item.contentType()->startsWith(u"image/"_s);
}

// The images written or errors met by one image command, shown on the pane.
void reportImageOutcome(const QPointer<PaneViewController> &pane, const ImageActionOutcome &outcome)
{
    if (!pane)
        return;
    if (!outcome.errors.isEmpty())
        pane->reportFailure(outcome.errors.first());
    else if (outcome.skippedSeveralImages)
        pane->reportFailure(
            makeError(Error::Code::Unsupported, severalImagesRotationMessage(), QString()));
    if (!outcome.written.isEmpty() && !pane->showsSearch())
        pane->reload();
}

} // namespace

FinderCommands::FinderCommands(BrowserWindowController &window)
    : QObject(&window)
    , m_window(window)
{
}

bool FinderCommands::respondsTo(const QString &action) const { return commands().contains(action); }

void FinderCommands::validate(QAction &item)
{
    const QString action = item.objectName();
    const QList<FileItem> selection = m_window.activeSelectedItems();
    if (action == u"makeAlias" || action == u"createPDF") {
        item.setEnabled(!selection.isEmpty());
    } else if (action == u"showOriginal") {
        item.setEnabled(selection.size() == 1 && selection.first().isAlias);
    } else if (action == u"newFolderWithSelection") {
        QSet<QByteArray> parents;
        for (const FileItem &i : selection)
            parents.insert(parentLocalPath(cleanLocalPath(localPathBytes(i.url()))));
        item.setEnabled(parents.size() == 1);
    } else if (action == u"uncompress") {
        item.setEnabled(!selection.isEmpty()
                        && std::all_of(selection.cbegin(), selection.cend(),
                                       [](const FileItem &i) { return isArchiveName(i.name); }));
    } else if (action == u"openWithOther") {
        item.setEnabled(!selection.isEmpty());
    } else if (action == u"toggleQuickLook") {
        // Open with nothing selected it shows nothing, as Space does.
        item.setEnabled(m_window.activePane() != nullptr);
    } else if (action == u"showPackageContents") {
        item.setEnabled(std::any_of(selection.cbegin(), selection.cend(),
                                    [](const FileItem &i) { return i.isPackage; }));
    } else if (action == u"eject") {
        // The table is kept current in the background: no disk or bus is asked here.
        const QList<Volume> table = mountTable();
        QList<QUrl> candidates = urlsOf(selection);
        if (candidates.isEmpty() && m_window.activePane())
            candidates.append(m_window.activePane()->location());
        item.setEnabled(std::any_of(candidates.cbegin(), candidates.cend(), [&](const QUrl &url) {
            return Volumes::ejectableVolume(table, url).has_value();
        }));
    } else if (imageCommands().contains(action)) {
        item.setEnabled(!selection.isEmpty()
                        && std::all_of(selection.cbegin(), selection.cend(), isImageItem));
    }
}

void FinderCommands::perform(const QString &action, const QVariant &argument)
{
    PaneViewController *activePane = m_window.activePane();
    if (!activePane)
        return;
    const QList<FileItem> selection = m_window.activeSelectedItems();
    const QList<QUrl> urls = urlsOf(selection);
    QPointer<PaneViewController> pane(activePane);

    if (action == u"showOriginal") {
        showOriginal();
    } else if (action == u"makeAlias") {
        if (urls.isEmpty())
            return;
        makeAlias(urls, activePane, [pane](AliasOutcome outcome) {
            if (!pane)
                return;
            if (outcome.error)
                pane->reportFailure(*outcome.error);
            if (!outcome.aliases.isEmpty())
                pane->reloadAndSelect({outcome.aliases.first()});
        });
    } else if (action == u"newFolderWithSelection") {
        newFolderWithSelection();
    } else if (action == u"uncompress") {
        if (urls.isEmpty())
            return;
        extractArchive(urls, activePane, [pane](ExtractionOutcome outcome) {
            if (!pane)
                return;
            if (outcome.error)
                pane->reportFailure(*outcome.error);
            if (!pane->showsSearch())
                pane->reload();
        });
    } else if (action == u"rotateLeft" || action == u"rotateRight") {
        if (urls.isEmpty())
            return;
        rotateImages(urls, action == u"rotateRight", activePane,
                     [pane](ImageActionOutcome outcome) { reportImageOutcome(pane, outcome); });
    } else if (action == u"convertImage") {
        // The menu item carries the target type; one without a known type does nothing.
        if (argument.typeId() != QMetaType::QString || urls.isEmpty()
            || !conversionExtension(argument.toString()))
            return;
        convertImages(urls, argument.toString(), activePane,
                      [pane](ImageActionOutcome outcome) { reportImageOutcome(pane, outcome); });
    } else if (action == u"createPDF") {
        if (urls.isEmpty())
            return;
        combineIntoPDF(urls, activePane, [pane](PdfOutcome outcome) {
            if (!pane)
                return;
            if (outcome.error)
                pane->reportFailure(*outcome.error);
            if (outcome.pdf)
                pane->reloadAndSelect({*outcome.pdf});
        });
    } else if (action == u"setDesktopPicture") {
        setDesktopPicture();
    } else if (action == u"eject") {
        eject();
    } else if (action == u"openWithOther") {
        openWithOther();
    } else if (action == u"toggleQuickLook") {
        m_window.toggleQuickLook();
    } else if (action == u"showPackageContents") {
        // Linux has no packages, so this finds none; kept for the file model's sake.
        const auto package = std::find_if(selection.cbegin(), selection.cend(),
                                          [](const FileItem &i) { return i.isPackage; });
        if (package != selection.cend())
            activePane->navigateTo(package->url());
    }
}

void FinderCommands::beep()
{
    QApplication::beep();
    Q_EMIT beeped();
}

QList<Volume> FinderCommands::mountTable() const
{
    if (const auto &table = m_window.services().mountTable)
        return table();
    return VolumeMonitor::shared().mountTable();
}

void FinderCommands::eject()
{
    PaneViewController *active = m_window.activePane();
    QList<QUrl> candidates = m_window.selectedURLs();
    if (candidates.isEmpty())
        candidates.append(active->location());
    const QList<Volume> table = mountTable();
    QList<Volume> volumes;
    for (const QUrl &url : std::as_const(candidates)) {
        const std::optional<Volume> volume = Volumes::ejectableVolume(table, url);
        if (volume && std::none_of(volumes.cbegin(), volumes.cend(), [&](const Volume &v) {
                return v.url == volume->url;
            }))
            volumes.append(*volume);
    }
    if (volumes.isEmpty()) {
        beep();
        return;
    }
    for (const Volume &volume : std::as_const(volumes))
        movePanesOffVolume(volume.url);
    auto ejector = m_window.services().ejectVolume;
    if (!ejector)
        ejector = &Volumes::ejectVolume;
    for (const Volume &volume : std::as_const(volumes)) {
        QString title = volume.label;
        if (title.isEmpty())
            title = displayName(fileNameBytes(volume.url));
        // Each volume is tried on its own; one that fails leaves the rest to go.
        IoExecutor::shared().run(
            IoExecutor::Lane::Mutation, qApp,
            [ejector, volume, title](const IoExecutor::Token &) { return ejector(volume, title); },
            [](Result<void> ejected) {
                if (!ejected)
                    showErrorAlert(ejected.error(), nullptr);
            });
    }
}

void FinderCommands::openWithOther()
{
    const QList<QUrl> urls = m_window.selectedURLs();
    if (urls.isEmpty())
        return;
    QPointer<PaneViewController> pane(m_window.activePane());
    // The items are the ones selected now, whatever the selection is when Open is pressed.
    auto *chooser = new OpenWithChooser(&m_window);
    connect(chooser, &OpenWithChooser::chosen, this, [pane, urls](const DesktopEntry &app) {
        IoExecutor::shared().run(
            IoExecutor::Lane::Metadata, qApp,
            [app, urls](const IoExecutor::Token &) {
                return Applications::create()->launch(app, urls);
            },
            [pane](Result<void> launched) {
                if (!launched && pane)
                    pane->reportFailure(launched.error());
            });
    });
    chooser->open();
}

void FinderCommands::showOriginal()
{
    const QList<FileItem> selection = m_window.activeSelectedItems();
    const auto alias = std::find_if(selection.cbegin(), selection.cend(),
                                    [](const FileItem &i) { return i.isAlias; });
    if (alias == selection.cend())
        return;
    QPointer<PaneViewController> pane(m_window.activePane());
    const QString name = alias->name;
    resolveOpenTarget(alias->url(), pane, [this, pane, name](std::optional<QUrl> target) {
        if (!pane)
            return;
        if (!target) {
            auto *box =
                new QMessageBox(QMessageBox::Warning, QString(),
                                tr("The original of \u201C%1\u201D can\u2019t be found.").arg(name),
                                QMessageBox::Ok, &m_window);
            box->setObjectName(u"originalMissingAlert"_s);
            usePlainText(*box);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::ApplicationModal);
            box->open();
            return;
        }
        const QByteArray path = cleanLocalPath(localPathBytes(*target));
        pane->navigateTo(urlFromLocalPath(parentLocalPath(path)), {*target});
        if (FileContentView *content = pane->content(); content && content->focusView())
            content->focusView()->setFocus(Qt::OtherFocusReason);
    });
}

void FinderCommands::newFolderWithSelection()
{
    const QList<QUrl> urls = m_window.selectedURLs();
    if (urls.isEmpty())
        return;
    QPointer<PaneViewController> pane(m_window.activePane());
    QPointer<BrowserWindowController> window(&m_window);
    // The folder is made first, then the items move into it through the window's
    // transfers; its name is edited only once that move has ended, since a rename
    // before it would make the move fail.
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [urls](const IoExecutor::Token &) { return createFolderForItemsNow(urls); },
        [window, pane, urls](NewFolderOutcome outcome) {
            if (!window || !pane)
                return;
            if (outcome.error) {
                pane->reportFailure(*outcome.error);
                return;
            }
            if (!outcome.folder)
                return;
            const QUrl folder = *outcome.folder;
            // The move is planned in the background; the folder's name is edited once
            // the planned job has run.
            window->transferCommands().transferIntoFolder(
                urls, folder, TransferKind::move, [window, pane, folder](const QUuid &job) {
                    const auto selectFolder = [pane, folder] {
                        if (pane)
                            pane->reloadAndSelect({folder}, true);
                    };
                    TransferQueue *queue = window ? window->services().transfers : nullptr;
                    if (job.isNull() || !queue || !pane) {
                        selectFolder();
                        return;
                    }
                    auto connection = std::make_shared<QMetaObject::Connection>();
                    *connection = connect(
                        queue, &TransferQueue::jobFinished, pane,
                        [job, selectFolder, connection](const QUuid &id, const TransferResult &) {
                            if (id != job)
                                return;
                            QObject::disconnect(*connection);
                            selectFolder();
                        });
                });
        });
}

void FinderCommands::setDesktopPicture()
{
    const QList<QUrl> urls = m_window.selectedURLs();
    if (urls.isEmpty())
        return;
    QPointer<PaneViewController> pane(m_window.activePane());
    // The type is read afresh, off the main thread: the first image wins, others skip.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [urls](const IoExecutor::Token &) -> std::optional<QUrl> {
            for (const QUrl &url : urls) {
                if (imageFileMimeType(localPathBytes(url)).startsWith(u"image/"_s))
                    return url;
            }
            return std::nullopt;
        },
        [this, pane](std::optional<QUrl> image) {
            if (!image)
                return;
            Vorel::setDesktopPicture(*image, this, [pane](std::optional<Error> error) {
                if (error && pane)
                    pane->reportFailure(*error);
            });
        });
}

void movePanesOffVolume(const QUrl &mount)
{
    Volume volume;
    volume.url = mount;
    const QList<Volume> table{volume};
    const QUrl home = urlFromLocalPath(QFile::encodeName(QDir::homePath()));
    for (BrowserWindowController *window : BrowserWindowController::openBrowserWindows()) {
        if (!window->panes())
            continue;
        for (PaneViewController *pane : window->panes()->allPanes()) {
            if (Volumes::volumeHolding(table, pane->location()))
                pane->navigateTo(home);
        }
    }
}

} // namespace Vorel
