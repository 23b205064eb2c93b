#include "remote/RemoteEntry.h"

namespace Vorel {

size_t qHash(const RemoteEntry &entry, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, entry.name);
    seed = combine(seed, entry.path);
    seed = combine(seed, entry.isFolder);
    seed = combine(seed, entry.isLink);
    seed = combine(seed, entry.size);
    // A marker first, so an absent date never hashes like some present one.
    seed = combine(seed, entry.modified.has_value());
    if (entry.modified)
        seed = combine(seed, entry.modified->toMSecsSinceEpoch());
    return seed;
}

} // namespace Vorel
