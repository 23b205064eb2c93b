/*
 * Stretches a muted, centred label over its container, resizing it through an event filter on that
 * container and hiding it whenever its text is empty.
 */
#include "browser/PanePlaceholder.h"

#include <QEvent>

namespace Vorel {

PanePlaceholder::PanePlaceholder(QWidget *container)
    : QLabel(container)
{
    setObjectName(QStringLiteral("placeholder"));
    setTextFormat(Qt::PlainText); // errors name the folder
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setContentsMargins(24, 24, 24, 24);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette shades = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        shades.setColor(group, QPalette::WindowText,
                        shades.color(group, QPalette::PlaceholderText));
    setPalette(shades);
    hide();
    container->installEventFilter(this);
}

void PanePlaceholder::showText(const QString &text)
{
    setText(text);
    setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        setGeometry(parentWidget()->rect());
        // Siblings created later stack above the label, so each showing lifts it back to the top.
        raise();
    }
}

bool PanePlaceholder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is only observed: passing it on lets the container handle it too.
    return QLabel::eventFilter(watched, event);
}

} // namespace Vorel
