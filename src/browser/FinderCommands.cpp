/*
 * Turns the browser window's file commands into calls on the operations. The constructor fills a
 * table that pairs a command's name with its action and, where needed, a condition that enables
 * it; an action reads the window's selection when it runs, not when the table is built. Work in
 * the background gets copies of the URLs, and its result goes to the pane that was active at the
 * start, even if another is active by then. Panes and windows may close meanwhile, so callbacks
 * hold them through QPointer and test them before use. Alias and Uncompress also put what they
 * made on the window's undo history.
 */
#include "browser/FinderCommands.h"

#include "browser/BrowserWindowController.h"
#include "browser/OpenWithChooser.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "browser/RotationQuestion.h"
#include "browser/SelectionKinds.h"
#include "browser/TransferCommands.h"
#include "browser/WindowCommands.h"
#include "desktop/Applications.h"
#include "guimodel/CommandChain.h"
#include "imagefiles/ImageFiles.h"
#include "model/FileItemUrls.h"
#include "operations/FinderActions.h"
#include "operations/ImageActions.h"
#include "operations/ItemActions.h"
#include "operations/TransferQueue.h"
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

// The images written or errors met by one image command, shown on the pane.
void reportImageOutcome(const QPointer<PaneViewController> &pane, const ImageActionOutcome &outcome)
{
    // With the pane closed there is nowhere to show the outcome, so it is dropped; the images
    // already written stay.
    if (!pane)
        return;
    // At most one message is shown, the gravest first. An outcome with two errors and some unkept
    // tags reports only the first error.
    if (!outcome.errors.isEmpty())
        pane->reportFailure(outcome.errors.first());
    else if (outcome.skippedSeveralImages)
        pane->reportFailure(
            makeError(Error::Code::Unsupported, severalImagesRotationMessage(), QString()));
    else if (!outcome.unkeptAttributes.isEmpty())
        pane->reportFailure(makeError(
            Error::Code::Unsupported,
            FinderCommands::tr("The images were converted, but some tags or access settings "
                               "couldn’t be kept."),
            outcome.unkeptAttributes.join(u'\n')));
    // Tested apart from the errors, since one command can do both: with three images written and
    // one failed, the failure is shown and the folder is still read again. A pane showing search
    // results is left as it is.
    if (!outcome.written.isEmpty() && !pane->showsSearch())
        pane->reload();
}

// Registers the undo of what a command made on the window's history.
void registerUndo(BrowserWindowController &window,
                  const QList<MadeItem> &made,
                  const QString &actionName)
{
    // Without the item actions service the made items stay, but the history gets no step for them.
    if (ItemActions *actions = window.services().itemActions)
        actions->registerMadeItemsUndo(made, actionName, &window, &window.fileUndoManager(), true);
}

} // namespace

FinderCommands::FinderCommands(BrowserWindowController &window)
    : QObject(&window)
    , m_window(window)
{
    // These local lambdas are captured by value in the conditions below, which the table keeps
    // after the constructor has returned. Captured by reference they would dangle.
    const auto selection = [this] { return m_window.activeSelectedItems(); };
    const auto hasSelection = [selection] { return !selection().isEmpty(); };
    // The questions that look at every selected item are answered from the kinds the
    // window gathers once per selection (in the background for a large one).
    const auto kinds = [this] { return m_window.selectionKinds(); };
    // Kinds still being gathered come back as nullopt and leave the image commands disabled until
    // they are known. The count is tested as well, so that an empty selection never enables them,
    // whatever allImages says of it.
    const auto selectsImages = [kinds] {
        const std::optional<SelectionKinds> k = kinds();
        return k && k->count > 0 && k->allImages;
    };
    m_commands
        .add(
            u"showOriginal"_s, [this] { showOriginal(); },
            [selection] {
                // Exactly one item, and that an alias: two selected aliases disable the command,
                // since the pane can go to only one original's folder.
                const QList<FileItem> items = selection();
                return items.size() == 1 && items.first().isAlias;
            })
        .add(
            u"makeAlias"_s, [this] { makeAliasOfSelection(); }, hasSelection)
        .add(
            u"newFolderWithSelection"_s, [this] { newFolderWithSelection(); },
            [kinds] {
                const std::optional<SelectionKinds> k = kinds();
                return k && k->count > 0 && k->oneParent;
            })
        .add(
            u"uncompress"_s, [this] { uncompressSelection(); },
            [kinds] {
                const std::optional<SelectionKinds> k = kinds();
                return k && k->count > 0 && k->allArchives;
            })
        .add(
            u"rotateLeft"_s, [this] { rotateSelection(false); }, selectsImages)
        .add(
            u"rotateRight"_s, [this] { rotateSelection(true); }, selectsImages)
        .addWithArgument(
            u"convertImage"_s, [this](const QVariant &type) { convertSelection(type); },
            selectsImages)
        .add(
            u"createPDF"_s, [this] { combineSelectionIntoPDF(); }, hasSelection)
        .add(
            u"setDesktopPicture"_s, [this] { setDesktopPicture(); }, selectsImages)
        .add(
            u"eject"_s, [this] { eject(); },
            [this, kinds] {
                // The selection goes before the folder: with a file on the internal disk selected,
                // the command is off even if anyEjectable would have been true of the folder
                // shown. The pane's own folder is asked about only when nothing is selected, which
                // is the order eject() follows too.
                const std::optional<SelectionKinds> k = kinds();
                if (!k)
                    return false;
                if (k->count > 0)
                    return k->anyEjectable;
                // The table is kept current in the background: no disk or bus is asked here.
                return m_window.activePane() != nullptr
                       && Volumes::ejectableVolume(mountTable(), m_window.activePane()->location())
                              .has_value();
            })
        .add(
            u"openWithOther"_s, [this] { openWithOther(); }, hasSelection)
        .add(
            u"toggleQuickLook"_s, [this] { m_window.toggleQuickLook(); },
            // Open with nothing selected it shows nothing, as Space does.
            [this] { return m_window.activePane() != nullptr; })
        // It looks at the Trash's own selection while the Trash shows.
        .appliesIn(CommandTable::folderAndTrash())
        .add(
            u"showPackageContents"_s, [this] { showPackageContents(); },
            [kinds] {
                const std::optional<SelectionKinds> k = kinds();
                return k && k->anyPackage;
            });
}

void FinderCommands::appendTo(CommandChain &chain) const
{
    // Every command acts on the active pane's selection or folder.
    chain.append(m_commands, [this] { return m_window.activePane() != nullptr; });
}

// Aliases made and an error can arrive together. What was made can then still be undone and is
// selected, and the error is shown as well.
void FinderCommands::makeAliasOfSelection()
{
    const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
    if (urls.isEmpty())
        return;
    QPointer<PaneViewController> pane(m_window.activePane());
    QPointer<BrowserWindowController> window(&m_window);
    makeAlias(urls, pane, [pane, window](AliasOutcome outcome) {
        if (!pane)
            return;
        if (window) {
            QList<MadeItem> made;
            for (const QUrl &alias : std::as_const(outcome.aliases)) {
                // An alias without a recorded stamp still gets its place in the undo step, with
                // nullopt in place of the stamp.
                const auto stamp = outcome.stamps.constFind(alias);
                made.append({alias, stamp == outcome.stamps.cend()
                                        ? std::nullopt
                                        : std::optional<ItemStamp>(*stamp)});
            }
            registerUndo(*window, made, makeAliasActionName());
        }
        if (outcome.error)
            pane->reportFailure(*outcome.error);
        // Only the first alias is selected, however many were made.
        if (!outcome.aliases.isEmpty())
            pane->reloadAndSelect({outcome.aliases.first()});
    });
}

void FinderCommands::uncompressSelection()
{
    const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
    if (urls.isEmpty())
        return;
    QPointer<PaneViewController> pane(m_window.activePane());
    QPointer<BrowserWindowController> window(&m_window);
    // The archives extract side by side and report one by one; the folders they made are
    // one step of the history, registered once the last has reported.
    const auto expected = std::count_if(urls.cbegin(), urls.cend(), [](const QUrl &url) {
        // Only names that pass as archives are counted: two archives and one text file give 2.
        // This relies on extractArchive reporting once for each such name and not for the others.
        // Fewer reports would leave the undo unregistered, and more would register it before the
        // last folder is known.
        return isArchiveName(displayName(fileNameBytes(url)));
    });
    // The count and the list are shared, so that every report adds to the same ones even if the
    // callback is copied. They live as long as a copy of the callback does.
    auto reported = std::make_shared<qsizetype>(0);
    auto made = std::make_shared<QList<MadeItem>>();
    extractArchive(urls, pane, [pane, window, expected, reported, made](ExtractionOutcome outcome) {
        // A failed extraction has no result but is still counted below; otherwise one broken
        // archive would keep the folders of the others from ever reaching the history.
        if (!outcome.result.isEmpty())
            made->append({outcome.result, outcome.stamp});
        // This comes before the test of the pane, so closing the pane during a long extraction
        // does not lose the undo.
        if (++*reported == expected && window)
            registerUndo(*window, *made, uncompressActionName());
        if (!pane)
            return;
        if (outcome.error)
            pane->reportFailure(*outcome.error);
        if (!pane->showsSearch())
            pane->reload();
    });
}

// The callback holds only the pane: the outcome is shown there, and no undo step is registered
// from here.
void FinderCommands::rotateSelection(bool clockwise)
{
    const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
    if (urls.isEmpty())
        return;
    QPointer<PaneViewController> pane(m_window.activePane());
    rotateImagesAfterAsking(urls, clockwise, pane, [pane](ImageActionOutcome outcome) {
        reportImageOutcome(pane, outcome);
    });
}

// The variant must hold a QString itself. Its type id is compared, so a value that could merely be
// converted to a string is ignored.
void FinderCommands::convertSelection(const QVariant &type)
{
    const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
    // The menu item carries the target type; one without a known type does nothing.
    if (type.typeId() != QMetaType::QString || urls.isEmpty()
        || !conversionExtension(type.toString()))
        return;
    QPointer<PaneViewController> pane(m_window.activePane());
    convertImages(urls, type.toString(), pane,
                  [pane](ImageActionOutcome outcome) { reportImageOutcome(pane, outcome); });
}

// Enabled for any selection, not just images, so combineIntoPDF must cope with whatever is
// selected. The error and the PDF are tested separately, as the outcome has room for both.
void FinderCommands::combineSelectionIntoPDF()
{
    const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
    if (urls.isEmpty())
        return;
    QPointer<PaneViewController> pane(m_window.activePane());
    combineIntoPDF(urls, pane, [pane](PdfOutcome outcome) {
        if (!pane)
            return;
        if (outcome.error)
            pane->reportFailure(*outcome.error);
        if (outcome.pdf)
            pane->reloadAndSelect({*outcome.pdf});
    });
}

void FinderCommands::showPackageContents()
{
    // Linux has no packages, so this finds none; kept for the file model's sake.
    const QList<FileItem> selection = m_window.activeSelectedItems();
    // With several packages selected, only the first is entered, since one pane can show one
    // folder.
    const auto package = std::find_if(selection.cbegin(), selection.cend(),
                                      [](const FileItem &i) { return i.isPackage; });
    if (package != selection.cend())
        m_window.activePane()->navigateTo(package->url());
}

void FinderCommands::beep()
{
    QApplication::beep();
    Q_EMIT beeped();
}

QList<Volume> FinderCommands::mountTable() const { return m_window.mountTable(); }

// Works in three steps: the selected items, or else the pane's folder, are reduced to the volumes
// that hold them; the panes leave those volumes; then each unmount is queued as a job of its own.
void FinderCommands::eject()
{
    PaneViewController *active = m_window.activePane();
    QList<QUrl> candidates = m_window.selectedURLs();
    if (candidates.isEmpty())
        candidates.append(active->location());
    // One copy of the table serves all candidates, so a mount that changes meanwhile cannot give
    // two answers within one command.
    const QList<Volume> table = mountTable();
    QList<Volume> volumes;
    for (const QUrl &url : std::as_const(candidates)) {
        // Volumes are compared by their mount URL. Three selected files on one USB stick give
        // three candidates but a single volume, which is unmounted once.
        const std::optional<Volume> volume = Volumes::ejectableVolume(table, url);
        if (volume && std::none_of(volumes.cbegin(), volumes.cend(), [&](const Volume &v) {
                return v.url == volume->url;
            }))
            volumes.append(*volume);
    }
    // Reached when the selection or the mounts have changed since the command was enabled.
    if (volumes.isEmpty()) {
        beep();
        return;
    }
    // A loop of its own, so that the panes have been sent away from every volume before the first
    // unmount is queued.
    for (const Volume &volume : std::as_const(volumes))
        movePanesOffVolume(volume.url);
    // An ejectVolume given in the window's services takes precedence over the real one.
    auto ejector = m_window.services().ejectVolume;
    if (!ejector)
        ejector = &Volumes::ejectVolume;
    for (const Volume &volume : std::as_const(volumes)) {
        QString title = volume.label;
        // A volume without a label is named in messages after its mount point: one mounted at
        // /media/ann/BACKUP is called BACKUP.
        if (title.isEmpty())
            title = displayName(fileNameBytes(volume.url));
        // Each volume is tried on its own; one that fails leaves the rest to go.
        IoExecutor::shared().run(
            IoExecutor::Lane::Mutation, qApp,
            [ejector, volume, title](const IoExecutor::Token &) { return ejector(volume, title); },
            [](Result<void> ejected) {
                // The job belongs to the application and the alert has no parent, so a failed
                // unmount is reported even after the window that asked for it has closed.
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
    // The launch runs in the application's context, so closing the window after choosing does not
    // cancel it. A failure is then shown only if the pane still exists; success shows nothing.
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
    // The selection may have changed since the command was enabled for a single alias, so the
    // first alias is looked for and finding none is allowed.
    const auto alias = std::find_if(selection.cbegin(), selection.cend(),
                                    [](const FileItem &i) { return i.isAlias; });
    if (alias == selection.cend())
        return;
    QPointer<PaneViewController> pane(m_window.activePane());
    // Copied now, because the iterator points into a local list that is gone when the target has
    // been resolved.
    const QString name = alias->name;
    resolveOpenTarget(alias->url(), pane, [this, pane, name](std::optional<QUrl> target) {
        if (!pane)
            return;
        if (!target) {
            // Made on the heap because open() returns at once: a box on the stack would vanish at
            // the end of this block. It deletes itself when closed.
            auto *box =
                new QMessageBox(QMessageBox::Warning, QString(),
                                tr("The original of \u201C%1\u201D can\u2019t be found.").arg(name),
                                QMessageBox::Ok, &m_window);
            box->setObjectName(u"originalMissingAlert"_s);
            // The message contains a file name, and by default a QMessageBox renders text that
            // looks like HTML as rich text.
            usePlainText(*box);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::ApplicationModal);
            box->open();
            return;
        }
        // The pane goes to the folder holding the original and selects it there: for an original
        // at /data/plans/a.txt it shows /data/plans with a.txt selected.
        const QByteArray path = standardizedLocalPath(*target);
        pane->navigateTo(urlFromLocalPath(parentLocalPath(path)), {*target});
        // The keyboard goes to the file view, so that the next key acts on the selected original.
        // The pane may have no content or focus view yet, hence both tests.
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
            // Nothing is moved after an error, as there may be no folder to move into.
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
                    // Holds the pane weakly and copies the folder, as it may run long after this
                    // callback has returned.
                    const auto selectFolder = [pane, folder] {
                        if (pane)
                            pane->reloadAndSelect({folder}, true);
                    };
                    TransferQueue *queue = window ? window->services().transfers : nullptr;
                    // A null id means that no job will report an end, so waiting for one would
                    // leave the folder unselected for good. It is selected at once instead, and
                    // likewise when there is no queue to listen to.
                    if (job.isNull() || !queue || !pane) {
                        selectFolder();
                        return;
                    }
                    // The lambda needs the handle of its own connection, which connect() returns
                    // only after the lambda has been made. Sharing the handle lets it be filled in
                    // afterwards.
                    auto connection = std::make_shared<QMetaObject::Connection>();
                    *connection = connect(
                        queue, &TransferQueue::jobFinished, pane,
                        [job, selectFolder, connection](const QUuid &id, const TransferResult &) {
                            // The queue announces the end of other jobs too, such as a copy
                            // started earlier. A single-shot connection would be used up by the
                            // first of them.
                            if (id != job)
                                return;
                            QObject::disconnect(*connection);
                            // The transfer's result is not looked at: the folder exists and is
                            // offered for naming even if the move failed or was stopped.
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
                // The order of the selection decides: for a text file, a PNG and a JPEG the PNG is
                // taken, and the JPEG is not even read.
                if (imageFileMimeType(localPathBytes(url)).startsWith(u"image/"_s))
                    return url;
            }
            return std::nullopt;
        },
        [this, pane](std::optional<QUrl> image) {
            if (!image)
                return;
            // The qualifier is needed: inside the class, the member of the same name, which takes
            // no arguments, hides the function in the namespace.
            Vorel::setDesktopPicture(*image, this, [pane](std::optional<Error> error) {
                if (error && pane)
                    pane->reportFailure(*error);
            });
        });
}

void movePanesOffVolume(const QUrl &mount)
{
    // A table holding just this volume, with only its URL set, makes the lookup below answer for
    // this mount alone.
    Volume volume;
    volume.url = mount;
    const QList<Volume> table{volume};
    const QUrl home = urlFromLocalPath(QFile::encodeName(QDir::homePath()));
    for (BrowserWindowController *window : BrowserWindowController::openBrowserWindows()) {
        if (!window->panes())
            continue;
        for (PaneViewController *pane : window->panes()->allPanes()) {
            // Every pane is tested, not just the active one, because a pane in the background
            // keeps the volume busy as well.
            if (Volumes::volumeHolding(table, pane->location()))
                pane->navigateTo(home);
        }
    }
}

} // namespace Vorel
