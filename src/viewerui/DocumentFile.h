#pragma once

#include "platform/Error.h"
#include "platform/FileReplace.h"
#include "platform/IoExecutor.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QMessageBox;
class QPushButton;

namespace Vorel {

class DiskChangeNotice;

class DirectoryWatcher;

// The file an editing view was read from and is saved to. It keeps what the last
// read found (stamp, link, bytes), writes saves on the Mutation lane, asks before
// overwriting a file that is no longer the one read, and watches the file's folder
// (and its link target's) so that a change by another program is noticed.
// Folders, not the file: a program that saves by renaming would end a file watch.
class DocumentFile final : public QObject
{
    Q_OBJECT
public:
    // What became of the file read, as the last check found.
    enum class Change
    {
        Changed,
        Renamed, // within its folder: `url` follows it
        Trashed, // into the home Trash: a save asks where to write
        Deleted,
    };

    // Questions are window-modal on `view`'s window.
    DocumentFile(const QUrl &url, QWidget *view);
    ~DocumentFile() override;

    const QUrl &url() const { return m_url; }
    Change change() const { return m_change; }
    // The notice's line for the last change found: "renamed to …", "moved to the
    // Trash", "deleted" or "changed by another program".
    QString changeText() const;
    QString displayName() const;
    // What the view's latest read found; the watch starts or follows it.
    void setLoaded(LoadedFile loaded);
    const LoadedFile &loaded() const { return m_loaded; }

    // Writes `bytes` (already encoded). When the disk copy is no longer the one read
    // the user is asked first; "Cancel" answers with a `UserCancelled` error. `done`
    // runs on the main thread once, unless this object is gone.
    void save(QByteArray bytes, std::function<void(Result<void>)> done);
    bool isSaving() const { return m_saving; }

    // The file on disk as it is now becomes the one read, so that the next save asks
    // only if it changes again. `done` runs once that has been read.
    void adoptDiskCopy(std::function<void()> done = {});

    // The folder watch holds (and the link target's folder's, for a link): a change
    // made from now on is noticed.
    bool isWatching() const;

    // A view's answer to `changedOnDisk`: with edits (`hasEdits`), `notice` shows;
    // without, `reload` runs, at most once a second and never while a save is under way.
    void reloadOrNotify(DiskChangeNotice *notice,
                        std::function<bool()> hasEdits,
                        std::function<void()> reload);

    // The question before overwriting, or the refusal offering Save As, while it is on
    // screen.
    QMessageBox *overwriteQuestion() const;

Q_SIGNALS:
    // Another program changed, replaced or removed the file since it was read.
    void changedOnDisk();
    // Another program renamed the file within its folder: `url()` is `to` now.
    void followedRename(const QUrl &from, const QUrl &to);
    // A report of the folder was checked against the file read; `matches` when the
    // file is still the one read (a touch, the own save).
    void diskCompared(bool matches);

private:
    // `agreedFolder`: the folder the user was told the path now leads into.
    void write(QByteArray bytes,
               bool overwrite,
               std::function<void(Result<void>)> done,
               std::optional<ItemStamp> agreedFolder = std::nullopt);
    void askBeforeOverwriting(QByteArray bytes,
                              const SaveOutcome &refused,
                              std::function<void(Result<void>)> done);
    void watchFolders();
    void followTo(const QUrl &url);
    void askWhereToSave(QByteArray bytes, std::function<void(Result<void>)> done);
    // A save the system refused (a folder the user cannot write): the refusal offers
    // to save the edits in another place.
    void offerSaveAs(QByteArray bytes, const Error &refusal, std::function<void(Result<void>)> done);
    // Asks for another file to write and writes it there; the document then is that file.
    void chooseOtherPlace(const QString &title,
                          QByteArray bytes,
                          std::function<void(Result<void>)> done);
    // The user turned a question about the save down: nothing is written, and a change
    // on disk held back meanwhile is looked at now.
    void declineSave(std::function<void(Result<void>)> done);
    void folderReported(const QByteArray &name, bool complete);
    void checkDisk();
    QWidget *questionParent() const;

    QUrl m_url;
    Change m_change = Change::Changed;
    QString m_renamedTo; // the name the file had before a rename found
    QPointer<QWidget> m_view;
    LoadedFile m_loaded;
    bool m_saving = false;
    bool m_reloadPending = false;
    QElapsedTimer m_lastReload;
    bool m_checkAgain = false;
    bool m_checking = false;
    // The disk state last reported, so that one change is reported once.
    std::optional<ItemStamp> m_reported;
    std::unique_ptr<DirectoryWatcher> m_folderWatch;
    std::unique_ptr<DirectoryWatcher> m_targetWatch;
    QByteArray m_targetName;
    QPointer<QMessageBox> m_question;
    IoExecutor::Request m_check;
    IoExecutor::Request m_resolve;
    quint64 m_generation = 0;
};

// The line above a document's content saying that the file changed on disk while
// it holds edits: "Reload" drops them, "Keep My Version" keeps them. Either gives the
// keyboard back to the parent view (its focus proxy, the editor).
class DiskChangeNotice final : public QWidget
{
    Q_OBJECT
public:
    explicit DiskChangeNotice(QWidget *parent = nullptr);
    // Shows `text`, the document's `changeText`.
    void showFor(const QString &text);
    QString text() const { return m_label->text(); }
    QPushButton *reloadButton() const { return m_reload; }
    QPushButton *keepButton() const { return m_keep; }

Q_SIGNALS:
    void reloadRequested();
    void keepRequested();

private:
    void dismiss();

    QLabel *m_label;
    QPushButton *m_reload;
    QPushButton *m_keep;
};

// A line above a document's content: why it is read only, for one.
QLabel *makeNoticeLabel(QWidget *parent);

} // namespace Vorel
