/*
 * Builds a dialog of rule rows above a table of old and new names, and keeps the two in step. The
 * layout holding the rows is the only record of the rules and their order. Adding, removing or
 * editing a rule, or toggling the extension box, leads to updatePreviews, which gathers the rules
 * and starts a background run. Its result passes through showPreviews into the table model, from
 * which rename later builds its pairs. A cancel flag and a generation number, both replaced at
 * each run, keep late results off the screen.
 */
#include "browser/BatchRenameView.h"

#include "browser/RenamePreviewModel.h"
#include "browser/RuleRow.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The folder holding `url`, as a URL with its exact bytes.
QUrl folderOf(const QUrl &url)
{
    // Trailing slashes go first, or the last slash would mark the end of the item itself: "/a/b/"
    // becomes "/a/b" and gives "/a".
    QByteArray path = localPathBytes(url);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    // An item directly under the root has its only slash at 0, where the part before it would be
    // empty: "/b" gives "/".
    return urlFromLocalPath(slash <= 0 ? QByteArray("/") : path.left(slash));
}

} // namespace

// The closing addRule call runs the whole preview path, so the rule layout, extension box, model
// and Rename button must all exist before it.
BatchRenameView::BatchRenameView(const QList<QUrl> &urls,
                                 RenameHandler onRename,
                                 CancelHandler onCancel,
                                 QWidget *parent)
    : QDialog(parent)
    , m_urls(urls)
    , m_onRename(std::move(onRename))
    , m_onCancel(std::move(onCancel))
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(640, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto *title = new QLabel(
        urls.size() == 1 ? tr("Rename 1 Item") : tr("Rename %1 Items").arg(urls.size()), this);
    title->setObjectName(u"title"_s);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    setWindowTitle(title->text());
    layout->addWidget(title);

    m_ruleList = new QScrollArea(this);
    m_ruleList->setObjectName(u"rules"_s);
    m_ruleList->setFrameShape(QFrame::NoFrame);
    m_ruleList->setWidgetResizable(true);
    m_ruleList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *ruleStack = new QWidget(m_ruleList);
    m_ruleLayout = new QVBoxLayout(ruleStack);
    m_ruleLayout->setContentsMargins(0, 0, 0, 0);
    m_ruleLayout->setSpacing(8);
    // The stretch stays the last item of the layout: it pushes the rows to the top, and addRule
    // counts on it when it inserts just before the end.
    m_ruleLayout->addStretch(1);
    m_ruleList->setWidget(ruleStack);
    layout->addWidget(m_ruleList);

    auto *ruleBar = new QHBoxLayout;
    m_addRule = new QToolButton(this);
    m_addRule->setObjectName(u"addRule"_s);
    m_addRule->setText(tr("Add Rule"));
    m_addRule->setPopupMode(QToolButton::InstantPopup);
    auto *kinds = new QMenu(m_addRule);
    for (RuleDraft::Kind kind : allRuleDraftKinds) {
        QAction *item = kinds->addAction(ruleDraftKindRawValue(kind));
        connect(item, &QAction::triggered, this, [this, kind] { addRule(kind); });
    }
    m_addRule->setMenu(kinds);
    m_includeExtension = new QCheckBox(tr("Include extension"), this);
    m_includeExtension->setObjectName(u"includeExtension"_s);
    connect(m_includeExtension, &QCheckBox::toggled, this, &BatchRenameView::updatePreviews);
    ruleBar->addWidget(m_addRule);
    ruleBar->addWidget(m_includeExtension);
    ruleBar->addStretch(1);
    layout->addLayout(ruleBar);

    m_model = new RenamePreviewModel(urls, this);
    m_table = new QTableView(this);
    m_table->setObjectName(u"previews"_s);
    m_table->setModel(m_model);
    m_table->setMinimumHeight(200);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->verticalHeader()->hide();
    // Fixed rows: a table of many thousand names must not measure each one.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The dialog's size is fixed, so the table takes what the rule list leaves and shrinks as
    // rules are added.
    layout->addWidget(m_table, 1);

    auto *buttonBar = new QHBoxLayout;
    m_problemRow = new QWidget(this);
    m_problemRow->setObjectName(u"problem"_s);
    auto *problemLayout = new QHBoxLayout(m_problemRow);
    problemLayout->setContentsMargins(0, 0, 0, 0);
    problemLayout->setSpacing(4);
    auto *problemIcon = new QLabel(m_problemRow);
    problemIcon->setPixmap(renameProblemIcon().pixmap(16, 16));
    m_problemText = new QLabel(m_problemRow);
    m_problemText->setObjectName(u"problemText"_s);
    m_problemText->setTextFormat(Qt::PlainText); // the problems name items
    QFont callout = m_problemText->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    m_problemText->setFont(callout);
    m_problemText->setForegroundRole(QPalette::PlaceholderText);
    problemLayout->addWidget(problemIcon);
    problemLayout->addWidget(m_problemText);
    m_problemRow->hide();
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(u"cancel"_s);
    // A dialog's push buttons are auto-default unless told otherwise, and Cancel would then take
    // over Enter from Rename whenever it had the focus.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &BatchRenameView::reject);
    m_rename = new QPushButton(tr("Rename"), this);
    m_rename->setObjectName(u"rename"_s);
    m_rename->setDefault(true);
    m_rename->setEnabled(false);
    connect(m_rename, &QPushButton::clicked, this, &BatchRenameView::rename);
    buttonBar->addWidget(m_problemRow);
    buttonBar->addStretch(1);
    buttonBar->addWidget(m_cancel);
    buttonBar->addWidget(m_rename);
    layout->addLayout(buttonBar);

    // Every opening starts from one empty Replace Text rule, which changes nothing.
    addRule(RuleDraft::Kind::Replace);
}

BatchRenameView::~BatchRenameView()
{
    // The worker holds its own reference to the flag and its own copies of the rules and URLs, so
    // it can outlast the dialog; raising the flag tells it that its result is no longer wanted.
    if (m_running)
        m_running->store(true);
}

// Rows come in layout order, top to bottom. The stretch has no widget, so the cast gives null and
// it is passed over.
QList<RuleRow *> BatchRenameView::ruleRows() const
{
    QList<RuleRow *> rows;
    for (int i = 0; i < m_ruleLayout->count(); ++i) {
        if (auto *row = qobject_cast<RuleRow *>(m_ruleLayout->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

void BatchRenameView::addRule(RuleDraft::Kind kind)
{
    RuleDraft draft;
    draft.kind = kind;
    auto *row = new RuleRow(draft, m_ruleList->widget());
    connect(row, &RuleRow::draftChanged, this, &BatchRenameView::updatePreviews);
    connect(row, &RuleRow::removeRequested, this, [this, row] { removeRule(row); });
    m_ruleLayout->insertWidget(m_ruleLayout->count() - 1, row); // before the stretch
    rulesChanged();
    m_ruleList->ensureWidgetVisible(row);
    row->focusFirstField();
}

void BatchRenameView::removeRule(RuleRow *row)
{
    // At least one rule always stays.
    if (ruleRows().size() <= 1)
        return;
    // The row leaves the layout before rulesChanged, which counts rows through it; a row only
    // waiting for deletion would still count as a rule.
    m_ruleLayout->removeWidget(row);
    row->hide();
    row->deleteLater(); // its button's click is still being delivered
    rulesChanged();
}

void BatchRenameView::rulesChanged()
{
    const QList<RuleRow *> rows = ruleRows();
    for (RuleRow *row : rows)
        row->setCanRemove(rows.size() > 1);
    // Two rules give 2 * 52 = 104 pixels; six are held to four, 208 pixels, and the rest scroll.
    m_ruleList->setFixedHeight(ruleListStep * int(std::min<qsizetype>(rows.size(), 4)));
    updatePreviews();
}

void BatchRenameView::updatePreviews()
{
    BatchRenamer renamer;
    // The rules are passed on in the order of the rows.
    for (RuleRow *row : ruleRows())
        renamer.rules.append(row->draft().rule());
    renamer.includeExtension = m_includeExtension->isChecked();

    if (m_running)
        m_running->store(true); // what it would show is already stale
    m_running.reset();
    // If run 5 is still working when an edit starts run 6, the result of 5 finds m_generation at 6
    // and is dropped. The flag alone would not do, since a run may already have finished when it
    // is raised.
    const quint64 generation = ++m_generation;
    m_previewsAreCurrent = false;
    // Rename is disabled at once, so the pairs of the former rules can't be confirmed while the
    // new ones are computed.
    updateRenameButton();
    // Each run gets a flag of its own: lowering a shared one for the new run would also revive the
    // old.
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_running = cancelled;
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [renamer, urls = m_urls, cancelled](const IoExecutor::Token &) {
            return renamer.computeRenamePreviews(urls, cancelled.get());
        },
        [this, generation](const QList<BatchRenamer::Preview> &previews) {
            if (generation != m_generation)
                return; // an edit came after it
            // The generation matched, so this flag is the finished run's own; with it gone,
            // neither the next edit nor the destructor has anything to cancel.
            m_running.reset();
            m_previewsAreCurrent = true;
            showPreviews(previews);
        });
}

void BatchRenameView::showPreviews(const QList<BatchRenamer::Preview> &previews)
{
    m_model->setPreviews(previews);
    // Both findings start afresh for each result, so an empty list leaves Rename disabled.
    m_hasProblem = false;
    m_changesSomeName = false;
    QString firstProblem;
    for (const BatchRenamer::Preview &preview : previews) {
        if (preview.problem && !m_hasProblem) {
            m_hasProblem = true;
            firstProblem = *preview.problem;
        }
        m_changesSomeName = m_changesSomeName || preview.changesName;
        // Once both are true no later preview can alter them, and the first problem's text is
        // already kept.
        if (m_hasProblem && m_changesSomeName)
            break;
    }
    m_problemText->setText(firstProblem);
    m_problemRow->setVisible(m_hasProblem);
    updateRenameButton();
    Q_EMIT previewsShown();
}

QString BatchRenameView::shownProblem() const
{
    // Visibility is asked relative to the dialog, so the answer holds even while the dialog itself
    // is not on screen.
    return m_problemRow->isVisibleTo(this) ? m_problemText->text() : QString();
}

void BatchRenameView::updateRenameButton()
{
    // One problem anywhere blocks the whole batch, and so does a set of rules that changes no
    // name.
    m_rename->setEnabled(m_previewsAreCurrent && !m_hasProblem && m_changesSomeName);
}

void BatchRenameView::rename()
{
    if (!m_rename->isEnabled())
        return;
    QList<RenamePair> pairs;
    for (const BatchRenamer::Preview &preview : m_model->previews()) {
        // Items that keep their name are left out: of three items with one changed, the handler
        // gets one pair. The new URL is made from the name's bytes inside the item's own folder,
        // so items from different folders each stay where they are.
        if (preview.changesName)
            pairs.append(
                {preview.original, childUrl(folderOf(preview.original), preview.newNameBytes)});
    }
    if (m_onRename)
        m_onRename(pairs);
}

// QDialog::reject is not called, so the dialog stays open and sets no result until the handler
// closes it.
void BatchRenameView::reject()
{
    if (m_onCancel)
        m_onCancel();
}

} // namespace Vorel
