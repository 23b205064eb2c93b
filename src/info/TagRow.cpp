/*
 * Draws a row of checkable colour swatches followed by a small label for tags outside the standard
 * set. A click changes nothing in the row itself: it works out the new list and hands it to the
 * callback, and the display follows only when setSelected is called with the result. Swatches and
 * standard tags are matched by position, so both lists must keep the same order and length.
 */
#include "info/TagRow.h"

#include "views/TagColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace Vorel {

namespace {

constexpr int SwatchSize = 14;

// A filled circle in the tag's colour, with a white check mark when the tag is on.
QIcon swatchIcon(const QString &tag, bool on, qreal scale)
{
    // At scale 1.5 this is 21 device pixels, while the drawing below stays in 14 logical units
    // because the ratio is set on the pixmap.
    QPixmap pixmap(QSize(SwatchSize, SwatchSize) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tagColor(tag).value_or(QColor(142, 142, 147)));
    // The half-unit inset keeps the smoothed edge inside the pixmap.
    painter.drawEllipse(QRectF(0.5, 0.5, SwatchSize - 1, SwatchSize - 1));
    if (on) {
        QPen pen(Qt::white, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath check;
        check.moveTo(4.0, 7.3);
        check.lineTo(6.2, 9.5);
        check.lineTo(10.2, 4.8);
        painter.drawPath(check);
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace

const QStringList &TagRow::standardTags()
{
    // These strings are compared exactly with the item's tags, so "red" is listed as text rather
    // than lighting the Red swatch.
    static const QStringList tags{QStringLiteral("Red"),    QStringLiteral("Orange"),
                                  QStringLiteral("Yellow"), QStringLiteral("Green"),
                                  QStringLiteral("Blue"),   QStringLiteral("Purple"),
                                  QStringLiteral("Gray")};
    return tags;
}

TagRow::TagRow(QWidget *parent)
    : QWidget(parent)
    , m_others(new QLabel(this))
{
    m_others->setTextFormat(Qt::PlainText); // tag names are the file's
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const QString &tag : standardTags()) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("tag.") + tag);
        button->setAutoRaise(true);
        button->setIconSize(QSize(SwatchSize, SwatchSize));
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        // A toggle, so a screen reader says whether the tag is on; its name stays the
        // tag's while the tip says what a click does.
        button->setCheckable(true);
        button->setAccessibleName(tag);
        // Qt has already flipped the button when clicked arrives, so its state is first put back
        // from m_selected. The new list is a separate copy, which lets the callback call
        // setSelected at once.
        connect(button, &QToolButton::clicked, this, [this, tag, button] {
            // The row shows the item's tags, not the click: the owner answers with them.
            button->setChecked(m_selected.contains(tag));
            if (m_onChange)
                m_onChange(toggled(m_selected, tag));
        });
        layout->addWidget(button);
        m_swatches.append(button);
    }
    m_others->setObjectName(QStringLiteral("otherTags"));
    m_others->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_others->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_others->setFont(small);
    layout->addWidget(m_others);
    layout->addStretch(1);
    // Gives the swatches their first icons and tips and hides the empty label, so it has to follow
    // the loop that fills m_swatches.
    setSelected({});
}

QToolButton *TagRow::swatch(const QString &tag) const
{
    const int index = int(standardTags().indexOf(tag));
    return index < 0 ? nullptr : m_swatches.at(index);
}

void TagRow::setSelected(const QStringList &tags)
{
    m_selected = tags;
    // Read on each call, so the icons are drawn for the widget's pixel ratio at that time.
    const qreal scale = devicePixelRatioF();
    for (int i = 0; i < m_swatches.size(); ++i) {
        const QString &tag = standardTags().at(i);
        const bool on = tags.contains(tag);
        QToolButton *button = m_swatches.at(i);
        button->setIcon(swatchIcon(tag, on, scale));
        button->setChecked(on);
        button->setProperty("tagOn", on);
        button->setToolTip(on ? tr("Remove %1 tag").arg(tag) : tr("Add %1 tag").arg(tag));
    }
    // Other tags keep the order in which they were given, repeats included.
    QStringList others;
    for (const QString &tag : tags) {
        if (!standardTags().contains(tag))
            others.append(tag);
    }
    m_others->setText(others.join(QStringLiteral(", ")));
    m_others->setVisible(!others.isEmpty());
}

QStringList TagRow::toggled(const QStringList &selected, const QString &tag)
{
    // The remaining tags keep their order: from Red, Work, toggling Red gives Work, and toggling
    // Blue gives Red, Work, Blue.
    QStringList result = selected;
    if (selected.contains(tag))
        result.removeAll(tag);
    else
        result.append(tag);
    return result;
}

} // namespace Vorel
