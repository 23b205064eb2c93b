#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace Vorel {

// The small dialog that asks a remote window for a name: a title, a "Name" field and
// two buttons, the first the default. It deletes itself when closed.
class NamePrompt final : public QDialog
{
    Q_OBJECT
public:
    NamePrompt(const QString &title, const QString &acceptTitle, QWidget *parent);

    QLineEdit *field() const { return m_field; }
    QPushButton *acceptButton() const { return m_accept; }

Q_SIGNALS:
    // The first button was pressed; the field's text as typed.
    void nameAccepted(const QString &name);

private:
    QLineEdit *m_field;
    QPushButton *m_accept;
};

} // namespace Vorel
