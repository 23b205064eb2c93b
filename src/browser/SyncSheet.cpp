/*
 * Builds the dialog that compares two folders and offers the copies that would even them out. The
 * constructor lays out three stacked pages, then hands compareFolders to the background executor;
 * the result enters through showComparison, which fills m_model and picks the page. From then on
 * m_model holds the comparison, the direction and the unchecked rows, and its choicesChanged
 * signal runs updateChoices, which recounts the plans for the summary and the button. sync closes
 * the dialog, then passes the same plans to the caller's function. Until m_compared is set there
 * are no plans, so nothing can be synced early.
 */
#include "browser/SyncSheet.h"

#include "browser/SyncTableModel.h"
#include "guimodel/Icon.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/PlainToolTip.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace Vorel {

namespace {

// Indexes into m_body, so the order must match the addWidget calls in the constructor.
// ComparingPage is 0: a stack shows the first page it is given, so the busy page is up without a
// setCurrentIndex call.
enum Page
{
    ComparingPage,
    InSyncPage,
    RowsPage
};

// The placeholder colour is set for WindowText in all colour groups, so the text keeps its muted
// look when the window is inactive too.
QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

} // namespace

// The comparison is started last, once every widget that showComparison and updateChoices write to
// exists.
SyncSheet::SyncSheet(
    const QUrl &left, const QUrl &right, bool showHidden, SyncAction onSync, QWidget *parent)
    : QDialog(parent)
    , m_left(left)
    , m_right(right)
    , m_onSync(std::move(onSync))
    , m_cancellation(std::make_shared<FolderScanner::Cancellation>())
{
    // The sheet must be created with new: accept and reject both end in its deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Compare and Sync Panes"));
    setFixedSize(720, 520);
    setObjectName(QStringLiteral("syncSheet"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    // Header: the two folders.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(folderLabel(left));
    auto *between = new QLabel(this);
    between->setPixmap(tintedSymbol(QStringLiteral("object-flip-horizontal"),
                                    QStringLiteral("arrow.left.arrow.right"),
                                    palette().color(QPalette::PlaceholderText))
                           .pixmap(16, 16));
    header->addWidget(between);
    header->addWidget(folderLabel(right));
    header->addStretch();
    layout->addLayout(header);

    // Direction: three exclusive buttons.
    auto *directions = new QHBoxLayout;
    directions->setSpacing(0);
    auto *group = new QButtonGroup(this);
    const std::pair<SyncDirection, QString> choices[] = {
        {SyncDirection::leftToRight, tr("Left → Right")},
        {SyncDirection::bothWays, tr("Both Ways")},
        {SyncDirection::rightToLeft, tr("Left ← Right")},
    };
    for (const auto &[direction, title] : choices) {
        auto *button = new QPushButton(title, this);
        button->setCheckable(true);
        // Push buttons in a dialog are auto-default, so one with the focus would take Return.
        // Turned off here and on Cancel, Return stays with Sync.
        button->setAutoDefault(false);
        // Checked before the connection below is made: m_model is still null at this point, and
        // the toggled signal would call into it.
        button->setChecked(direction == SyncDirection::bothWays);
        // setDirection finds the button by this name, so it has to stay the direction's raw value.
        button->setObjectName(syncDirectionRawValue(direction));
        group->addButton(button);
        directions->addWidget(button);
        m_directionButtons.append(button);
        // A switch toggles two buttons in the exclusive group, one off and one on; only the one
        // going on sets the direction.
        connect(button, &QPushButton::toggled, this, [this, direction = direction](bool on) {
            if (on)
                m_model->setDirection(direction);
        });
    }
    directions->addStretch();
    layout->addLayout(directions);

    // Body.
    m_body = new QStackedWidget(this);
    auto *comparing = new QWidget(m_body);
    auto *comparingLayout = new QVBoxLayout(comparing);
    comparingLayout->addStretch();
    auto *busy = new QProgressBar(comparing);
    // An empty range makes the bar show endless activity; the comparison reports only its end
    // here, no progress.
    busy->setRange(0, 0);
    busy->setMaximumWidth(200);
    busy->setTextVisible(false);
    comparingLayout->addWidget(busy, 0, Qt::AlignHCenter);
    comparingLayout->addWidget(new QLabel(tr("Comparing…"), comparing), 0, Qt::AlignHCenter);
    comparingLayout->addStretch();
    m_body->addWidget(comparing);

    auto *inSync = new QWidget(m_body);
    auto *inSyncLayout = new QVBoxLayout(inSync);
    inSyncLayout->addStretch();
    m_inSyncIcon = new QLabel(inSync);
    inSyncLayout->addWidget(m_inSyncIcon, 0, Qt::AlignHCenter);
    m_inSyncTitle = new QLabel(inSync);
    m_inSyncTitle->setTextFormat(Qt::PlainText);
    QFont titleFont = m_inSyncTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    m_inSyncTitle->setFont(titleFont);
    inSyncLayout->addWidget(m_inSyncTitle, 0, Qt::AlignHCenter);
    m_inSyncText = secondaryLabel(QString(), inSync);
    m_inSyncText->setObjectName(QStringLiteral("inSyncText"));
    inSyncLayout->addWidget(m_inSyncText, 0, Qt::AlignHCenter);
    inSyncLayout->addStretch();
    m_body->addWidget(inSync);

    auto *rows = new QWidget(m_body);
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_model = new SyncTableModel(this);
    m_table = new QTableView(rows);
    m_table->setObjectName(QStringLiteral("syncRows"));
    m_table->setModel(m_model);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setWordWrap(false);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    // Room for the two lines of a side cell, size above date: a font 16 pixels high gives rows of
    // 38.
    m_table->verticalHeader()->setDefaultSectionSize(2 * fontMetrics().height() + 6);
    QHeaderView *columns = m_table->horizontalHeader();
    // The mode for all columns goes first, as it would undo the stretch set for the name column.
    // The calls for single columns need the sections to exist, so the model is set before them. Of
    // the 680 pixels inside the margins the fixed columns take 332, and the name gets what the
    // frame and scroll bar leave of the other 348.
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setSectionResizeMode(SyncTableModel::NameColumn, QHeaderView::Stretch);
    columns->resizeSection(SyncTableModel::CheckColumn, 24);
    columns->resizeSection(SyncTableModel::LeftColumn, 140);
    columns->resizeSection(SyncTableModel::ArrowColumn, 28);
    columns->resizeSection(SyncTableModel::RightColumn, 140);
    rowsLayout->addWidget(m_table);
    m_summary = secondaryLabel(QString(), rows);
    m_summary->setObjectName(QStringLiteral("summary"));
    rowsLayout->addWidget(m_summary);
    m_body->addWidget(rows);
    layout->addWidget(m_body, 1);

    // Footer.
    auto *footer = new QHBoxLayout;
    auto *note = secondaryLabel(
        tr("Older files go to the Trash when a newer one replaces them. Nothing is deleted."),
        this);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    footer->addWidget(note);
    footer->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects too
    footer->addWidget(cancel);
    m_syncButton = new QPushButton(tr("Sync"), this);
    m_syncButton->setObjectName(QStringLiteral("syncButton"));
    m_syncButton->setDefault(true); // Return
    // Stays off until updateChoices finds at least one step to run.
    m_syncButton->setEnabled(false);
    connect(m_syncButton, &QPushButton::clicked, this, &SyncSheet::sync);
    footer->addWidget(m_syncButton);
    layout->addLayout(footer);

    connect(m_model, &SyncTableModel::choicesChanged, this, &SyncSheet::updateChoices);
    // The comparison holds its own share of the flag, so it may outlive the sheet. It
    // blocks on its walkers as a size scan does, so it shares that lane.
    IoExecutor::shared().run(
        IoExecutor::Lane::SizeScans, this,
        [left, right, showHidden, cancellation = m_cancellation](const IoExecutor::Token &) {
            // Works on its own copies of the folders and the option and never touches the sheet,
            // whose widgets belong to the GUI thread.
            return compareFolders(left, right, showHidden, *cancellation);
        },
        [this](const FolderComparison &comparison) {
            if (!m_cancellation->isCancelled())
                showComparison(comparison);
        });
}

SyncSheet::~SyncSheet() { m_cancellation->cancel(); }

QWidget *SyncSheet::folderLabel(const QUrl &folder)
{
    auto *label = new QWidget(this);
    auto *row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new QLabel(label);
    icon->setPixmap(iconImage(Icon::Folder).pixmap(18, 18));
    row->addWidget(icon);
    auto *name = new QLabel(label);
    // A label guesses the format by default, so a folder named like markup would be rendered
    // instead of shown as it is spelled.
    name->setTextFormat(Qt::PlainText);
    name->setText(displayName(fileNameBytes(folder)));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    row->addWidget(name);
    label->setToolTip(plainToolTip(displayPath(folder)));
    return label;
}

void SyncSheet::showComparison(const FolderComparison &comparison)
{
    // Set before the model is filled: setComparison emits choicesChanged, and updateChoices would
    // get no plans while this is false.
    m_compared = true;
    m_model->setComparison(comparison);
    // Tested before the empty list, so that a nested pair without differences is not reported as
    // in sync.
    if (comparison.isNested) {
        m_inSyncIcon->setPixmap(tintedSymbol(QStringLiteral("dialog-warning"),
                                             QStringLiteral("exclamationmark.triangle"),
                                             QColor(255, 149, 0))
                                    .pixmap(48, 48));
        m_inSyncTitle->setText(tr("Can’t compare a folder with a folder inside it."));
        m_inSyncText->clear();
        m_body->setCurrentIndex(InSyncPage);
    } else if (comparison.differences.isEmpty()) {
        m_inSyncIcon->setPixmap(tintedSymbol(QStringLiteral("emblem-ok"),
                                             QStringLiteral("checkmark.circle"),
                                             palette().color(QPalette::PlaceholderText))
                                    .pixmap(48, 48));
        m_inSyncTitle->setText(tr("Already in sync"));
        m_inSyncText->setText(tr("%1 items match on both sides.").arg(comparison.identicalCount));
        m_body->setCurrentIndex(InSyncPage);
    } else {
        m_body->setCurrentIndex(RowsPage);
    }
    updateChoices();
    Q_EMIT comparisonFinished();
}

// Built afresh at each call from the model's present direction and exclusions. The button's count
// and the plans sync hands over both come from here, so they agree.
QList<TransferPlan> SyncSheet::syncPlans() const
{
    if (!m_compared)
        return {};
    return m_model->comparison().makeSyncPlans(m_model->direction(), m_model->excluded());
}

QString SyncSheet::summaryText() const { return m_summary->text(); }

// Goes through the button, not the model: checking it unchecks the others and its toggled signal
// passes the direction on. Asking for the direction already checked changes nothing and emits
// nothing.
void SyncSheet::setDirection(SyncDirection direction)
{
    for (QAbstractButton *button : m_directionButtons)
        if (button->objectName() == syncDirectionRawValue(direction))
            button->setChecked(true);
}

// May run before the comparison is in, when a direction button is pressed early: there are no
// plans then, and the Sync button stays off.
void SyncSheet::updateChoices()
{
    const QList<TransferPlan> plans = syncPlans();
    qsizetype toRight = 0;
    qsizetype toLeft = 0;
    qsizetype total = 0;
    for (const TransferPlan &plan : plans) {
        if (plan.destinationFolder == m_right && toRight == 0)
            toRight = plan.steps.size();
        else if (plan.destinationFolder == m_left && toLeft == 0)
            toLeft = plan.steps.size();
        // Steps of all plans, both ways together: 3 to the right and 2 to the left make the button
        // read “Sync 5 Items”.
        total += plan.steps.size();
    }
    const FolderComparison &comparison = m_model->comparison();
    // Counted from the comparison, not from the plans, so neither the direction nor the check
    // boxes change this number.
    const auto conflicts = std::count_if(
        comparison.differences.cbegin(), comparison.differences.cend(),
        [](const SyncDifference &row) { return row.status == SyncDifference::Status::conflict; });
    QStringList parts;
    if (toRight > 0)
        parts.append(tr("%1 to copy right").arg(toRight));
    if (toLeft > 0)
        parts.append(tr("%1 to copy left").arg(toLeft));
    if (conflicts > 0)
        parts.append(tr("%1 changed on both sides").arg(conflicts));
    // Counts of zero are left out above, but this part is always there, so the line is never
    // empty: “3 to copy right · 40 identical”.
    parts.append(tr("%1 identical").arg(comparison.identicalCount));
    m_summary->setText(parts.join(QStringLiteral(" · ")));

    if (total == 0)
        m_syncButton->setText(tr("Sync"));
    else if (total == 1)
        m_syncButton->setText(tr("Sync 1 Item"));
    else
        m_syncButton->setText(tr("Sync %1 Items").arg(total));
    m_syncButton->setEnabled(m_compared && total > 0);
}

void SyncSheet::sync()
{
    if (!m_compared)
        return;
    // Asked for again at the press, so the plans reflect the check boxes as they are now.
    const QList<TransferPlan> plans = syncPlans();
    if (plans.isEmpty())
        return;
    // The sheet ends before anything is queued.
    const SyncAction onSync = m_onSync;
    // Closing schedules the sheet's deletion, so the plans and the function are locals by now and
    // the call below uses no member.
    accept();
    onSync(plans);
}

} // namespace Vorel
