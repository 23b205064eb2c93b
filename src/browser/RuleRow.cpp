/*
 * Edits one rename rule in a single row of widgets. The constructor makes the fields for all kinds
 * at once and fills them from the draft; showFieldsOfKind() then shows those of the current kind
 * and hides the rest. User edits are written to m_draft first and announced through edited()
 * afterwards, so a listener that reads draft() finds the new value. Signals are connected after
 * the initial values are set, which keeps construction from announcing edits.
 */
#include "browser/RuleRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSpinBox>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QLineEdit *lineEdit(const QString &placeholder, const QString &text, QWidget *parent)
{
    auto *field = new QLineEdit(text, parent);
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace

// Takes a pointer to a draft member, so one template serves text, check boxes and spin boxes; the
// signal's value must be assignable to that member, as the spin boxes' int is to a qint64.
template <typename Widget, typename Signal, typename Field>
void RuleRow::bindField(Widget *widget, Signal signal, Field RuleDraft::*field)
{
    connect(widget, signal, this, [this, field](const auto &value) {
        m_draft.*field = value;
        edited();
    });
}

RuleRow::RuleRow(const RuleDraft &draft, QWidget *parent)
    : QFrame(parent)
    , m_draft(draft)
{
    setFixedHeight(height);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    m_kind = new QComboBox(this);
    m_kind->setObjectName(u"kind"_s);
    m_kind->setFixedWidth(130);
    // The menu index is cast to and from Kind, so allRuleDraftKinds must list the kinds in the
    // enum's order. Number, for instance, is index 2 in both.
    for (RuleDraft::Kind kind : allRuleDraftKinds)
        m_kind->addItem(ruleDraftKindRawValue(kind));
    m_kind->setCurrentIndex(static_cast<int>(m_draft.kind));

    m_find = lineEdit(tr("Find"), m_draft.find, this);
    m_find->setObjectName(u"find"_s);
    m_replacement = lineEdit(tr("Replace with"), m_draft.replacement, this);
    m_replacement->setObjectName(u"replacement"_s);
    m_regex = new QCheckBox(tr("Regex"), this);
    m_regex->setObjectName(u"regex"_s);
    m_regex->setChecked(m_draft.regex);
    m_caseSensitive = new QCheckBox(tr("Match case"), this);
    m_caseSensitive->setObjectName(u"caseSensitive"_s);
    m_caseSensitive->setChecked(m_draft.caseSensitive);

    m_text = lineEdit(QString(), m_draft.text, this);
    m_text->setObjectName(u"text"_s);

    m_start = new QSpinBox(this);
    m_start->setObjectName(u"start"_s);
    m_start->setPrefix(tr("Start "));
    m_start->setRange(0, 99999);
    // Clamping happens in 64 bits before the cast, so a huge start can't wrap around: 120000 shows
    // as 99999. The draft keeps its own value until the box is changed.
    m_start->setValue(int(std::clamp<qint64>(m_draft.start, 0, 99999)));
    m_digits = new QSpinBox(this);
    m_digits->setObjectName(u"digits"_s);
    m_digits->setPrefix(tr("Digits "));
    m_digits->setRange(1, 6);
    m_digits->setValue(int(std::clamp<qint64>(m_draft.digits, 1, 6)));
    m_separator = lineEdit(tr("Separator"), m_draft.separator, this);
    m_separator->setObjectName(u"separator"_s);
    m_separator->setFixedWidth(60);

    m_position = new QComboBox(this);
    m_position->setObjectName(u"position"_s);
    m_position->addItem(tr("after name"));
    m_position->addItem(tr("before name"));
    // Index 1, "before name", stands for atStart; the handler below reads it back the same way, so
    // the two entries must keep their order.
    m_position->setCurrentIndex(m_draft.atStart ? 1 : 0);

    m_letterCase = new QComboBox(this);
    m_letterCase->setObjectName(u"letterCase"_s);
    // These must follow the order of the LetterCase enum from zero, because the index is cast
    // straight to it.
    for (auto letterCase : {RenameRule::LetterCase::Lower, RenameRule::LetterCase::Upper,
                            RenameRule::LetterCase::Title})
        m_letterCase->addItem(letterCaseRawValue(letterCase));
    m_letterCase->setCurrentIndex(static_cast<int>(m_draft.letterCase));
    // An empty widget that takes up the spare width for kinds without a stretching text field, so
    // the controls stay left and the remove button right.
    m_spacer = new QWidget(this);

    m_remove = new QToolButton(this);
    m_remove->setObjectName(u"remove"_s);
    m_remove->setAutoRaise(true);
    m_remove->setIcon(QIcon::fromTheme(u"list-remove"_s, QIcon(u":/symbols/minus.circle.svg"_s)));
    m_remove->setToolTip(tr("Remove this rule"));

    // The order here is the order on screen, from left to right. The casts give the list one
    // element type, which the loop needs.
    for (QWidget *widget :
         {static_cast<QWidget *>(m_kind), static_cast<QWidget *>(m_find),
          static_cast<QWidget *>(m_replacement), static_cast<QWidget *>(m_regex),
          static_cast<QWidget *>(m_caseSensitive), static_cast<QWidget *>(m_text),
          static_cast<QWidget *>(m_start), static_cast<QWidget *>(m_digits),
          static_cast<QWidget *>(m_separator), static_cast<QWidget *>(m_position),
          static_cast<QWidget *>(m_letterCase), m_spacer, static_cast<QWidget *>(m_remove)})
        layout->addWidget(widget);
    for (QWidget *stretching :
         {static_cast<QWidget *>(m_find), static_cast<QWidget *>(m_replacement),
          static_cast<QWidget *>(m_text), m_spacer})
        layout->setStretchFactor(stretching, 1);

    // The kind is stored before showFieldsOfKind(), which reads it from the draft. The other
    // fields of the draft are left alone.
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_draft.kind = static_cast<RuleDraft::Kind>(index);
        showFieldsOfKind();
        edited();
    });
    // textEdited reports typing by the user but not setText(), so filling a field from code
    // wouldn't count as an edit.
    bindField(m_find, &QLineEdit::textEdited, &RuleDraft::find);
    bindField(m_replacement, &QLineEdit::textEdited, &RuleDraft::replacement);
    bindField(m_regex, &QCheckBox::toggled, &RuleDraft::regex);
    bindField(m_caseSensitive, &QCheckBox::toggled, &RuleDraft::caseSensitive);
    bindField(m_text, &QLineEdit::textEdited, &RuleDraft::text);
    bindField(m_start, &QSpinBox::valueChanged, &RuleDraft::start);
    bindField(m_digits, &QSpinBox::valueChanged, &RuleDraft::digits);
    bindField(m_separator, &QLineEdit::textEdited, &RuleDraft::separator);
    connect(m_position, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_draft.atStart = index == 1;
        edited();
    });
    connect(m_letterCase, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_draft.letterCase = static_cast<RenameRule::LetterCase>(index);
        edited();
    });
    // The row only passes the request on; it neither hides nor deletes itself.
    connect(m_remove, &QToolButton::clicked, this, &RuleRow::removeRequested);
    showFieldsOfKind();
}

void RuleRow::setCanRemove(bool canRemove) { m_remove->setEnabled(canRemove); }

void RuleRow::focusFirstField()
{
    // Each kind shows exactly one of these four: find for Replace, text for Add and SetName, start
    // for Number, and letterCase for ChangeCase.
    for (QWidget *field : {static_cast<QWidget *>(m_find), static_cast<QWidget *>(m_text),
                           static_cast<QWidget *>(m_start), static_cast<QWidget *>(m_letterCase)}) {
        // isHidden() tells whether the field itself was hidden. isVisible() would be false for all
        // fields while the row isn't on screen yet, and a new row would then get no focus.
        if (!field->isHidden()) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void RuleRow::edited() { Q_EMIT draftChanged(); }

void RuleRow::showFieldsOfKind()
{
    using Kind = RuleDraft::Kind;
    const Kind kind = m_draft.kind;
    m_find->setVisible(kind == Kind::Replace);
    m_replacement->setVisible(kind == Kind::Replace);
    m_regex->setVisible(kind == Kind::Replace);
    m_caseSensitive->setVisible(kind == Kind::Replace);
    m_text->setVisible(kind == Kind::Add || kind == Kind::SetName);
    // Both kinds share this one field and its text, so the placeholder has to change along with
    // the kind.
    m_text->setPlaceholderText(kind == Kind::SetName
                                   ? tr("New name (add a Number rule to tell files apart)")
                                   : tr("Text"));
    m_start->setVisible(kind == Kind::Number);
    m_digits->setVisible(kind == Kind::Number);
    m_separator->setVisible(kind == Kind::Number);
    m_position->setVisible(kind == Kind::Add || kind == Kind::Number);
    m_letterCase->setVisible(kind == Kind::ChangeCase);
    m_spacer->setVisible(kind == Kind::ChangeCase || kind == Kind::Number);
}

// Child widgets are painted after their parent, so the plate lies behind the fields.
void RuleRow::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // A faint plate in the text colour, so it reads on light and dark themes alike.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor plate = palette().color(QPalette::WindowText);
    plate.setAlphaF(0.06);
    QPainterPath path;
    // Half a pixel is taken off each side, so in a row 44 high the plate runs from 0.5 to 43.5 and
    // its smoothed edge stays inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, plate);
}

} // namespace Vorel
