#pragma once

#include "platform/IoExecutor.h"
#include "viewer/CodeLanguage.h"
#include "viewer/TextFile.h"
#include "viewerui/TextLines.h"
#include "viewerui/ViewerProtocols.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QTextDocument;

namespace Vorel {

class CodeTextView;
class DiskChangeNotice;
class DocumentFile;
struct DocumentHandOver;
class EditorTextView;
class FindBar;
class LargeTextView;
class SpellHighlighter;
class SyntaxHighlighter;

// One text file in the viewer window, as plain text or as code, editable and
// saved in its own encoding with each line's own ending. The formatted-JSON mode
// shows a JSON file re-indented, read only. The file is read and written on
// workers; until it has been read the view is empty and read only. Code past the
// colouring limit is shown by a view of its own, which holds the text as read and
// lays out only the lines on screen.
class TextEditorView final : public QWidget, public EditableViewer, public ZoomableViewer
{
    Q_OBJECT
public:
    enum class Mode
    {
        edit,
        formattedJSON
    };

    TextEditorView(const QUrl &url, Mode mode, QWidget *parent = nullptr);
    ~TextEditorView() override;

    // Code unless plain text by extension ("txt", "text", "rst") without a
    // language; the formatted-JSON mode is always code.
    static bool isCodeFile(const QUrl &url, Mode mode);

    Mode mode() const { return m_mode; }
    bool isCode() const { return m_isCode; }
    const std::optional<CodeLanguage> &language() const { return m_language; }
    bool isLoaded() const { return m_loaded; }
    const std::optional<TextFile> &file() const { return m_file; }
    // The text as last read or saved; the failure message when reading failed.
    QString savedText() const { return m_savedText; }
    // The small texts' view; hidden while a large text is shown.
    EditorTextView *textView() const { return m_textView; }
    // The view of a large code text, while one is shown; null otherwise.
    LargeTextView *largeTextView() const { return m_large; }
    // Whichever of the two shows the text.
    QAbstractScrollArea *textArea() const;
    // The text as shown, with any edits.
    QString shownText() const;
    // Puts the caret at the start of a 1-based line (as the status line counts) and
    // shows it.
    void goToLine(qsizetype line);
    // Plain text's spelling; none for code.
    SpellHighlighter *spellHighlighter() const { return m_spelling; }
    CodeTextView *codeTextView() const;
    // The colouring language given to the highlighter; empty when uncoloured.
    QString highlightLanguage() const;
    QString themeName() const { return m_themeName; }

    qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal points);

    QString indentationStatusText() const;
    QString encodingStatusText() const;
    QString lineEndingStatusText() const;
    // The caret's 1-based line (line feeds only) and column.
    qsizetype caretLine() const;
    qsizetype caretColumn() const;

    bool hasUnsavedChanges() const override;
    void setOnChange(std::function<void()> onChange) override { m_onChange = std::move(onChange); }
    // Encodes on the spot (an encoding that cannot hold the text is the error) and
    // writes on a worker; the flag clears when the write has succeeded. A failed
    // write keeps the edits and the saved text. Asked again while a write is under
    // way, it starts no second one and answers with that write's result.
    void saveChanges(std::function<void(Result<void>)> completion) override;
    void revertChanges() override;

    void zoomIn() override { setFontSize(m_fontSize + 1); }
    void zoomOut() override { setFontSize(m_fontSize - 1); }
    void zoomToActualSize() override { setFontSize(13); }
    void zoomToFit() override { setFontSize(13); }

    void showFindBar();
    FindBar *findBar() const { return m_findBar; }

    DocumentFile *document() const { return m_document; }
    // The line shown when the file changed on disk while the view held edits.
    DiskChangeNotice *diskChangeNotice() const { return m_notice; }
    // The line above a file shown only in part; empty otherwise.
    QString truncationNotice() const;
    // The bytes read from the file so far, whole and appended parts: a file that grows
    // costs what it appends, and nothing while that lies past what is shown.
    qint64 bytesRead() const { return m_bytesRead; }

Q_SIGNALS:
    void loaded();
    // The file was read again after another program changed it (or what it appended).
    void reloaded();
    // The file grew and what it appended was taken: shown, or past what is shown.
    void appendTaken();
    void cursorChanged();
    // A write has finished, well or not.
    void saveFinished(bool ok);

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Loaded;
    struct Appended;
    void load(bool keepPosition = false);
    // Reads only what the file appended since it was read; the whole file when it
    // changed otherwise.
    void readAppended();
    void showAppended(Appended appended);
    // Takes the read file, its notices and its saved text; whether it may be edited.
    bool takeFile(Loaded &loaded);
    void present(Loaded loaded, bool keepPosition);
    void presentLarge(Loaded loaded, bool keepPosition);
    void announcePresented(bool reloadedInPlace);
    void useLargeView(bool large);
    void diskChanged();
    void reloadFromDisk();
    void adoptDocument(QTextDocument *document, const QString &language);
    QFont editorFont() const;
    void applyFont();
    void applyTheme();
    void rebuildLineTable();
    void textChanged();
    void baseline();
    quint64 currentRevision() const;

    QUrl m_url;
    Mode m_mode;
    std::optional<CodeLanguage> m_language;
    bool m_isCode = false;
    bool m_loaded = false;
    bool m_saving = false;
    bool m_replacing = false;
    std::optional<TextFile> m_file;
    QString m_savedText;
    TextLines m_lines;
    QList<int> m_baselineRevisions;
    mutable std::optional<bool> m_edited;
    qreal m_fontSize = 13;
    QString m_themeName;
    EditorTextView *m_textView = nullptr;
    LargeTextView *m_large = nullptr;
    // The large text's ending for new lines, as the status line names it.
    QString m_largeNewLine;
    SpellHighlighter *m_spelling = nullptr;
    SyntaxHighlighter *m_highlighter = nullptr;
    FindBar *m_findBar = nullptr;
    QLabel *m_truncation = nullptr;
    DiskChangeNotice *m_notice = nullptr;
    DocumentFile *m_document = nullptr;
    std::function<void()> m_onChange;
    QList<std::function<void(Result<void>)>> m_waitingForSave;
    IoExecutor::Request m_read;
    qint64 m_bytesRead = 0;
    // Reloads after changes on disk come at most once a second.
    QElapsedTimer m_lastReload;
    QTimer m_reloadLater;
};

} // namespace Vorel
