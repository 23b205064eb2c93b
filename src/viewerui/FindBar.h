#pragma once

#include <QTextCursor>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextDocument;
class QTextEdit;

namespace Vorel {

// The editors' find bar, shown above their text: incremental as the field is typed
// in, Return and Shift+Return for the next and previous match (wrapping round the
// ends), Esc or Done to close it and give the text its focus back.
class FindBar final : public QWidget
{
    Q_OBJECT
public:
    FindBar(QPlainTextEdit *text, QWidget *parent);
    FindBar(QTextEdit *text, QWidget *parent);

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
    FindBar(QWidget *text,
            std::function<QTextCursor()> cursor,
            std::function<void(const QTextCursor &)> setCursor,
            QWidget *parent);

    QWidget *m_text;
    std::function<QTextCursor()> m_cursor;
    std::function<void(const QTextCursor &)> m_setCursor;
    QLineEdit *m_field;
    QLabel *m_status;
    bool m_searchesPart = false;
};

} // namespace Vorel
