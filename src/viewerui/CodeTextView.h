#pragma once

#include <QColor>
#include <QList>
#include <QPlainTextEdit>

namespace Vorel {

class LineNumberRuler;

// The text view of every editor: the window's find command asks it for the find
// bar, which its editor owns.
class EditorTextView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit EditorTextView(QWidget *parent = nullptr);

    Q_INVOKABLE void showFindBar() { Q_EMIT findRequested(); }

Q_SIGNALS:
    void findRequested();
};

// The text view of code: a band behind the caret's line, a line-number ruler in
// the left margin, Return carrying the line's indentation and Tab inserting the
// file's own indentation unit.
class CodeTextView final : public EditorTextView
{
    Q_OBJECT
public:
    explicit CodeTextView(QWidget *parent = nullptr);

    QColor currentLineColor() const { return m_currentLineColor; }
    void setCurrentLineColor(const QColor &color);
    QString indentUnit() const { return m_indentUnit; }
    void setIndentUnit(const QString &unit) { m_indentUnit = unit; }
    LineNumberRuler *ruler() const { return m_ruler; }

    // Whether the band is shown (only with an empty selection).
    bool showsCurrentLineBand() const;
    // Fits the ruler's margin to its line count and the font.
    void layoutRuler();
    // The margin fits at least `lines` lines (0: just the document's): a document
    // holding a text's start is as wide as the whole that replaces it.
    void setRulerLineCountHint(qsizetype lines);
    // Shows `document`, with the ruler's margin fitted to it first: taking a document
    // lays out every block for the view's width, and a margin that changed after that
    // would make a second pass over all of them.
    void takeDocument(QTextDocument *document);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class LineNumberRuler;
    void updateBand();

    QColor m_currentLineColor;
    QString m_indentUnit = QStringLiteral("    ");
    LineNumberRuler *m_ruler = nullptr;
    // While a document is being taken: its block count, which the margin is fitted to.
    qsizetype m_incomingBlocks = 0;
    qsizetype m_rulerLineCountHint = 0;
};

// The file's indentation unit from its first 2,000 non-empty lines: a tab when
// tab-indented lines outnumber space-indented ones, else the first of 2, 4 and 8
// spaces that some line uses, else four spaces.
QString detectIndentUnit(const QString &text);

} // namespace Vorel
