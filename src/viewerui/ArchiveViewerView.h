#pragma once

#include "viewerui/ArchiveViewerModel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace Vorel {

class ArchiveTreeModel;

// An archive's members as a tree with icons and sizes, a bar with the summary and the
// extraction buttons, and the password prompt. Every action goes to the model.
class ArchiveViewerView final : public QWidget
{
    Q_OBJECT

public:
    ArchiveViewerView(const QUrl &archive,
                      ArchiveViewerModel::FolderOpener opener,
                      QWidget *parent = nullptr);

    ArchiveViewerModel &model() const { return *m_model; }
    QTreeView *treeView() const { return m_tree; }
    QString summaryText() const;
    // The open password prompt, or none.
    QDialog *passwordPrompt() const { return m_prompt; }

    // "“Photos 2024.zip” is protected with a password."
    static QString promptMessage(const QUrl &archive);

private:
    void refresh();
    void rebuildRows();
    void showPrompt();
    void selectionChanged();

    std::shared_ptr<ArchiveViewerModel> m_model;
    QStackedWidget *m_content = nullptr;
    QTreeView *m_tree = nullptr;
    ArchiveTreeModel *m_rows = nullptr;
    QLabel *m_problemText = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_extractSelected = nullptr;
    QPushButton *m_extractAll = nullptr;
    QPointer<QDialog> m_prompt;
    int m_shownListing = -1;
    bool m_applyingSelection = false;
};

} // namespace Vorel
