/*
 * Shows a folder's path as a row of buttons, one for each folder from the root down, and reports
 * the folder of a clicked one. Setting a folder or a named place throws the old buttons away and
 * builds new ones, then hides leading buttons until the rest fits the width, as every resize does
 * again. The row is a single Tab stop: the bar takes the focus and passes it to a remembered
 * button, and the arrow keys, Home and End move it from there.
 */
#include "browser/PathBar.h"

#include "model/MenuText.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

namespace Vorel {

PathBar::PathBar(QWidget *parent)
    : QWidget(parent)
    , m_ellipsis(new QLabel(QStringLiteral("…"), this))
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_ellipsis);
    m_layout->addStretch(1);
    m_ellipsis->hide();
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

// With the ignored horizontal policy, a minimum width of 0 keeps a long path from forcing the
// window wider; fitToWidth() hides buttons instead.
QSize PathBar::minimumSizeHint() const { return QSize(0, QWidget::minimumSizeHint().height()); }

void PathBar::setUrl(const QUrl &folder)
{
    m_url = folder;
    m_tabStop = nullptr;
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_urls.clear();

    // Each button's folder keeps its exact bytes; only the label is text.
    const QByteArray path = standardizedLocalPath(folder);
    QStringList parts;
    QByteArray current = "/";
    m_urls.append(urlFromLocalPath(current));
    for (const QByteArray &part : path.split('/')) {
        // The leading slash yields an empty part: "/usr/share" splits into "", "usr" and "share".
        if (part.isEmpty())
            continue;
        parts.append(displayName(part));
        current = joinLocalPath(current, part);
        m_urls.append(urlFromLocalPath(current));
    }
    // `m_urls` starts with the root, which `parts` lacks, so the label of URL i is part i - 1: for
    // "/usr/share", URL 2 goes with "share".
    for (qsizetype i = 0; i < m_urls.size(); ++i) {
        const QString text = i == 0 ? tr("File System") : parts[i - 1];
        // The separator is drawn, not said.
        QToolButton *button =
            addButton(i + 1 < m_urls.size() ? text + QStringLiteral("  ›") : text, text, i);
        const QUrl url = m_urls[i];
        connect(button, &QToolButton::clicked, this, [this, url] { Q_EMIT componentClicked(url); });
    }
    makeTabStop(m_buttons.constLast());
    fitToWidth();
}

QToolButton *PathBar::addButton(const QString &text, const QString &spoken, qsizetype at)
{
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    // Out of the Tab chain, so that the bar stays one stop; the buttons get the focus only through
    // setFocus().
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(withLiteralAmpersands(text));
    button->setAccessibleName(spoken);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont small = button->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    button->setFont(small);
    button->installEventFilter(this);
    // The ellipsis holds layout position 0, so button 0 goes to 1, and the stretch stays last.
    m_layout->insertWidget(int(at) + 1, button);
    m_buttons.append(button);
    return button;
}

void PathBar::makeTabStop(QToolButton *button) { m_tabStop = button; }

void PathBar::focusInEvent(QFocusEvent *event)
{
    // Tab reaches the bar in its own place among the window's parts (buttons made later
    // come last in the window's focus chain), and the bar hands the focus on.
    QWidget::focusInEvent(event);
    if (m_tabStop)
        m_tabStop->setFocus(event->reason());
}

bool PathBar::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QToolButton *>(watched);
    const qsizetype at = button ? m_buttons.indexOf(button) : -1;
    if (at < 0)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // Remembers the button however it got the focus, so that Tab comes back to it.
        makeTabStop(button);
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Arrow keys on the keypad carry the keypad modifier, so it counts as none; other
        // combinations go on to the button.
        if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier)
            return false;
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        qsizetype to = -1;
        switch (key->key()) {
        case Qt::Key_Left:
            to = rightToLeft ? at + 1 : at - 1;
            break;
        case Qt::Key_Right:
            to = rightToLeft ? at - 1 : at + 1;
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        case Qt::Key_End:
            to = m_buttons.size() - 1;
            break;
        default:
            return false;
        }
        // Only among the buttons shown: those that gave way to "…" are not there.
        if (to >= 0 && to < m_buttons.size() && m_buttons.at(to)->isVisible()) {
            makeTabStop(m_buttons.at(to));
            m_buttons.at(to)->setFocus(Qt::OtherFocusReason);
        } else if (key->key() == Qt::Key_Home) {
            // Home aims at button 0, which may be hidden: with the first two of five hidden, it
            // lands on button 2.
            for (QToolButton *shown : std::as_const(m_buttons)) {
                if (shown->isVisible()) {
                    makeTabStop(shown);
                    shown->setFocus(Qt::OtherFocusReason);
                    break;
                }
            }
        }
        // Consumed even when the focus can't move, since a button would otherwise act on the arrow
        // keys itself.
        return true;
    }
    return false;
}

void PathBar::showPlace(const QString &name)
{
    m_url = QUrl();
    m_tabStop = nullptr;
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_urls.clear();
    // This button has no URL and no click connection, so pressing it goes nowhere.
    makeTabStop(addButton(name, name, 0));
    fitToWidth();
}

QStringList PathBar::componentTexts() const
{
    QStringList texts;
    for (const QToolButton *button : m_buttons) {
        QString text = button->text();
        // Undoes the doubling that keeps an ampersand in a name from becoming a shortcut mark.
        text.replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (text.endsWith(QStringLiteral("  ›")))
            text.chop(3);
        texts.append(text);
    }
    return texts;
}

void PathBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

void PathBar::fitToWidth()
{
    // Hide from the left until the rest fits; the last folder always stays.
    const int available = width();
    int used = 0;
    for (QToolButton *button : m_buttons)
        used += button->sizeHint().width();
    qsizetype firstShown = 0;
    const int ellipsisWidth = m_ellipsis->sizeHint().width();
    // The ellipsis takes room only once something is hidden. With buttons of 100, 60 and 50, an
    // ellipsis of 12 and a width of 150, 210 is too wide; without the first, 110 fits the 138
    // left.
    while (firstShown + 1 < m_buttons.size()
           && used > available - (firstShown > 0 ? ellipsisWidth : 0)) {
        used -= m_buttons[firstShown]->sizeHint().width();
        ++firstShown;
    }
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setVisible(i >= firstShown);
    m_ellipsis->setVisible(firstShown > 0);
}

} // namespace Vorel
