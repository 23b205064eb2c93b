#pragma once

#include <QByteArray>
#include <QCollatorSortKey>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace Vorel {

struct FileItem;
struct FileSortOrder;

// A byte key for a name of printable ASCII that orders, compared byte by byte, as
// the pane's name collation does under an English or C locale: case ignored,
// numbers by value with leading zeros ignored, spaces and punctuation before
// digits before letters, in the collation's own order of the punctuation. Making
// one costs a small fraction of a collation key, which matters when thousands of
// search results are ranked as they arrive. Absent for any other name (the
// collation key is needed then) and for locales whose collation differs.
std::optional<QByteArray> plainNameSortKey(QStringView name);

// Whether plain keys follow the name collation of the current default locale.
bool plainNameKeysApply();

// The keys of many names for sorting them as the pane compares names: plain keys
// for the names that have one, collation keys (made on several threads for long
// lists) for the others.
class NameSortKeys
{
public:
    NameSortKeys(qsizetype count, const std::function<QStringView(qsizetype)> &nameAt);

    // Sorts `order`, indices of the names, stably by `firstKeys` (one per name, lower
    // first) and then by name. The plain and the other names are sorted apart, long
    // lists on several threads, and then merged, so names of the two kinds are
    // compared directly only along the merge.
    void sort(std::vector<qsizetype> &order, const std::vector<qint64> &firstKeys) const;

private:
    std::function<QStringView(qsizetype)> m_nameAt;
    std::vector<std::optional<QByteArray>> m_plain;
    std::vector<std::optional<QCollatorSortKey>> m_collation;
};

// The order of `items` by name (`order.key` is SortKey::Name) as `sortedOrder` gives
// it, made with plain keys for the names that have one, all of them in a few large
// buffers, and collation keys for the rest alone: a million names' keys then weigh
// a fifth of their collation keys, which a large folder's sort held beside its
// records at its peak. None when plain keys do not apply to the locale.
std::optional<std::vector<qsizetype>> sortedByPlainNames(const QList<FileItem> &items,
                                                         const FileSortOrder &order);

} // namespace Vorel
