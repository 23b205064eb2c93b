/*
 * Lists the places as rows that carry their URL in Qt::UserRole. Clicks and the context menu hand
 * that URL to the delegate, while syncSelection goes the other way and finds the row for a folder.
 * Rows are filled once, in the constructor.
 */
#include "app/PlacesSidebar.h"

#include "app/Places.h"

#include <QListWidget>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace Vorel {

PlacesSidebar::PlacesSidebar(SidebarDelegate &delegate)
    : m_delegate(delegate)
    , m_list(new QListWidget)
{
    m_list->setObjectName(u"sidebar"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(16, 16));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    for (const Place &place : goMenuPlaces()) {
        auto *row = new QListWidgetItem(iconImage(place.icon), place.title, m_list);
        row->setData(Qt::UserRole, place.url);
        row->setToolTip(place.url.toLocalFile());
    }
    // itemClicked fires only for the mouse, so syncSelection can change the current row without
    // opening a folder again.
    QObject::connect(m_list, &QListWidget::itemClicked, m_list, [this](QListWidgetItem *row) {
        m_delegate.openSidebarLocation(row->data(Qt::UserRole).toUrl());
    });
    QObject::connect(m_list, &QListWidget::customContextMenuRequested, m_list,
                     [this](const QPoint &at) {
                         QListWidgetItem *row = m_list->itemAt(at);
                         if (!row)
                             return;
                         // Copied out of the row because the menu runs its own event loop, during
                         // which the row could go.
                         const QUrl url = row->data(Qt::UserRole).toUrl();
                         QMenu menu;
                         menu.addAction(QObject::tr("Open in New Tab"), m_list,
                                        [this, url] { m_delegate.openLocationInNewTab(url); });
                         menu.exec(m_list->viewport()->mapToGlobal(at));
                     });
}

// The list belongs to the window's split view once installed, which deletes it.
PlacesSidebar::~PlacesSidebar() = default;

QWidget *PlacesSidebar::widget() { return m_list; }

void PlacesSidebar::syncSelection(const QUrl &folder)
{
    // Null once the list has been deleted.
    if (!m_list)
        return;
    // Both sides lose a trailing slash, so "/home/x/" matches "/home/x"; the root stays "/".
    const QString path = folder.adjusted(QUrl::StripTrailingSlash).toLocalFile();
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        if (item->data(Qt::UserRole).toUrl().adjusted(QUrl::StripTrailingSlash).toLocalFile()
            == path) {
            m_list->setCurrentItem(item);
            return;
        }
    }
    // Clearing the selection leaves the current item set, hence the second call.
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
}

} // namespace Vorel
