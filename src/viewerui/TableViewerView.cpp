/*
 * Shows a delimited text file as an editable table and writes it back with the separator, line
 * ending and encoding it was read with. A worker reads and parses the file into one result, which
 * is then applied to the model, the columns and the message in a single step on the view's thread.
 * Unsaved work has two sources, the model's count of edits and text still being typed in an open
 * cell, so saving first commits that cell and reverting first drops it. Reads replace one another,
 * while saves asked for during a write wait for its result.
 */
#include "viewerui/TableViewerView.h"

#include "viewer/CsvFormat.h"
#include "viewer/TextFile.h"
#include "viewerui/CsvTableModel.h"
#include "viewerui/DocumentFile.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace Vorel {

namespace {

constexpr int rowNumberWidth = 54;
constexpr int minimumColumnWidth = 60;
constexpr int maximumColumnWidth = 360;
constexpr int columnPadding = 20;
// Column widths are judged from this many records at the start, so a long table costs no more to
// size than a short one.
constexpr int measuredRows = 200;

// Reports the first keystroke of each cell edit, so the window marks the document
// edited while the user is still typing.
class CellDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent,
                          const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The signal textEdited comes from the user's typing alone, not from the delegate filling
        // in the cell's present text. It is passed on for every keystroke; the view's
        // m_isTypingInCell lets just the first one through.
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            connect(line, &QLineEdit::textEdited, this, &CellDelegate::typed);
        return editor;
    }

Q_SIGNALS:
    void typed();
};

} // namespace

// Stores the open cell's text in the model and closes its editor. It closes through the view
// directly, so the delegate's closeEditor signal is not emitted and the caller has to clear
// m_isTypingInCell itself.
void CsvTableWidget::commitOpenEditor()
{
    if (state() != EditingState)
        return;
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

QModelIndex CsvTableWidget::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // With no cell chosen yet every move of the table lands on the first cell: End, Ctrl+End
    // and Page Down of a table just opened go where they say, from that cell.
    if (!currentIndex().isValid() && (cursorAction == MoveEnd || cursorAction == MovePageDown)
        && model() != nullptr && model()->rowCount() > 0 && model()->columnCount() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
    return QTableView::moveCursor(cursorAction, modifiers);
}

// Closes the open cell without commitData, so the typed text never reaches the model. As with
// commitOpenEditor, the caller clears m_isTypingInCell.
void CsvTableWidget::abortOpenEditor()
{
    if (state() != EditingState)
        return;
    if (QWidget *editor = indexWidget(currentIndex()))
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

// All that the worker hands to the view's thread. The defaults are what a failed read delivers: no
// records, not editable, and no disk state, so that apply leaves the document's own record as it
// was.
struct TableViewerView::Loaded
{
    CsvRecord header;
    CsvRecords rows;
    QChar separator = QLatin1Char(',');
    QString lineEnding = QStringLiteral("\n");
    QByteArray encoding = QByteArrayLiteral("UTF-8");
    bool isEditable = false;
    QString failure;
    std::optional<LoadedFile> disk;
};

TableViewerView::TableViewerView(const QUrl &url, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_message(new QLabel(this))
    , m_table(new CsvTableWidget(this))
    , m_model(new CsvTableModel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_message->setObjectName(QStringLiteral("tableMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(8, 6, 8, 6);
    m_message->hide();
    m_document = new DocumentFile(url, this);
    m_notice = new DiskChangeNotice(this);
    layout->addWidget(m_notice);
    layout->addWidget(m_message);
    layout->addWidget(m_table);

    m_table->setModel(m_model);
    m_table->setAlternatingRowColors(true);
    // The row numbers take up column 0 of the model instead, which is why data column i is table
    // column i + 1.
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionsMovable(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setWordWrap(false);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Rows of one text line each: measuring rows would visit every record.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    auto *delegate = new CellDelegate(m_table);
    m_table->setItemDelegate(delegate);
    connect(delegate, &CellDelegate::typed, this, [this] {
        // Only the first keystroke in a cell changes whether there is unsaved work, so later ones
        // need not tell the window.
        if (!m_isTypingInCell) {
            m_isTypingInCell = true;
            changed();
        }
    });
    // Emitted after the editor's text was stored (or dropped).
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] {
        m_isTypingInCell = false;
        changed();
    });
    connect(m_model, &CsvTableModel::edited, this, [this] { changed(); });
    connect(m_table, &QWidget::customContextMenuRequested, this, &TableViewerView::showContextMenu);
    connect(m_document, &DocumentFile::changedOnDisk, this, [this] {
        m_document->reloadOrNotify(
            m_notice, [this] { return hasUnsavedChanges(); }, [this] { loadTable(true); });
    });
    connect(m_notice, &DiskChangeNotice::reloadRequested, this, [this] { revertChanges(); });
    connect(m_notice, &DiskChangeNotice::keepRequested, this,
            [this] { m_document->adoptDiskCopy(); });
    setFocusProxy(m_table);
    // Comes last because the read's completion uses the document, the notice and the table set up
    // above.
    loadTable();
}

TableViewerView::~TableViewerView()
{
    m_read.cancel();
    // The table goes with the base class, after this object's members: an open editor
    // then loses focus and its delegate reports the closed cell. Nothing of the table
    // may call back into what is already gone.
    disconnect(m_table->itemDelegate(), nullptr, this, nullptr);
    disconnect(m_model, nullptr, this, nullptr);
    disconnect(m_table, nullptr, this, nullptr);
}

QString TableViewerView::message() const
{
    // Asks isHidden, not isVisible, so that the text is also returned while the view itself is not
    // yet on screen.
    return m_message->isHidden() ? QString() : m_message->text();
}

void TableViewerView::loadTable(bool keepPosition)
{
    // A newer read replaces one still under way, so that an older result is not applied over it.
    m_read.cancel();
    const QUrl url = m_document->url();
    m_read = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &) {
            Loaded loaded;
            const Result<TextFile> file = loadTextFile(url);
            if (!file) {
                loaded.failure = file.error().message;
                return loaded;
            }
            const QString &text = file->text;
            loaded.encoding = file->encoding;
            loaded.disk = file->disk;
            // One CR LF anywhere decides for the whole text, as saving uses a single line ending
            // throughout.
            loaded.lineEnding = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n")
                                                                     : QStringLiteral("\n");
            // The first line ends at a line feed; a lone carriage return does not end it.
            const qsizetype feed = text.indexOf(QLatin1Char('\n'));
            QStringView firstLine = QStringView(text).left(feed < 0 ? text.size() : feed);
            // For "a;b\r\n1;2" the line feed is at 4, the first four characters are "a;b\r", and
            // without the carriage return "a;b" is left to find the separator in.
            if (firstLine.endsWith(QLatin1Char('\r')))
                firstLine.chop(1);
            loaded.separator = csvDelimiter(url, firstLine);
            CsvRecords records = parseCSV(text, loaded.separator, CsvTableModel::maximumRecords);
            // The first record becomes the header and is counted neither as a row nor against
            // maximumRows; saveChanges puts it back in front. An empty file leaves both empty.
            if (!records.isEmpty())
                loaded.header = records.takeFirst();
            loaded.rows = std::move(records);
            // Saving rewrites the file from the model alone, so a text read only in part must stay
            // read-only or its unread rest would be lost.
            loaded.isEditable =
                file->isComplete && loaded.rows.size() <= CsvTableModel::maximumRows;
            return loaded;
        },
        [this, keepPosition](Loaded loaded) { apply(std::move(loaded), keepPosition); });
}

void TableViewerView::apply(Loaded result, bool keepPosition)
{
    // Position and selection are taken before the model is reset, because the reset clears the
    // current cell and can move the scroll bars.
    const QModelIndex current = m_table->currentIndex();
    const int row = current.row();
    const int column = current.column();
    const int vertical = m_table->verticalScrollBar()->value();
    const int horizontal = m_table->horizontalScrollBar()->value();
    m_notice->hide();
    if (result.disk)
        m_document->setLoaded(std::move(*result.disk));
    m_separator = result.separator;
    m_lineEnding = result.lineEnding;
    m_encoding = result.encoding;
    if (result.failure.isEmpty()) {
        m_message->hide();
        m_message->clear();
    } else {
        m_message->setText(tr("This file can\u2019t be read: ") + result.failure);
        m_message->show();
    }
    m_model->reset(std::move(result.header), std::move(result.rows), result.isEditable);
    sizeColumns();
    if (keepPosition) {
        // The row is -1 when no cell was current, and then none is chosen now.
        if (row >= 0)
            m_table->setCurrentIndex(m_model->index(row, column));
        // Scrolled after the cell is made current, since setCurrentIndex may itself scroll to
        // bring that cell into view.
        m_table->verticalScrollBar()->setValue(vertical);
        m_table->horizontalScrollBar()->setValue(horizontal);
    }
    changed();
    Q_EMIT loaded();
}

// Fits each column to its header and sampled cells, within limits: a widest text of 100 pixels
// gives 120, one of 20 gives the minimum of 60, and one of 500 is cut to 360. It runs on each
// load, so widths dragged by the user last until the next one.
void TableViewerView::sizeColumns()
{
    QHeaderView *header = m_table->horizontalHeader();
    header->resizeSection(0, rowNumberWidth);
    const QFontMetrics metrics(m_table->font());
    const CsvRecords &rows = m_model->records();
    const int sampled = int(std::min<qsizetype>(rows.size(), measuredRows));
    for (int i = 0; i < m_model->dataColumnCount(); ++i) {
        int widest = metrics.horizontalAdvance(m_model->header().fieldOrEmpty(i));
        for (int row = 0; row < sampled; ++row) {
            // Records may be shorter than the widest one, so a missing field is passed over.
            if (i < rows[row].size())
                widest = std::max(widest, metrics.horizontalAdvance(rows[row].field(i)));
        }
        header->resizeSection(
            i + 1, std::clamp(widest + columnPadding, minimumColumnWidth, maximumColumnWidth));
    }
}

// Typed text is not in the model until its cell closes, so the edit count alone would miss it.
bool TableViewerView::hasUnsavedChanges() const { return m_model->edits() > 0 || m_isTypingInCell; }

void TableViewerView::changed()
{
    // The callback carries no state: whoever set it has to ask hasUnsavedChanges. Calling it unset
    // would throw.
    if (m_onChange)
        m_onChange();
}

// Commits the open cell, turns header and rows back into text and bytes, and passes them to the
// document to write. The completion may run before this returns: at once for a table that is not
// editable, which counts as success, and at once with the error when encoding fails, in which case
// nothing is written.
void TableViewerView::saveChanges(std::function<void(Result<void>)> completion)
{
    if (!m_model->isEditable()) {
        completion({});
        return;
    }
    if (m_document->isSaving()) {
        // One write at a time: a second would race the first to the rename.
        m_waitingForSave.append(std::move(completion));
        return;
    }
    // Has to come before the records are copied, or the text in the open cell would be missing
    // from the file.
    m_table->commitOpenEditor();
    m_isTypingInCell = false;
    CsvRecords records;
    records.reserve(m_model->records().size() + 1);
    records.append(m_model->header());
    records.append(m_model->records());
    Result<QByteArray> bytes = encodeText(writeCSV(records, m_separator, m_lineEnding), m_encoding);
    if (!bytes) {
        completion(Unexpected(bytes.error()));
        return;
    }
    // Counted along with the copied records: cells edited while the write runs are not in those
    // bytes and must not be marked as saved with them.
    const int edits = m_model->edits();
    m_document->save(std::move(*bytes),
                     [this, edits, completion = std::move(completion)](Result<void> saved) {
                         if (saved) {
                             m_model->markSaved(edits);
                             m_notice->hide();
                             changed();
                         }
                         // The list is emptied before any completion runs, so that one which saves
                         // again adds to a new list and not to the one being walked. Waiting
                         // callers get this write's result, be it success or failure.
                         const auto waiting = std::exchange(m_waitingForSave, {});
                         completion(saved);
                         for (const auto &waiter : waiting)
                             waiter(saved);
                     });
}

void TableViewerView::revertChanges()
{
    // The editor goes first, so its text cannot be committed as a new edit after the count is
    // cleared.
    m_table->abortOpenEditor();
    m_isTypingInCell = false;
    // No edits from here on, though the file is read again.
    m_model->markSaved(m_model->edits());
    loadTable();
    changed();
}

// Without a clicked row, given as -1, the new record goes to the top.
void TableViewerView::insertRowAbove(int clickedRow)
{
    if (m_model->isEditable())
        m_model->insertRecord(clickedRow >= 0 ? clickedRow : 0);
}

// A click on row 4 inserts at 5; without a clicked row the record is added at the end.
void TableViewerView::insertRowBelow(int clickedRow)
{
    if (m_model->isEditable())
        m_model->insertRecord(clickedRow >= 0 ? clickedRow + 1 : int(m_model->records().size()));
}

void TableViewerView::deleteRow(int clickedRow)
{
    // The row was noted when the menu opened, and the table may have been reloaded with fewer
    // records since, so it is checked against the present count.
    if (m_model->isEditable() && clickedRow >= 0 && clickedRow < m_model->records().size())
        m_model->removeRecord(clickedRow);
}

void TableViewerView::showContextMenu(const QPoint &position)
{
    if (!m_model->isEditable())
        return;
    const QModelIndex index = m_table->indexAt(position);
    // Below the last row there is no index; -1 then stands for no row, and "Delete Row" is left
    // out.
    const int row = index.isValid() ? index.row() : -1;
    auto *menu = new QMenu(this);
    // Shown, not waited for: each row acts through its own action.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("Insert Row Above"), this, [this, row] { insertRowAbove(row); });
    menu->addAction(tr("Insert Row Below"), this, [this, row] { insertRowBelow(row); });
    if (row >= 0) {
        menu->addSeparator();
        menu->addAction(tr("Delete Row"), this, [this, row] { deleteRow(row); });
    }
    menu->popup(m_table->viewport()->mapToGlobal(position));
}

} // namespace Vorel

#include "TableViewerView.moc"
