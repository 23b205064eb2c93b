#pragma once

#include "model/FileItem.h"
#include "model/RowChanges.h"
#include "model/SortOrder.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

namespace Vorel {

class FolderArrangement;
class FolderModel;

// The sub-folders a pane's view shows beside its folder (the column view's columns,
// the list's expanded folders), each shown through the arrangement of that folder in
// the pane's order, unfiltered: a folder another pane or column shows already in that
// order is neither listed nor sorted again. A column's folder stays attached while it
// is on the way to the deepest folder asked for; the others are let go once their rows
// went out. A followed folder (one open in the list) stays attached, watched, until it
// is let go. While a folder is held after its rows went out, the watch's changes follow
// them: as runs of rows from the rows handed over, or the rows whole when the view
// cannot take the runs or shows other rows.
class SubfolderModels final
{
public:
    // `rowsArrived` gets each folder's items in the order asked for; `isListed`
    // false when the folder could not be read (its rows are then none).
    using RowsArrived =
        std::function<void(const QUrl &folder, const QList<FileItem> &children, bool isListed)>;
    // `rowsChanged` gets the rows handed over last for `folder` changed by `changes`
    // into `children`; false when the view could not take them, which then get the rows
    // whole through `rowsArrived`.
    using RowsChanged = std::function<bool(
        const QUrl &folder, const QList<FileItem> &children, const RowChanges &changes)>;

    // Rows arrive only while this lives.
    SubfolderModels(RowsArrived rowsArrived, RowsChanged rowsChanged);
    ~SubfolderModels();
    SubfolderModels(const SubfolderModels &) = delete;
    SubfolderModels &operator=(const SubfolderModels &) = delete;

    // Reads `folder` in `order`, or takes the listing its model holds, and hands its
    // rows over once the caller is done, never before. `isFollowed`: its rows come
    // again at each change until letGo.
    void show(const QUrl &folder,
              bool showHidden,
              const FileSortOrder &order,
              const FolderSizes &sizes,
              bool isFollowed = false);
    // Stops following `folder`: its view closed it, or it went.
    void letGo(const QUrl &folder);
    // Lets go of every folder: the pane moved elsewhere.
    void clear();
    // The model a sub-folder is read through, while it is held.
    FolderModel *modelOf(const QUrl &folder) const;
    // The arrangement whose rows a sub-folder shows, while it is held.
    FolderArrangement *arrangementOf(const QUrl &folder) const;

private:
    class Subfolder;
    void letGoOffPath(const QUrl &folder);
    void dropLetGo();

    RowsArrived m_rowsArrived;
    RowsChanged m_rowsChanged;
    std::vector<std::unique_ptr<Subfolder>> m_folders;
    // The context of the deferred drop of folders let go while their rows were
    // being handed over.
    std::unique_ptr<QObject> m_guard;
};

} // namespace Vorel
