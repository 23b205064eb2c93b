#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Vorel {

// A small question with one text field, shown window-modally on a browser window:
// a message, an optional explanation, the field and two buttons, the first of which
// is the default. It deletes itself when closed.
class TextPrompt final : public QDialog
{
    Q_OBJECT
public:
    TextPrompt(const QString &message,
               const QString &informativeText,
               const QString &acceptTitle,
               int fieldWidth,
               QWidget *parent);

    QLineEdit *field() const { return m_field; }
    QPushButton *acceptButton() const { return m_accept; }

Q_SIGNALS:
    // The first button was pressed; the field's text as typed, untrimmed.
    void textAccepted(const QString &text);

private:
    QLineEdit *m_field;
    QPushButton *m_accept;
};

} // namespace Vorel
