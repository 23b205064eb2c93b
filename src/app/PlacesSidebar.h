#pragma once

#include "browser/SidebarColumn.h"

#include <QPointer>

class QListWidget;

namespace Vorel {

// The least a sidebar does: the places of the Go menu as rows; a click opens the place
// in the active pane. Favourites, volumes, servers and smart views come later.
class PlacesSidebar final : public SidebarColumn
{
public:
    explicit PlacesSidebar(SidebarDelegate &delegate);
    ~PlacesSidebar() override;

    QWidget *widget() override;
    void syncSelection(const QUrl &folder) override;

private:
    SidebarDelegate &m_delegate;
    QPointer<QListWidget> m_list;
};

} // namespace Vorel
