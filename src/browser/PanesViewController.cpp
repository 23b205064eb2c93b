/*
 * Lays out one or two panes in a splitter above the transfer bar. The first pane is handed in and
 * stays; the second comes from the factory when dual mode goes on, and is detached and deleted
 * when it goes off. Whether there is a second pane is read from its guarded pointer alone, so no
 * separate flag can disagree.
 */
#include "browser/PanesViewController.h"

#include "browser/PaneViewController.h"
#include "browser/TransferBarView.h"

#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace Vorel {

PanesViewController::PanesViewController(PaneViewController *primary,
                                         PaneFactory makePane,
                                         QWidget *parent)
    : QWidget(parent)
    , m_primary(primary)
    , m_splitter(new QSplitter(Qt::Horizontal, this))
    , m_transferBar(new TransferBarView(this))
    , m_makePane(std::move(makePane))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(m_transferBar);
    m_splitter->addWidget(m_primary);
}

QList<PaneViewController *> PanesViewController::allPanes() const
{
    if (m_secondary)
        return {m_primary, m_secondary.data()};
    return {m_primary};
}

void PanesViewController::setDualPane(bool on, const std::optional<QUrl> &folder)
{
    if (on == !m_secondary.isNull())
        return;
    if (on) {
        m_secondary = m_makePane(folder ? *folder : m_primary->location());
        m_splitter->addWidget(m_secondary);
        // The splitter knows its width only once laid out.
        QTimer::singleShot(0, m_splitter, [this] { equalizePanes(); });
        equalizePanes();
        return;
    }
    PaneViewController *pane = m_secondary;
    // Cleared before the signal, so that a receiver asking allPanes() already gets the first pane
    // alone.
    m_secondary.clear();
    Q_EMIT secondaryPaneRemoved(pane);
    pane->hide();
    pane->setParent(nullptr);
    pane->deleteLater();
}

void PanesViewController::equalizePanes()
{
    if (m_splitter->count() < 2)
        return;
    const int width = std::max(m_splitter->width(), 2);
    // The second pane takes an odd pixel: 801 becomes 400 and 401. A width of 0 counts as 2, so
    // each pane still gets 1.
    m_splitter->setSizes({width / 2, width - width / 2});
}

} // namespace Vorel
