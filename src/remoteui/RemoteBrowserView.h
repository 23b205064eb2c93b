#pragma once

#include "remote/RemoteBrowserModel.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;

namespace Vorel {

class RemoteEntryTableModel;

// The whole content of a remote browser window: a bar (Back, Up, the server, the path,
// New Folder, Upload, Refresh), the folder as a table, and a status line. Every command
// goes to the model; what it shows comes from the model's signals. Names and server
// texts are always shown as plain text: a QLabel or QMessageBox would otherwise take a
// name such as "<b>x</b>" for markup.
class RemoteBrowserView final : public QWidget
{
    Q_OBJECT
public:
    explicit RemoteBrowserView(std::shared_ptr<RemoteBrowserModel> model,
                               QWidget *parent = nullptr);
    ~RemoteBrowserView() override;

    RemoteBrowserModel &model() const { return *m_model; }
    QTableView *table() const { return m_table; }
    // The bar under the path that says the connection was lost, with its Reconnect
    // button, or gives the model's notice.
    QWidget *connectionBar() const { return m_connectionBar; }
    QPushButton *reconnectButton() const { return m_reconnect; }

    // The menu for a right-click at a point of the table's viewport: on empty space
    // "New Folder…" and "Upload…"; on a row, for the selection when the row is in it,
    // else for that row alone.
    std::unique_ptr<QMenu> makeContextMenu(const QPoint &viewportPosition);
    // The entries a click on `row` concerns: the selection when the row is selected,
    // else the row; none for -1.
    QList<RemoteEntry> entriesConcerned(int row) const;

    void askFolderName();
    void askNewName(const RemoteEntry &entry);
    void confirmDelete(const QList<RemoteEntry> &entries);
    void chooseUploads();
    void chooseDownloadFolder(const QList<RemoteEntry> &entries);
    // Uploads the local files among the URLs; false when there are none.
    bool dropURLs(const QList<QUrl> &urls);

    // "Delete “name” from the server?" or "Delete N items from the server?".
    static QString deleteQuestion(const QList<RemoteEntry> &entries);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateBar();
    void updateStatus();
    void showEntries();
    void showSelection();
    void takeSelection();
    void showFailure();
    void showConnection();
    void openFirst(const QList<RemoteEntry> &entries);
    void setDropTargeted(bool targeted);
    // Asks window-independently (application-modal, never a nested loop) and answers
    // through `answered` once the user has chosen.
    void askReplace(const QString &name,
                    const RemoteBrowserModel::ReplaceFacts &facts,
                    RemoteBrowserModel::ReplaceAnswered answered);

    std::shared_ptr<RemoteBrowserModel> m_model;
    RemoteEntryTableModel *m_rows = nullptr;
    QTableView *m_table = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_up = nullptr;
    QLabel *m_location = nullptr;
    QProgressBar *m_busy = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_loading = nullptr; // "Loading…" over the list
    QWidget *m_dropFrame = nullptr;
    QWidget *m_connectionBar = nullptr;
    QLabel *m_connectionText = nullptr;
    QPushButton *m_reconnect = nullptr;
    QPointer<QMessageBox> m_failureAlert;
    bool m_listedOnce = false;
    bool m_showsLostConnection = false;
    bool m_syncingSelection = false;
};

} // namespace Vorel
