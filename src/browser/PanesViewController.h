#pragma once

#include "browser/PaneViewController.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QSplitter;

namespace Vorel {

class TransferBarView;

// The centre column of a browser window: one or two panes side by side, and under
// them the transfer bar. The window gives it the first pane and a factory for the
// second.
class PanesViewController final : public QWidget
{
    Q_OBJECT
public:
    using PaneFactory = std::function<PaneViewController *(const QUrl &folder)>;

    PanesViewController(PaneViewController *primary,
                        PaneFactory makePane,
                        QWidget *parent = nullptr);

    PaneViewController *primary() const { return m_primary; }
    PaneViewController *secondary() const { return m_secondary; }
    // [primary], or [primary, secondary].
    QList<PaneViewController *> allPanes() const;

    // On: a second pane at `folder` (else at the first pane's folder) with the divider
    // in the middle; nothing when there is one already. Off: the second pane goes.
    void setDualPane(bool on, const std::optional<QUrl> &folder = std::nullopt);
    void equalizePanes();

    QSplitter *splitter() const { return m_splitter; }
    TransferBarView *transferBar() const { return m_transferBar; }

Q_SIGNALS:
    // The second pane is about to be deleted: whoever holds it lets go now.
    void secondaryPaneRemoved(Vorel::PaneViewController *pane);

private:
    PaneViewController *m_primary;
    QPointer<PaneViewController> m_secondary;
    QSplitter *m_splitter;
    TransferBarView *m_transferBar;
    PaneFactory m_makePane;
};

} // namespace Vorel
