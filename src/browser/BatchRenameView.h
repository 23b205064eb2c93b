#pragma once

#include "browser/RuleDraft.h"
#include "operations/BatchRenamer.h"
#include "operations/ItemActions.h"

#include <QDialog>
#include <QList>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace Vorel {

class RenamePreviewModel;
class RuleRow;

// The sheet that renames several items by a list of rules: the user stacks rules,
// watches every old and new name as they type, and confirms. It renames nothing
// itself: Rename hands the changed pairs, in table order, to `onRename`; Cancel and
// Escape call `onCancel`. Both handlers close the sheet; it never closes itself.
//
// The previews are computed on the thread pool: each may ask the disk whether its new
// name is taken, which a network mount can stall, and a batch of many thousand items
// takes a while. The newest edit wins, and Rename waits until the previews shown
// belong to the rules shown.
class BatchRenameView final : public QDialog
{
    Q_OBJECT
public:
    using RenameHandler = std::function<void(const QList<RenamePair> &pairs)>;
    using CancelHandler = std::function<void()>;

    BatchRenameView(const QList<QUrl> &urls,
                    RenameHandler onRename,
                    CancelHandler onCancel,
                    QWidget *parent = nullptr);
    ~BatchRenameView() override;

    // The rule list grows by this much a rule, up to four rules, then scrolls.
    static constexpr int ruleListStep = 52;

    QList<RuleRow *> ruleRows() const;
    // Appends a rule of `kind` with every field at its default.
    void addRule(RuleDraft::Kind kind);
    QCheckBox *includeExtensionBox() const { return m_includeExtension; }
    QScrollArea *ruleList() const { return m_ruleList; }
    QTableView *previewTable() const { return m_table; }
    RenamePreviewModel *previewModel() const { return m_model; }
    QPushButton *renameButton() const { return m_rename; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The first problem in table order, or empty when none shows.
    QString shownProblem() const;
    // Whether the previews shown belong to the current rules.
    bool previewsAreCurrent() const { return m_previewsAreCurrent; }

    // Cancel and Escape (and closing the window) only ask `onCancel`.
    void reject() override;

Q_SIGNALS:
    // New previews are shown.
    void previewsShown();

private:
    void removeRule(RuleRow *row);
    void rulesChanged();
    void updatePreviews();
    void showPreviews(const QList<BatchRenamer::Preview> &previews);
    void updateRenameButton();
    void rename();

    const QList<QUrl> m_urls;
    RenameHandler m_onRename;
    CancelHandler m_onCancel;

    QScrollArea *m_ruleList;
    QVBoxLayout *m_ruleLayout;
    QToolButton *m_addRule;
    QCheckBox *m_includeExtension;
    QTableView *m_table;
    RenamePreviewModel *m_model;
    QWidget *m_problemRow;
    QLabel *m_problemText;
    QPushButton *m_cancel;
    QPushButton *m_rename;

    bool m_previewsAreCurrent = false;
    bool m_hasProblem = false;
    bool m_changesSomeName = false;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic_bool> m_running; // cancels the background previews
};

} // namespace Vorel
