#include "viewerui/DocumentFile.h"

#include "model/DirectoryWatcher.h"
#include "platform/FileReading.h"
#include "platform/LocalPath.h"
#include "platform/Trash.h"
#include "viewerui/ViewerErrors.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace Vorel {

namespace {

// Whether the path still leads to the file read, with its content: a touch or a
// rewrite with the same bytes is no change. Blocking.
struct DiskState
{
    bool matches = true;
    std::optional<ItemStamp> stamp; // what is there now; none: nothing
    DocumentFile::Change change = DocumentFile::Change::Changed;
    QByteArray renamedTo; // the file's path now, for `Renamed`
};

// Where the file read went when its name is free: the entry of `folder` with its
// device and inode. Bounded: a folder past `limit` entries is not searched to its end.
QByteArray findItemIn(const QByteArray &folder, const ItemStamp &stamp, int limit = 200000)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return {};
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    int seen = 0;
    while (const dirent *item = ::readdir(dir)) {
        if (++seen > limit)
            break;
        if (quint64(item->d_ino) != stamp.inode)
            continue;
        struct stat info;
        if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(info.st_mode) || !itemStampFrom(info).isSameItem(stamp))
            continue;
        return joinLocalPath(folder, QByteArray(item->d_name));
    }
    return {};
}

// What became of a file whose name no longer leads to anything: renamed within its
// folder, moved to the Trash, or gone.
void explainMissing(const QByteArray &path, const LoadedFile &loaded, DiskState &state)
{
    state.change = DocumentFile::Change::Deleted;
    if (loaded.throughLink)
        return;
    if (QByteArray found = findItemIn(parentLocalPath(path), loaded.stamp); !found.isEmpty()) {
        state.change = DocumentFile::Change::Renamed;
        state.renamedTo = found;
        return;
    }
    if (!findItemIn(Trash::homeTrashPath() + "/files", loaded.stamp).isEmpty())
        state.change = DocumentFile::Change::Trashed;
}

DiskState compareWithDisk(const QByteArray &path, const LoadedFile &loaded)
{
    DiskState state;
    struct stat link;
    const bool isLink = ::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode);
    UniqueFd fd = openForReading(path);
    struct stat info;
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        state.matches = !loaded.existed;
        struct stat any;
        if (loaded.existed && ::lstat(path.constData(), &any) != 0 && errno == ENOENT)
            explainMissing(path, loaded, state);
        return state;
    }
    const ItemStamp now = itemStampFrom(info);
    state.stamp = now;
    // The same name in another folder is another file, whatever it holds.
    struct stat folder;
    if (loaded.folder
        && (::stat(parentLocalPath(path).constData(), &folder) != 0
            || !itemStampFrom(folder).isSameItem(*loaded.folder))) {
        state.matches = false;
        return state;
    }
    if (!loaded.existed || isLink != loaded.throughLink || now.size != loaded.stamp.size
        || (isLink && !now.isSameItem(loaded.stamp))) {
        state.matches = false;
        return state;
    }
    if (now.isSameItem(loaded.stamp) && now.modifiedNs == loaded.stamp.modifiedNs)
        return state;
    QByteArray bytes(qsizetype(now.size), Qt::Uninitialized);
    state.matches = readAt(fd.get(), 0, bytes.data(), bytes.size()) == now.size
                    && isLoadedContent(loaded, bytes);
    return state;
}

QByteArray linkTarget(const QByteArray &path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved) == nullptr)
        return {};
    return QByteArray(resolved);
}

} // namespace

DocumentFile::DocumentFile(const QUrl &url, QWidget *view)
    : QObject(view)
    , m_url(url)
    , m_view(view)
{
}

DocumentFile::~DocumentFile()
{
    m_check.cancel();
    m_resolve.cancel();
}

QString DocumentFile::displayName() const { return Vorel::displayName(fileNameBytes(m_url)); }

void DocumentFile::setLoaded(LoadedFile loaded)
{
    m_loaded = std::move(loaded);
    m_reported.reset();
    m_change = Change::Changed;
    watchFolders();
}

void DocumentFile::watchFolders()
{
    const QByteArray path = localPathBytes(m_url);
    if (path.isEmpty())
        return;
    const quint64 generation = ++m_generation;
    const auto reported = [this](const QByteArray &name, DirectoryWatcher *watcher) {
        const FolderWatch::Change &change = watcher->change();
        folderReported(name, change.isComplete || change.names.contains(name));
    };
    if (!m_folderWatch) {
        m_folderWatch = std::make_unique<DirectoryWatcher>();
        connect(
            m_folderWatch.get(), &DirectoryWatcher::folderChanged, this,
            [this, reported, name = localFileName(path)] { reported(name, m_folderWatch.get()); });
        m_folderWatch->watch(urlFromLocalPath(parentLocalPath(path)));
    }
    if (!m_loaded.throughLink) {
        m_targetWatch.reset();
        return;
    }
    // A change at the link's target is reported in the target's folder only.
    m_resolve.cancel();
    m_resolve = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path](const IoExecutor::Token &) { return linkTarget(path); },
        [this, generation, reported](QByteArray target) {
            if (generation != m_generation || target.isEmpty())
                return;
            const QByteArray folder = parentLocalPath(target);
            if (m_targetWatch && m_targetWatch->folder() == urlFromLocalPath(folder)
                && m_targetName == localFileName(target))
                return;
            m_targetName = localFileName(target);
            m_targetWatch = std::make_unique<DirectoryWatcher>();
            connect(m_targetWatch.get(), &DirectoryWatcher::folderChanged, this,
                    [this, reported] { reported(m_targetName, m_targetWatch.get()); });
            m_targetWatch->watch(urlFromLocalPath(folder));
        });
}

void DocumentFile::folderReported(const QByteArray &, bool concernsFile)
{
    if (!concernsFile)
        return;
    checkDisk();
}

void DocumentFile::checkDisk()
{
    // The own save's events are judged once its new stamp is known.
    if (m_saving || m_checking) {
        m_checkAgain = true;
        return;
    }
    m_checking = true;
    m_checkAgain = false;
    const QByteArray path = localPathBytes(m_url);
    const LoadedFile loaded = m_loaded;
    const quint64 generation = m_generation;
    m_check = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path, loaded](const IoExecutor::Token &) { return compareWithDisk(path, loaded); },
        [this, generation](DiskState state) {
            m_checking = false;
            Q_EMIT diskCompared(state.matches);
            if (generation == m_generation && state.change == Change::Renamed) {
                // The file the user has open is under its new name: the window follows
                // it, and a save writes it there.
                m_change = Change::Renamed;
                m_renamedTo = displayName();
                followTo(urlFromLocalPath(state.renamedTo));
                Q_EMIT changedOnDisk();
            } else if (generation == m_generation && !state.matches
                       && (!m_reported || m_reported != state.stamp
                           || m_change != state.change)) {
                m_reported = state.stamp;
                m_change = state.change;
                Q_EMIT changedOnDisk();
            }
            if (m_checkAgain)
                checkDisk();
        });
}

void DocumentFile::followTo(const QUrl &url)
{
    const QUrl from = std::exchange(m_url, url);
    m_folderWatch.reset();
    m_targetWatch.reset();
    ++m_generation;
    watchFolders();
    Q_EMIT followedRename(from, url);
}

QString DocumentFile::changeText() const
{
    switch (m_change) {
    case Change::Renamed:
        return tr("\u201C%1\u201D was renamed to \u201C%2\u201D by another program.")
            .arg(m_renamedTo, displayName());
    case Change::Trashed:
        return tr("\u201C%1\u201D was moved to the Trash.").arg(displayName());
    case Change::Deleted:
        return tr("\u201C%1\u201D was deleted.").arg(displayName());
    case Change::Changed:
        break;
    }
    return tr("\u201C%1\u201D was changed by another program.").arg(displayName());
}

bool DocumentFile::isWatching() const
{
    return m_folderWatch && m_folderWatch->isWatching()
           && (!m_loaded.throughLink || (m_targetWatch && m_targetWatch->isWatching()));
}

void DocumentFile::adoptDiskCopy(std::function<void()> done)
{
    const QByteArray path = localPathBytes(m_url);
    m_check.cancel();
    m_checking = false;
    const quint64 generation = ++m_generation;
    const bool digestOnly = !m_loaded.digest.isEmpty();
    m_check = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path, digestOnly](const IoExecutor::Token &) -> LoadedFile {
            // The editor keeps its own text; only what the disk holds is taken.
            auto read = readFileForEditing(path, 256LL * 1024 * 1024);
            if (read && digestOnly)
                keepDigestOnly(read->loaded);
            return read ? std::move(read->loaded) : LoadedFile();
        },
        [this, generation, done = std::move(done)](LoadedFile loaded) {
            if (generation != m_generation)
                return;
            setLoaded(std::move(loaded));
            if (done)
                done();
        });
}

void DocumentFile::save(QByteArray bytes, std::function<void(Result<void>)> done)
{
    if (m_change == Change::Trashed && !m_loaded.throughLink) {
        askWhereToSave(std::move(bytes), std::move(done));
        return;
    }
    write(std::move(bytes), false, std::move(done));
}

void DocumentFile::askWhereToSave(QByteArray bytes, std::function<void(Result<void>)> done)
{
    // Writing the old name again would bring back a file the user threw away, and
    // writing into the Trash would hide the save: the user says where it goes.
    chooseOtherPlace(tr("\u201C%1\u201D is in the Trash. Save it where?").arg(displayName()),
                     std::move(bytes), std::move(done));
}

void DocumentFile::offerSaveAs(QByteArray bytes,
                               const Error &refusal,
                               std::function<void(Result<void>)> done)
{
    // The edits exist only in the window: a refusal that offered nothing but "OK" would
    // leave the user the choice of discarding them or keeping the window open for ever.
    m_saving = true;
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), refusal.message,
                                QMessageBox::NoButton, questionParent());
    box->setObjectName(QStringLiteral("saveRefusedQuestion"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(
        refusal.detail.isEmpty()
            ? tr("You can save a copy of the document in another place.")
            : refusal.detail + u'\n' + tr("You can save a copy of the document in another place."));
    QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *saveAs = box->addButton(tr("Save As\u2026"), QMessageBox::AcceptRole);
    box->setDefaultButton(saveAs);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_question = box;
    connect(box, &QMessageBox::finished, this,
            [this, box, saveAs, bytes = std::move(bytes), done = std::move(done)](int) mutable {
                if (box->clickedButton() == saveAs) {
                    chooseOtherPlace(tr("Save \u201C%1\u201D where?").arg(displayName()),
                                     std::move(bytes), std::move(done));
                    return;
                }
                declineSave(std::move(done));
            });
    box->open();
}

void DocumentFile::chooseOtherPlace(const QString &title,
                                    QByteArray bytes,
                                    std::function<void(Result<void>)> done)
{
    m_saving = true;
    auto *dialog = new QFileDialog(questionParent(), title);
    dialog->setObjectName(QStringLiteral("saveWhereDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectoryUrl(urlFromLocalPath(parentLocalPath(localPathBytes(m_url))));
    dialog->selectFile(displayName());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::finished, this,
            [this, dialog, bytes = std::move(bytes), done = std::move(done)](int result) mutable {
                const QList<QUrl> chosen = dialog->selectedUrls();
                if (result != QDialog::Accepted || chosen.isEmpty()) {
                    m_saving = false;
                    done(Unexpected(
                        makeError(Error::Code::UserCancelled,
                                  tr("\u201C%1\u201D was not saved.").arg(displayName()))));
                    return;
                }
                // A new file where the user said: the dialog asked before any
                // existing one there is replaced.
                m_url = chosen.first();
                m_loaded = LoadedFile();
                m_change = Change::Changed;
                m_folderWatch.reset();
                m_targetWatch.reset();
                write(std::move(bytes), true, std::move(done));
            });
    dialog->open();
}

void DocumentFile::write(QByteArray bytes,
                         bool overwrite,
                         std::function<void(Result<void>)> done,
                         std::optional<ItemStamp> agreedFolder)
{
    m_saving = true;
    const QByteArray path = localPathBytes(m_url);
    LoadedFile loaded = m_loaded;
    if (agreedFolder)
        loaded.folder = agreedFolder;
    // An editor that let the bytes it read go keeps only the digest of those it writes,
    // made on the worker.
    const bool digestOnly = !m_loaded.digest.isEmpty();
    auto digest = std::make_shared<QByteArray>();
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [path, bytes, loaded, overwrite, digestOnly, digest](const IoExecutor::Token &) {
            Result<SaveOutcome> outcome = saveOverLoadedFile(path, bytes, loaded, overwrite);
            if (outcome && digestOnly) {
                LoadedFile written;
                written.bytes = bytes;
                keepDigestOnly(written);
                *digest = written.digest;
            }
            return outcome;
        },
        [this, bytes, digest, done = std::move(done)](Result<SaveOutcome> outcome) mutable {
            if (outcome && outcome->changedOnDisk) {
                askBeforeOverwriting(std::move(bytes), *outcome, std::move(done));
                return;
            }
            if (!outcome && outcome.error().code == Error::Code::PermissionDenied && m_view) {
                offerSaveAs(std::move(bytes), outcome.error(), std::move(done));
                return;
            }
            m_saving = false;
            if (!outcome) {
                if (m_checkAgain)
                    checkDisk();
                done(Unexpected(outcome.error()));
                return;
            }
            // The file written is now the one read; the watch's report of this very
            // write compares equal.
            LoadedFile saved;
            saved.existed = true;
            saved.stamp = outcome->stamp;
            saved.throughLink = outcome->throughLink;
            saved.folder = outcome->folder;
            if (digest->isEmpty())
                saved.bytes = std::move(bytes);
            else
                saved.digest = std::move(*digest);
            ++m_generation;
            m_checking = false;
            m_checkAgain = false;
            setLoaded(std::move(saved));
            if (!outcome->unkeptAttributes.isEmpty() && m_view) {
                Error warning = makeError(
                    Error::Code::Unsupported,
                    tr("“%1” was saved, but some of its tags or access settings couldn’t be "
                       "kept.")
                        .arg(displayName()),
                    outcome->unkeptAttributes.join(QStringLiteral(", ")));
                showViewerError(warning, questionParent());
            }
            done({});
        });
}

void DocumentFile::askBeforeOverwriting(QByteArray bytes,
                                        const SaveOutcome &refused,
                                        std::function<void(Result<void>)> done)
{
    // A folder on the path replaced (by a link, say) makes the same name another file,
    // perhaps one of the user's own: the question says which, so that "Save Anyway"
    // is never a blind write into it.
    const bool otherFolder = !refused.otherLocation.isEmpty();
    const QString question =
        otherFolder
            ? tr("The folder of \u201C%1\u201D was replaced by another program since you opened "
                 "it: saving now would write \u201C%2\u201D.")
                  .arg(displayName(), displayPath(urlFromLocalPath(refused.otherLocation)))
            : tr("\u201C%1\u201D was changed by another program since you opened it.")
                  .arg(displayName());
    std::optional<ItemStamp> agreedFolder;
    if (otherFolder)
        agreedFolder = refused.folder;
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), question, QMessageBox::NoButton,
                                questionParent());
    box->setObjectName(QStringLiteral("changedOnDiskQuestion"));
    box->setTextFormat(Qt::PlainText);
    QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *anyway = box->addButton(tr("Save Anyway"), QMessageBox::DestructiveRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_question = box;
    connect(box, &QMessageBox::finished, this,
            [this, box, anyway, agreedFolder, bytes = std::move(bytes),
             done = std::move(done)](int) mutable {
                if (box->clickedButton() == anyway) {
                    write(std::move(bytes), true, std::move(done), agreedFolder);
                    return;
                }
                declineSave(std::move(done));
            });
    box->open();
}

void DocumentFile::declineSave(std::function<void(Result<void>)> done)
{
    m_saving = false;
    if (m_checkAgain)
        checkDisk();
    done(Unexpected(makeError(Error::Code::UserCancelled,
                              tr("\u201C%1\u201D was not saved.").arg(displayName()))));
}

QWidget *DocumentFile::questionParent() const
{
    // An editor kept aside while its switcher shows the rendered side is a window of
    // its own that is not on screen: the question goes to the window in front.
    if (m_view && m_view->window()->isVisible())
        return m_view->window();
    return QApplication::activeWindow();
}

QMessageBox *DocumentFile::overwriteQuestion() const
{
    return m_question && m_question->isVisible() ? m_question.data() : nullptr;
}

DiskChangeNotice::DiskChangeNotice(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_reload(new QPushButton(tr("Reload"), this))
    , m_keep(new QPushButton(tr("Keep My Version"), this))
{
    setObjectName(QStringLiteral("diskChangeNotice"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(8);
    row->addWidget(m_label, 1);
    row->addWidget(m_reload);
    row->addWidget(m_keep);
    connect(m_reload, &QPushButton::clicked, this, [this] {
        dismiss();
        Q_EMIT reloadRequested();
    });
    connect(m_keep, &QPushButton::clicked, this, [this] {
        dismiss();
        Q_EMIT keepRequested();
    });
    hide();
}

void DiskChangeNotice::dismiss()
{
    // Hiding the button that has the keyboard would pass it on along the tab chain, to
    // the viewer's toolbar: typed letters would vanish, Space would step to another file
    // and the save key would save there. The keys go back to the document first, to its
    // editor through the view's focus proxy.
    QWidget *focused = QApplication::focusWidget();
    if (parentWidget() && focused && (focused == this || isAncestorOf(focused)))
        parentWidget()->setFocus(Qt::OtherFocusReason);
    hide();
}

void DiskChangeNotice::showFor(const QString &text)
{
    m_label->setText(text);
    show();
}

QLabel *makeNoticeLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setContentsMargins(14, 6, 14, 6);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->hide();
    return label;
}

void DocumentFile::reloadOrNotify(DiskChangeNotice *notice,
                                  std::function<bool()> hasEdits,
                                  std::function<void()> reload)
{
    if (hasEdits()) {
        notice->showFor(changeText());
        return;
    }
    // At most once a second, keeping the place.
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    const qint64 since = m_lastReload.isValid() ? m_lastReload.elapsed() : 1000;
    QTimer::singleShot(int(std::max<qint64>(0, 1000 - since)), this,
                       [this, notice = QPointer<DiskChangeNotice>(notice), hasEdits, reload] {
                           m_reloadPending = false;
                           if (hasEdits()) {
                               if (notice)
                                   notice->showFor(changeText());
                           } else if (!isSaving()) {
                               m_lastReload.start();
                               reload();
                           }
                       });
}

} // namespace Vorel
