#pragma once

#include "model/FileItem.h"

#include <memory>
#include <optional>
#include <vector>

namespace Vorel {

// A tree node over one FileItem whose children are read only when a view first
// asks for them. Views hold nodes by identity, so a node stays the same object
// for as long as it is shown; a reload builds a new tree.
class FileNode final
{
public:
    using Children = std::vector<std::unique_ptr<FileNode>>;

    FileNode(FileItem item, FileNode *parent, int row);
    FileNode(const FileNode &) = delete;
    FileNode &operator=(const FileNode &) = delete;

    // Replaced in place when the item changes but keeps its row, so that an
    // open editor on the row stays open.
    FileItem item;
    // Absent until read; present and possibly empty once read.
    std::optional<Children> children;
    // Qt's item models need a way up; the node never owns its parent.
    FileNode *const parent;
    // Moves when rows come and go above it (FileTreeModel::changeRoots).
    int row;
    // The children are being read in the background.
    bool isLoadingChildren = false;
};

} // namespace Vorel
