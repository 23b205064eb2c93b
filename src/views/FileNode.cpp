/*
 * Moves the given item into a new node whose children start unread.
 */
#include "views/FileNode.h"

namespace Vorel {

FileNode::FileNode(FileItem item, FileNode *parent, int row)
    : item(std::move(item))
    , parent(parent)
    , row(row)
{
}

} // namespace Vorel
