#pragma once

#include "browser/RuleDraft.h"

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace Vorel {

// The row that edits one rule of the batch-rename sheet: the kind, the fields of
// that kind, and a button that removes the rule. Every edit goes into the draft at
// once and is announced with `draftChanged`.
class RuleRow final : public QFrame
{
    Q_OBJECT
public:
    explicit RuleRow(const RuleDraft &draft, QWidget *parent = nullptr);

    const RuleDraft &draft() const { return m_draft; }
    void setCanRemove(bool canRemove);
    // Puts keyboard focus in the first field of the rule's kind.
    void focusFirstField();

    // The row's height; the sheet sizes its rule list by it.
    static constexpr int height = 44;

Q_SIGNALS:
    void draftChanged();
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Writes each new value of the widget's `signal` into the draft's `field`.
    template <typename Widget, typename Signal, typename Field>
    void bindField(Widget *widget, Signal signal, Field RuleDraft::*field);
    void showFieldsOfKind();
    void edited();

    RuleDraft m_draft;
    QComboBox *m_kind;
    QLineEdit *m_find;
    QLineEdit *m_replacement;
    QCheckBox *m_regex;
    QCheckBox *m_caseSensitive;
    QLineEdit *m_text; // Add Text and New Name share the draft's text
    QSpinBox *m_start;
    QSpinBox *m_digits;
    QLineEdit *m_separator;
    QComboBox *m_position; // Add Text and Number share the draft's position
    QComboBox *m_letterCase;
    QWidget *m_spacer;
    QToolButton *m_remove;
};

} // namespace Vorel
