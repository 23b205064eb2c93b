#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextDocument;
class QTextEdit;

namespace Vorel {

// What the find bar searches: a text addressed by UTF-16 offsets.
struct FindTarget
{
    using Range = std::pair<qsizetype, qsizetype>; // start and end
    std::function<Range()> selection;
    std::function<QString()> selectedText;
    // The first match at or after `from`, or going backwards the last one before it.
    std::function<std::optional<Range>(const QString &needle, qsizetype from, bool backwards)> find;
    std::function<qsizetype()> length;
    // Selects from `anchor` to `position` and shows it.
    std::function<void(qsizetype anchor, qsizetype position)> select;
};

// The editors' find bar, shown above their text: incremental as the field is typed
// in, Return and Shift+Return for the next and previous match (wrapping round the
// ends), Esc or Done to close it and give the text its focus back.
// A text editor as a find target, searched with its document's own find.
FindTarget findTargetOf(QPlainTextEdit *text);

class FindBar final : public QWidget
{
    Q_OBJECT
public:
    FindBar(QPlainTextEdit *text, QWidget *parent);
    FindBar(QTextEdit *text, QWidget *parent);
    // `text` takes the focus back when the bar closes.
    FindBar(QWidget *text, FindTarget target, QWidget *parent);

    QLineEdit *field() const { return m_field; }
    // Shows the bar with the selection (one line of it) as the text to find.
    void open();
    void dismiss();
    // Selects the next or previous match from the selection; incremental searching
    // starts at the selection's start, so the match grows with the field.
    void find(bool backwards, bool fromSelectionStart);
    // The text holds only part of its file: a failed search says so.
    void setSearchesPart(bool part) { m_searchesPart = part; }
    // "Not found" after a search without a match; empty otherwise.
    QString status() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_text;
    FindTarget m_target;
    QLineEdit *m_field;
    QLabel *m_status;
    bool m_searchesPart = false;
};

} // namespace Vorel
