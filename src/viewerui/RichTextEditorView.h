#pragma once

#include "platform/FileReplace.h"
#include "platform/IoExecutor.h"
#include "viewer/DocumentEdits.h"
#include "viewer/RtfCodec.h"
#include "viewerui/ViewerProtocols.h"

#include <QElapsedTimer>
#include <QTextEdit>
#include <QUrl>
#include <memory>

class QComboBox;
class QFontComboBox;
class QLabel;
class QToolButton;

namespace Vorel {

class DiskChangeNotice;
class DocumentFile;
class FindBar;

// The editing surface: pasted pictures become part of the document.
class RichTextEdit final : public QTextEdit
{
    Q_OBJECT

public:
    using QTextEdit::QTextEdit;

    // The window's find command asks for the find bar, which the view owns.
    Q_INVOKABLE void showFindBar() { Q_EMIT findRequested(); }

    // Pasting and dropping bring text alone, no pictures, tables or lists: for a document
    // whose save writes only what the office suite is told of paragraphs.
    void setTakesTextOnly(bool textOnly) { m_isTextOnly = textOnly; }

Q_SIGNALS:
    void findRequested();

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool m_isTextOnly = false;
};

// A word-processing document. RTF is edited and saved in place. Word and OpenDocument
// files are read through the office suite; a save hands the suite the paragraphs
// edited, which it writes into the original document. An RTF file holding what the
// editor cannot keep (footnotes, headers…) is read only, and says why.
class RichTextEditorView final : public QWidget, public EditableViewer
{
    Q_OBJECT

public:
    explicit RichTextEditorView(const QUrl &url, QWidget *parent = nullptr);
    ~RichTextEditorView() override;

    bool hasUnsavedChanges() const override { return m_version != m_savedVersion; }
    void setOnChange(std::function<void()> onChange) override { m_onChange = std::move(onChange); }
    void saveChanges(std::function<void(Result<void>)> completion) override;
    void revertChanges() override;

    RichTextEdit *textEdit() const { return m_edit; }
    FindBar *findBar() const { return m_findBar; }
    // The line above the text: why it is read only, or why it cannot be read.
    QString message() const;
    bool isEditable() const { return m_isEditable; }
    int version() const { return m_version; }
    const RtfDocumentAttributes &documentAttributes() const { return m_attributes; }
    DocumentFile *document() const { return m_document; }
    DiskChangeNotice *diskChangeNotice() const { return m_notice; }

Q_SIGNALS:
    // The document was read (or failed to be) and is shown.
    void loaded();

private:
    class ReadDocument;
    struct Loaded
    {
        // Read on the worker; null when the read was cancelled before it got that far.
        std::shared_ptr<ReadDocument> document;
        RtfReadResult read;
        std::optional<LoadedFile> disk;
        // The paragraphs as read: what a Word or OpenDocument save compares against.
        QList<ParagraphRecord> paragraphs;
    };
    void loadDocument(bool keepPosition = false);
    void apply(const Loaded &result, bool keepPosition);
    void showDocument(QTextDocument *document);
    void buildFormatBar(QWidget *bar);
    void syncFormatBar();
    void setMessage(const QString &text);
    void changed();

    QUrl m_url;
    RichTextType m_type;
    QWidget *m_formatBar = nullptr;
    QLabel *m_message = nullptr;
    RichTextEdit *m_edit = nullptr;
    FindBar *m_findBar = nullptr;
    QFontComboBox *m_font = nullptr;
    QComboBox *m_size = nullptr;
    QToolButton *m_bold = nullptr;
    QToolButton *m_italic = nullptr;
    QToolButton *m_underline = nullptr;
    QComboBox *m_alignment = nullptr;
    RtfDocumentAttributes m_attributes;
    // The paragraphs as last read or saved.
    QList<ParagraphRecord> m_paragraphs;
    // The file as first read is in the Trash (Word and OpenDocument files).
    bool m_originalKept = false;
    // The suite is writing the edits into the document, before the file is replaced.
    bool m_preparingSave = false;
    bool m_isEditable = false;
    bool m_loading = false;
    int m_version = 0;
    int m_savedVersion = 0;
    std::function<void()> m_onChange;
    DocumentFile *m_document = nullptr;
    DiskChangeNotice *m_notice = nullptr;
    QList<std::function<void(Result<void>)>> m_waitingForSave;
    IoExecutor::Request m_read;
    IoExecutor::Request m_convertingForSave;
};

} // namespace Vorel
