#pragma once

#include "viewer/ArchiveListing.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>

namespace Vorel {

// The member tree as rows for a tree view, read from the listing's nodes as the view
// asks for them: an archive of a hundred thousand members would otherwise cost as
// many item objects, made on the main thread.
class ArchiveTreeModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    static constexpr int idRole = Qt::UserRole + 1; // the member path, in both columns

    explicit ArchiveTreeModel(QObject *parent = nullptr);

    // Shows a new listing's tree (shared with the listing, never copied).
    void setTree(const QList<ArchiveNode> &roots);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;

private:
    // Each index carries the folder whose children hold its row (none for the roots).
    const QList<ArchiveNode> &childrenOf(const ArchiveNode *folder) const;
    const ArchiveNode *nodeAt(const QModelIndex &index) const;
    void mapFolders(const QList<ArchiveNode> &nodes, const ArchiveNode *parent);
    // The names from the root down to the row's node, joined with "/".
    QString memberPath(const QModelIndex &index) const;
    QIcon iconFor(const ArchiveNode &node) const;

    QList<ArchiveNode> m_roots;
    struct Place
    {
        const ArchiveNode *parent = nullptr;
        int row = 0;
    };
    QHash<const ArchiveNode *, Place> m_folderPlaces; // only folders can be parents
    mutable QHash<QString, QIcon> m_icons;            // by content type
};

} // namespace Vorel
