#pragma once

#include "platform/IoExecutor.h"
#include "viewer/IndexedText.h"
#include "viewer/LineColouring.h"
#include "viewer/SyntaxScanner.h"
#include "viewer/SyntaxTheme.h"
#include "viewer/TextCursorModel.h"
#include "viewer/TextUndoStack.h"
#include "viewerui/TextWrapping.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMenu;

namespace Vorel {

// The code view of a text too large for a text document: the text is held once, as
// read, line endings included, with a table of where its lines start; only the lines
// on screen are laid out and painted. Lines wrap at the view's width as in the small
// texts' view (a line of more than 20,000 characters, such as a minified file's, stays
// on one row and scrolls sideways); how many rows each line takes is estimated from its
// length at once and found exactly on a worker, and from its layout when it is shown.
// It edits, selects, copies and undoes like the small texts' view, and has the same
// line-number margin. The text, the caret and the undo steps are widget-free
// (IndexedText, TextCursorModel, TextUndoStack); the view lays out, paints and scrolls,
// and hands them its keys and clicks.
class LargeTextView final : public QAbstractScrollArea, public TextRowLayout
{
    Q_OBJECT
public:
    explicit LargeTextView(QWidget *parent = nullptr);
    ~LargeTextView() override;

    // Shows `text`, its caret at the start, with no edits to undo. `index` is
    // TextLineIndex::of(text), made beforehand off the main thread.
    void setText(QString text, TextLineIndex index);
    const QString &text() const { return m_text.text(); }

    qsizetype lineCount() const { return m_text.lineCount(); }
    // Lines count from 0 here. A line's end is where its text ends, before its
    // terminator (a carriage return before a line feed belongs to the terminator).
    qsizetype lineStart(qsizetype line) const { return m_text.lineStart(line); }
    qsizetype lineEnd(qsizetype line) const { return m_text.lineEnd(line); }
    qsizetype lineOf(qsizetype position) const { return m_text.lineOf(position); }
    // The line at the top of the screen, and the row of it there (0 but for a long
    // wrapped line scrolled partly by).
    qsizetype firstVisibleLine() const;
    int firstVisibleRowOffset() const;
    // How many rows (a wrapped line takes several) the screen holds.
    qsizetype visibleLineCount() const;

    // Lines wrap at the view's width (on by default, as in the small texts' view); off,
    // each line is one row and long ones scroll sideways.
    bool wrapsLines() const { return m_wrap; }
    void setLineWrapping(bool wrap);
    // The rows a line takes on screen, and all lines' rows together: exact for the
    // lines shown and once the pass over the text has measured them, estimated from
    // their lengths before.
    int rowsOfLine(qsizetype line) const;
    qint64 rowCount() const { return m_rows.total(); }
    // Every line's rows are measured at the present width.
    bool isWrapMeasured() const { return !m_wrap || m_rowsExact; }
    // Where the caret at `position` is drawn, in the viewport (above or below it when
    // the position is off screen).
    QRect caretRect(qsizetype position);

    qsizetype position() const { return m_cursor.position(); }
    qsizetype anchor() const { return m_cursor.anchor(); }
    qsizetype selectionStart() const { return m_cursor.selectionStart(); }
    qsizetype selectionEnd() const { return m_cursor.selectionEnd(); }
    bool hasSelection() const { return m_cursor.hasSelection(); }
    QString selectedText() const { return m_cursor.selectedText(); }
    // Selects from `anchor` to `position` (equal: places the caret) and scrolls the
    // caret into view.
    void select(qsizetype anchor, qsizetype position);
    // Puts the caret at the start of a 1-based line, capped to the text's lines.
    void goToLine(qsizetype line);
    // The first match of `needle` (case aside) at or after `from`, or with
    // `backwards` the last one starting before it: its start and end.
    std::optional<std::pair<qsizetype, qsizetype>>
    find(QStringView needle, qsizetype from, bool backwards) const;

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    // What Return inserts before the line's indentation.
    void setNewLine(const QString &newLine) { m_newLine = newLine; }
    QString newLine() const { return m_newLine; }
    QString indentUnit() const { return m_indentUnit; }
    void setIndentUnit(const QString &unit) { m_indentUnit = unit; }
    void setCurrentLineColor(const QColor &color);
    void setRulerBackground(const QColor &color);
    int rulerWidth() const;

    // Replaces the selection with `text`, as typing or a paste does (undoable).
    void insertText(const QString &text);
    // Adds `text` at the end, as the file grew on disk: no undo step, read only or not;
    // the caret, the selection and the lines in sight stay.
    void appendText(const QString &text);
    bool isUndoAvailable() const { return m_undo.canUndo(); }
    bool isRedoAvailable() const { return m_undo.canRedo(); }
    // Whether the text is as it was when last marked: undoing back to that point
    // counts as unedited. Texts typed back by hand are the caller's to compare.
    bool isAtCleanPoint() const { return m_undo.isAtCleanPoint(); }
    void markClean() { m_undo.markClean(); }
    // Counts every change to the text.
    quint64 revision() const { return m_revision; }

    Q_INVOKABLE void showFindBar() { Q_EMIT findRequested(); }

    // Colours the text by a language's `rules` (none: plain) in `theme`. Where each line
    // starts in the language's states is found by one pass over the text on a worker;
    // a line shows plain until the pass has reached it. After an edit the lines below
    // keep their colours until the states are known again: at once when the edited
    // lines end as they did, else from a pass on a worker.
    void setColouring(const SyntaxRules *rules, const SyntaxTheme &theme);
    void setTheme(const SyntaxTheme &theme);
    bool isColoured() const { return m_colouring.rules() != nullptr; }
    // Every line's colours are final.
    bool isColouringDone() const { return m_colouring.isDone(); }
    // The colours a line is shown in, as ranges of its text.
    QList<QTextLayout::FormatRange> lineFormats(qsizetype line);

    // The editing menu of a secondary click, as the small texts' view has it: undo,
    // redo, cut, copy, paste, delete and select all, each enabled when it applies
    // (copy and select all alone while read-only). The caller owns it.
    QMenu *createStandardContextMenu();

public Q_SLOTS:
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();

Q_SIGNALS:
    void textChanged();
    void cursorPositionChanged();
    void findRequested();
    // The pass over the text has reached its end.
    void colouringFinished();
    // Every line's rows are known at the present width.
    void wrapMeasured();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    class Ruler;

    // TextRowLayout: the caret's moves by row and page.
    const QTextLayout &lineLayout(qsizetype line) override { return *layoutOf(line); }
    qsizetype pageRows() const override;

    QTextLayout *layoutOf(qsizetype line);
    // The language's states at line starts: the edited lines' after an edit, then the
    // rest on a worker from where they stop agreeing with those kept.
    // `keptFrom`: the first line after the edited ones, whose state was kept.
    // A colouring pass reached the end of the text: the lines show its colours.
    void colouringSettled();
    qsizetype lineColumns(qsizetype line) const;
    // Follows a change to the text in the line states, the rows and the laid-out lines.
    void changed(const TextChange &change);
    // Shows a step undone or redone, if there was one.
    void replayed(const std::optional<TextChange> &change);
    // An edit the user made: recorded for undo, the caret after what was inserted.
    void edit(qsizetype from, qsizetype to, const QString &inserted, bool typed);
    void edit(std::pair<qsizetype, qsizetype> range, const QString &inserted, bool typed)
    {
        edit(range.first, range.second, inserted, typed);
    }
    void moveCaret(qsizetype position, bool extend);
    // Shows the caret where the model put it; `moved`: the caret or the anchor moved.
    void caretMoved(bool moved);
    qsizetype positionAt(const QPoint &viewportPoint);
    // The lines' rows: estimated for every line at once, then exact from a pass on a
    // worker, keeping the top line of the screen where it is.
    void rewrap();
    // Does what `rewrap` asked for, when it is still to do.
    void settleWrap();
    void dropWrappedLayouts();
    // Measures the rows of `count` lines from `line` on; false when it left some.
    bool measureRowsFrom(qsizetype line, qsizetype count);
    void startWrapPass();
    WrapMetrics wrapMetrics() const;
    void noteRows(qsizetype line, int rows);
    void scrollToRow(qint64 row);
    QString shownLine(qsizetype line) const;
    bool handleKey(QKeyEvent *event);
    bool isKeyOfOurs(QKeyEvent *event) const;
    void ensureCaretVisible();
    void updateScrollBars();
    void layoutRuler();
    void restartBlink();
    int lineHeight() const;
    qreal textLeft() const;

    IndexedText m_text;
    qsizetype m_widestColumns = 0;
    // The laid-out lines near the screen; dropped on every change to the text.
    std::map<qsizetype, std::unique_ptr<QTextLayout>> m_layouts;
    TextCursorModel m_cursor{m_text};
    bool m_readOnly = false;
    bool m_caretShown = true;
    bool m_selectingByMouse = false;
    QBasicTimer m_blink;
    QString m_newLine = QStringLiteral("\n");
    QString m_indentUnit = QStringLiteral("    ");
    QColor m_currentLineColor;
    TextUndoStack m_undo;
    quint64 m_revision = 0;
    Ruler *m_ruler = nullptr;

    bool m_wrap = true;
    WrappedRows m_rows;
    bool m_rowsExact = false;
    // The width the rows were measured at; changes with the viewport and the font.
    qreal m_wrapWidth = -1;
    quint64 m_wrapGeneration = 0;
    IoExecutor::Request m_wrapPass;
    QBasicTimer m_wrapLater;
    QBasicTimer m_rewrapSoon;
    bool m_rewrapPending = false;
    qsizetype m_pendingTop = 0;
    int m_pendingRowOffset = 0;

    SyntaxTheme m_theme;
    LineColouring m_colouring{m_text, *this, [this] { colouringSettled(); }};
};

} // namespace Vorel
