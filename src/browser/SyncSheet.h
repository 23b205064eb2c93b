#pragma once

#include "model/FolderScanner.h"
#include "operations/FolderComparison.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace Vorel {

class SyncTableModel;

// Compare and Sync Panes: compares two folders in the background, shows what
// differs with a direction to copy in and a check box per row, and hands the copy
// plans to `onSync`. Window-modal on the browser window; it deletes itself on close.
class SyncSheet final : public QDialog
{
    Q_OBJECT
public:
    using SyncAction = std::function<void(const QList<TransferPlan> &plans)>;

    SyncSheet(
        const QUrl &left, const QUrl &right, bool showHidden, SyncAction onSync, QWidget *parent);
    ~SyncSheet() override; // stops a comparison under way: its result would be dropped

    // None while comparing.
    QList<TransferPlan> syncPlans() const;
    QString summaryText() const;
    void setDirection(SyncDirection direction);
    SyncTableModel &model() const { return *m_model; }

Q_SIGNALS:
    void comparisonFinished();

private:
    QWidget *folderLabel(const QUrl &folder);
    void showComparison(const FolderComparison &comparison);
    void updateChoices();
    void sync();

    QUrl m_left;
    QUrl m_right;
    SyncAction m_onSync;
    bool m_compared = false;
    std::shared_ptr<FolderScanner::Cancellation> m_cancellation;
    SyncTableModel *m_model = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_inSyncText = nullptr;
    QLabel *m_inSyncTitle = nullptr;
    QLabel *m_inSyncIcon = nullptr;
    QTableView *m_table = nullptr;
    QPushButton *m_syncButton = nullptr;
    QList<QAbstractButton *> m_directionButtons;
};

} // namespace Vorel
