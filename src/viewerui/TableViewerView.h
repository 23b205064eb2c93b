#pragma once

#include "platform/IoExecutor.h"
#include "viewerui/ViewerProtocols.h"

#include <QElapsedTimer>
#include <QTableView>
#include <QUrl>

class QLabel;

namespace Vorel {

class CsvTableModel;
class DiskChangeNotice;
class DocumentFile;

// The table inside the viewer: lets its owner end a cell edit on demand.
class CsvTableWidget final : public QTableView
{
    Q_OBJECT

public:
    using QTableView::QTableView;
    // Stores the text of an open cell editor, as leaving the cell would.
    void commitOpenEditor();
    // Drops an open cell editor's text.
    void abortOpenEditor();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
};

// A CSV or TSV file as a table of its records: cells are edited in place, rows are
// inserted and deleted from the context menu, and the file is saved in its own
// separator, line ending and encoding. Files of more rows than the table shows, or
// too large to read whole, are shown read only.
class TableViewerView final : public QWidget, public EditableViewer
{
    Q_OBJECT

public:
    explicit TableViewerView(const QUrl &url, QWidget *parent = nullptr);
    ~TableViewerView() override;

    bool hasUnsavedChanges() const override;
    void setOnChange(std::function<void()> onChange) override { m_onChange = std::move(onChange); }
    void saveChanges(std::function<void(Result<void>)> completion) override;
    void revertChanges() override;

    CsvTableWidget *table() const { return m_table; }
    CsvTableModel *model() const { return m_model; }
    QChar separator() const { return m_separator; }
    QString lineEnding() const { return m_lineEnding; }
    // The text above the table when the file could not be read; empty otherwise.
    QString message() const;

    DocumentFile *document() const { return m_document; }
    DiskChangeNotice *diskChangeNotice() const { return m_notice; }

    // What the context menu acts on: a row index or -1 for none.
    void insertRowAbove(int clickedRow);
    void insertRowBelow(int clickedRow);
    void deleteRow(int clickedRow);

Q_SIGNALS:
    // The file was read (or failed to be) and the table shows it.
    void loaded();

private:
    struct Loaded;
    void loadTable(bool keepPosition = false);
    void apply(Loaded result, bool keepPosition);
    void sizeColumns();
    void showContextMenu(const QPoint &position);
    void changed();

    QUrl m_url;
    QLabel *m_message = nullptr;
    CsvTableWidget *m_table = nullptr;
    CsvTableModel *m_model = nullptr;
    QChar m_separator = QLatin1Char(',');
    QString m_lineEnding = QStringLiteral("\n");
    QByteArray m_encoding = QByteArrayLiteral("UTF-8");
    bool m_isTypingInCell = false;
    std::function<void()> m_onChange;
    DocumentFile *m_document = nullptr;
    DiskChangeNotice *m_notice = nullptr;
    QList<std::function<void(Result<void>)>> m_waitingForSave;
    IoExecutor::Request m_read;
};

} // namespace Vorel
