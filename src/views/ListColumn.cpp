/*
 * Holds the fixed table describing the list view's columns and looks entries up by column or by
 * sort key. The table is built on first use and lives until the program ends, so references into
 * it stay valid.
 */
#include "views/ListColumn.h"

namespace Vorel {

const std::array<ListColumnInfo, listColumnCount> &listColumns()
{
    static const std::array<ListColumnInfo, listColumnCount> columns{{
        {ListColumn::Name, u"name", "Name", 280, 120, true, SortKey::Name, true, false},
        {ListColumn::Location, u"location", "Where", 200, 140, false, std::nullopt, true, false},
        {ListColumn::Modified, u"modified", "Date Modified", 150, 50, true, SortKey::Modified,
         false, false},
        {ListColumn::Created, u"created", "Date Created", 150, 50, false, SortKey::Created, false,
         false},
        {ListColumn::Added, u"added", "Date Added", 150, 50, false, SortKey::Added, false, false},
        {ListColumn::Size, u"size", "Size", 100, 96, true, SortKey::Size, false, true},
        {ListColumn::Kind, u"kind", "Kind", 120, 50, true, SortKey::Kind, false, false},
    }};
    return columns;
}

// Uses the column's value as an index, so the table's order has to match the enum's: Size, the
// sixth entry, must have the value 5.
const ListColumnInfo &listColumnInfo(ListColumn column) { return listColumns()[size_t(column)]; }

ListColumn listColumnForSortKey(SortKey key)
{
    for (const ListColumnInfo &info : listColumns()) {
        // Location has no sort key and so never matches; a key without a column falls back to
        // Name.
        if (info.sortKey == key)
            return info.column;
    }
    return ListColumn::Name;
}

} // namespace Vorel
