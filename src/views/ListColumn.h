#pragma once

#include "model/SortOrder.h"

#include <QString>
#include <array>
#include <optional>

namespace Vorel {

// The list view's columns; a column's model index is its enum value, so the
// header's saved order and visibility always refer to the same kinds.
enum class ListColumn
{
    Name,
    Location,
    Modified,
    Created,
    Added,
    Size,
    Kind
};

struct ListColumnInfo
{
    ListColumn column;
    const char16_t *identifier;
    const char *title; // translated in the list view's context
    int width;
    int minimumWidth;
    bool isShownAtFirst;
    std::optional<SortKey> sortKey; // the location column cannot be sorted by
    bool sortsAscendingFirst;
    bool isRightAligned;
};

inline constexpr int listColumnCount = 7;

const std::array<ListColumnInfo, listColumnCount> &listColumns();
const ListColumnInfo &listColumnInfo(ListColumn column);
// The column that sorts by `key`.
ListColumn listColumnForSortKey(SortKey key);

} // namespace Vorel
