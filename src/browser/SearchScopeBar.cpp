/*
 * Builds the strip for a pane in search mode and passes a clicked scope on to its owner. Each
 * segment's id in the button group is the raw value of its SearchScope, so a click travels from
 * the group through scopeChanged to onScopeChange without a lookup. The texts and the checked
 * segment live in the child widgets alone, and the getters read the texts back from there.
 */
#include "browser/SearchScopeBar.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

namespace Vorel {

namespace {

QToolButton *segment(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoRaise(true);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    button->setFont(font);
    return button;
}

} // namespace

SearchScopeBar::SearchScopeBar(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(tr("Search:"), this))
    , m_scopes(new QButtonGroup(this))
    , m_folderScope(segment(tr("This Folder"), this))
    , m_computerScope(segment(tr("This Computer"), this))
    , m_status(new QLabel(this))
{
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    QFont semibold = small;
    semibold.setWeight(QFont::DemiBold);
    m_label->setFont(semibold);
    m_status->setFont(small);
    // QLabel would otherwise guess whether a status is rich text and could swallow characters that
    // look like tags.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setForegroundRole(QPalette::PlaceholderText);

    m_scopes->setExclusive(true);
    m_scopes->addButton(m_folderScope, int(SearchScope::thisFolder));
    m_scopes->addButton(m_computerScope, int(SearchScope::thisComputer));
    m_folderScope->setChecked(true);
    // idClicked follows clicks but not setChecked, so selecting a scope from code stays silent,
    // while clicking the segment already checked reports it again.
    connect(m_scopes, &QButtonGroup::idClicked, this, &SearchScopeBar::scopeChanged);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    row->addWidget(m_label);
    row->addWidget(m_folderScope);
    row->addWidget(m_computerScope);
    row->addStretch(1);
    row->addWidget(m_status);
    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The row takes the height that the separator leaves of the fixed 30 pixels.
    layout->addLayout(row, 1);
    layout->addWidget(separator);
    setFixedHeight(30);
}

void SearchScopeBar::setTitle(const QString &title) { m_label->setText(title); }
QString SearchScopeBar::title() const { return m_label->text(); }
void SearchScopeBar::setFolderScopeLabel(const QString &label) { m_folderScope->setText(label); }
QString SearchScopeBar::folderScopeLabel() const { return m_folderScope->text(); }

void SearchScopeBar::setSelectedScope(SearchScope scope)
{
    (scope == SearchScope::thisComputer ? m_computerScope : m_folderScope)->setChecked(true);
}

void SearchScopeBar::setScopesVisible(bool visible)
{
    m_folderScope->setVisible(visible);
    m_computerScope->setVisible(visible);
}

// isHidden tells whether the segments themselves were hidden; isVisible would also be false while
// the bar or its window is not shown.
bool SearchScopeBar::scopesVisible() const { return !m_folderScope->isHidden(); }
void SearchScopeBar::setStatus(const QString &status) { m_status->setText(status); }
QString SearchScopeBar::status() const { return m_status->text(); }

void SearchScopeBar::scopeChanged(int index)
{
    // Checked before the cast, so onScopeChange gets one of the two scopes. On a click the group
    // has already moved the check mark.
    if (index != int(SearchScope::thisFolder) && index != int(SearchScope::thisComputer))
        return;
    if (onScopeChange)
        onScopeChange(SearchScope(index));
}

} // namespace Vorel
