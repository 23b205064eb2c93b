#include "browser/PathBar.h"

#include "model/MenuText.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <QHBoxLayout>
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
}

QSize PathBar::minimumSizeHint() const { return QSize(0, QWidget::minimumSizeHint().height()); }

void PathBar::setUrl(const QUrl &folder)
{
    m_url = folder;
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_urls.clear();

    // Each button's folder keeps its exact bytes; only the label is text.
    const QByteArray path = standardizedLocalPath(folder);
    QStringList parts;
    QByteArray current = "/";
    m_urls.append(urlFromLocalPath(current));
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty())
            continue;
        parts.append(displayName(part));
        current = joinLocalPath(current, part);
        m_urls.append(urlFromLocalPath(current));
    }
    for (qsizetype i = 0; i < m_urls.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::TabFocus);
        const QString text = i == 0 ? tr("File System") : parts[i - 1];
        button->setText(
            withLiteralAmpersands(i + 1 < m_urls.size() ? text + QStringLiteral("  ›") : text));
        // The separator is drawn, not said.
        button->setAccessibleName(text);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        QFont small = button->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        button->setFont(small);
        const QUrl url = m_urls[i];
        connect(button, &QToolButton::clicked, this, [this, url] { Q_EMIT componentClicked(url); });
        m_layout->insertWidget(int(i) + 1, button);
        m_buttons.append(button);
    }
    fitToWidth();
}

void PathBar::showPlace(const QString &name)
{
    m_url = QUrl();
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_urls.clear();
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setText(withLiteralAmpersands(name));
    button->setAccessibleName(name);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont small = button->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    button->setFont(small);
    m_layout->insertWidget(1, button);
    m_buttons.append(button);
    fitToWidth();
}

QStringList PathBar::componentTexts() const
{
    QStringList texts;
    for (const QToolButton *button : m_buttons) {
        QString text = button->text();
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
