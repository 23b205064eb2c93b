#include "viewerui/TableViewerView.h"

#include "viewer/CsvFormat.h"
#include "viewer/TextFile.h"
#include "viewerui/CsvTableModel.h"
#include "viewerui/ViewerSaving.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Vorel {

namespace {

constexpr int rowNumberWidth = 54;
constexpr int minimumColumnWidth = 60;
constexpr int maximumColumnWidth = 360;
constexpr int columnPadding = 20;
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
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            connect(line, &QLineEdit::textEdited, this, &CellDelegate::typed);
        return editor;
    }

Q_SIGNALS:
    void typed();
};

} // namespace

void CsvTableWidget::commitOpenEditor()
{
    if (state() != EditingState)
        return;
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void CsvTableWidget::abortOpenEditor()
{
    if (state() != EditingState)
        return;
    if (QWidget *editor = indexWidget(currentIndex()))
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

struct TableViewerView::Loaded
{
    CsvRecord header;
    CsvRecords rows;
    QChar separator = QLatin1Char(',');
    QString lineEnding = QStringLiteral("\n");
    QByteArray encoding = QByteArrayLiteral("UTF-8");
    bool isEditable = false;
    QString failure;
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
    layout->addWidget(m_message);
    layout->addWidget(m_table);

    m_table->setModel(m_model);
    m_table->setAlternatingRowColors(true);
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
    setFocusProxy(m_table);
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
    return m_message->isHidden() ? QString() : m_message->text();
}

void TableViewerView::loadTable()
{
    m_read.cancel();
    const QUrl url = m_url;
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
            loaded.lineEnding = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n")
                                                                     : QStringLiteral("\n");
            // The first line ends at a line feed; a lone carriage return does not end it.
            const qsizetype feed = text.indexOf(QLatin1Char('\n'));
            QStringView firstLine = QStringView(text).left(feed < 0 ? text.size() : feed);
            if (firstLine.endsWith(QLatin1Char('\r')))
                firstLine.chop(1);
            loaded.separator = csvDelimiter(url, firstLine);
            CsvRecords records = parseCSV(text, loaded.separator, CsvTableModel::maximumRecords);
            if (!records.isEmpty())
                loaded.header = records.takeFirst();
            loaded.rows = std::move(records);
            loaded.isEditable =
                file->isComplete && loaded.rows.size() <= CsvTableModel::maximumRows;
            return loaded;
        },
        [this](Loaded loaded) { apply(std::move(loaded)); });
}

void TableViewerView::apply(Loaded result)
{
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
    changed();
    Q_EMIT loaded();
}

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
            if (i < rows[row].size())
                widest = std::max(widest, metrics.horizontalAdvance(rows[row].field(i)));
        }
        header->resizeSection(
            i + 1, std::clamp(widest + columnPadding, minimumColumnWidth, maximumColumnWidth));
    }
}

bool TableViewerView::hasUnsavedChanges() const { return m_model->edits() > 0 || m_isTypingInCell; }

void TableViewerView::changed()
{
    if (m_onChange)
        m_onChange();
}

Result<void> TableViewerView::saveChanges()
{
    if (!m_model->isEditable())
        return {};
    m_table->commitOpenEditor();
    m_isTypingInCell = false;
    CsvRecords records;
    records.reserve(m_model->records().size() + 1);
    records.append(m_model->header());
    records.append(m_model->records());
    const Result<QByteArray> bytes =
        encodeText(writeCSV(records, m_separator, m_lineEnding), m_encoding);
    if (!bytes)
        return Unexpected(bytes.error());

    if (const Result<void> written = saveFileFromView(m_url, *bytes); !written)
        return written;
    m_model->markSaved();
    changed();
    return {};
}

void TableViewerView::revertChanges()
{
    m_table->abortOpenEditor();
    m_isTypingInCell = false;
    loadTable();
    changed();
}

void TableViewerView::insertRowAbove(int clickedRow)
{
    if (m_model->isEditable())
        m_model->insertRecord(clickedRow >= 0 ? clickedRow : 0);
}

void TableViewerView::insertRowBelow(int clickedRow)
{
    if (m_model->isEditable())
        m_model->insertRecord(clickedRow >= 0 ? clickedRow + 1 : int(m_model->records().size()));
}

void TableViewerView::deleteRow(int clickedRow)
{
    if (m_model->isEditable() && clickedRow >= 0 && clickedRow < m_model->records().size())
        m_model->removeRecord(clickedRow);
}

void TableViewerView::showContextMenu(const QPoint &position)
{
    if (!m_model->isEditable())
        return;
    const QModelIndex index = m_table->indexAt(position);
    const int row = index.isValid() ? index.row() : -1;
    QMenu menu(this);
    menu.addAction(tr("Insert Row Above"), this, [this, row] { insertRowAbove(row); });
    menu.addAction(tr("Insert Row Below"), this, [this, row] { insertRowBelow(row); });
    if (row >= 0) {
        menu.addSeparator();
        menu.addAction(tr("Delete Row"), this, [this, row] { deleteRow(row); });
    }
    menu.exec(m_table->viewport()->mapToGlobal(position));
}

} // namespace Vorel

#include "TableViewerView.moc"
