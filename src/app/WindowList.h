#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace Vorel {

// The application's open windows as the Window menu lists them: every shown top-level
// window (browsers, viewers, animations, remote browsers, Get Info), in the order they
// first appeared. Dialogs, alerts and popups are not listed.
class WindowList final : public QObject
{
    Q_OBJECT
public:
    static WindowList &shared();

    QList<QWidget *> windows() const;

Q_SIGNALS:
    // A window opened, closed or changed its title.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowList();

    QList<QPointer<QWidget>> m_order;
};

} // namespace Vorel
