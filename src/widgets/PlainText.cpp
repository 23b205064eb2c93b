#include "widgets/PlainText.h"

#include <QChildEvent>
#include <QLabel>
#include <QMessageBox>

namespace Vorel {

namespace {

// Watches a message box for labels added after the first call: setInformativeText and
// setDetailedText make theirs on first use.
class PlainTextLabels final : public QObject
{
public:
    explicit PlainTextLabels(QMessageBox &box)
        : QObject(&box)
    {
        setObjectName(QStringLiteral("vorelPlainTextLabels"));
        box.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // ChildAdded comes before a label made with the box as parent is fully built;
        // ChildPolished, before the box is first shown, catches that one.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            if (auto *label = qobject_cast<QLabel *>(static_cast<QChildEvent *>(event)->child()))
                makePlain(*label);
        }
        return QObject::eventFilter(watched, event);
    }

    static void makePlain(QLabel &label)
    {
        label.setTextFormat(Qt::PlainText);
        label.setOpenExternalLinks(false);
    }
};

} // namespace

void usePlainText(QMessageBox &box)
{
    box.setTextFormat(Qt::PlainText);
    for (QLabel *label : box.findChildren<QLabel *>())
        PlainTextLabels::makePlain(*label);
    if (!box.findChild<QObject *>(QStringLiteral("vorelPlainTextLabels"),
                                  Qt::FindDirectChildrenOnly))
        new PlainTextLabels(box);
}

} // namespace Vorel
