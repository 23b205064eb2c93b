#pragma once

#include "app/SidebarItems.h"
#include "operations/TransferPlan.h"

#include <QAbstractItemModel>
#include <QList>
#include <QUrl>
#include <functional>
#include <optional>

class QMimeData;

namespace Vorel {

class Settings;

// What a drag over the sidebar is known to carry. The file-system facts are read in
// the background while the drag goes on; until they arrive they count as unknown.
struct SidebarDropContext
{
    Qt::KeyboardModifiers modifiers;
    // Whether the first dragged item and the target row's folder share a device.
    std::optional<bool> sameVolume;
    // The dragged URLs known to be folders (links followed).
    QList<QUrl> folders;
};

// The sidebar's tree as a two-level model: section headers at the top level, their rows
// below. Headers cannot be selected. Favourites and locations can be dragged out;
// drops reorder and add favourites, and copy or move files into a row's folder.
class SidebarModel final : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role
    {
        KindRole = Qt::UserRole + 1, // SidebarItem::Kind as int
        UrlRole,
        EjectableRole,
        TagColorRole,
    };

    // The private drag type of a favourite row: its index in the favourites list.
    static constexpr QLatin1StringView favoriteIndexType{"application/x-vorel-favorite-index"};

    using TransferSink = std::function<void(const QList<QUrl> &, const QUrl &, TransferKind)>;

    SidebarModel(Settings &settings, TransferSink transfer, QObject *parent = nullptr);

    void setSections(QList<SidebarItemPtr> sections);
    const QList<SidebarItemPtr> &sections() const { return m_sections; }
    SidebarItem *itemAt(const QModelIndex &index) const;
    QModelIndex indexOf(const SidebarItem *item) const;
    // The first row, in section order, whose folder is `folder`; invalid when none.
    QModelIndex indexForFolder(const QUrl &folder) const;

    // The answer to a drop at `row` of `parent` (-1: onto `parent` itself).
    Qt::DropAction validateDrop(const QMimeData *data,
                                int row,
                                const QModelIndex &parent,
                                const SidebarDropContext &context) const;
    // Carries the drop out; false when it is refused.
    bool acceptDrop(const QMimeData *data,
                    int row,
                    const QModelIndex &parent,
                    const SidebarDropContext &context);

    // The favourite index a drag carries, when it reads as a decimal integer.
    static std::optional<qint64> draggedFavoriteIndex(const QMimeData *data);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // None: the column's header is hidden, yet a reader would hear the model's
    // default, the number "1".
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

private:
    Settings &m_settings;
    TransferSink m_transfer;
    QList<SidebarItemPtr> m_sections;
};

} // namespace Vorel
