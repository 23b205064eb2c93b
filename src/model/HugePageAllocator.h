#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>
#include <vector>

namespace Vorel {

inline constexpr size_t HugePageSize = 2 * 1024 * 1024;

// Asks for 2 MB pages for the whole 2 MB stretches of [start, start + length).
inline void adviseHugePages(void *start, size_t length)
{
    const uintptr_t begin =
        (reinterpret_cast<uintptr_t>(start) + HugePageSize - 1) & ~(HugePageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + length) & ~(HugePageSize - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

// An allocator for the large buffers of a sort: written once, soon after they are
// made, their first touch as 4 KB pages cost more than the work done in them, a
// page fault every 4 KB. A block of 2 MB or more is mapped on its own, on a 2 MB
// boundary, its whole 2 MB stretches in 2 MB pages where the system has them and
// the rest in small ones, so that it takes no more memory than it is given; it is
// unmapped when freed. Smaller blocks come from the usual allocator.
template <typename T> struct HugePageAllocator
{
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U> &) {}

    static constexpr size_t SmallPage = 4096;

    static size_t mappedLength(size_t bytes) { return (bytes + SmallPage - 1) & ~(SmallPage - 1); }

    T *allocate(size_t count)
    {
        const size_t bytes = count * sizeof(T);
        if (bytes < HugePageSize)
            return static_cast<T *>(::operator new(bytes));
        const size_t length = mappedLength(bytes);
        // Mapped with room to spare, then cut down to the aligned stretch.
        void *mapped = ::mmap(nullptr, length + HugePageSize, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t aligned = (start + HugePageSize - 1) & ~(HugePageSize - 1);
        if (aligned > start)
            ::munmap(mapped, aligned - start);
        if (const size_t tail = start + length + HugePageSize - (aligned + length); tail > 0)
            ::munmap(reinterpret_cast<void *>(aligned + length), tail);
        ::madvise(reinterpret_cast<void *>(aligned), length & ~(HugePageSize - 1), MADV_HUGEPAGE);
        return reinterpret_cast<T *>(aligned);
    }

    void deallocate(T *values, size_t count)
    {
        const size_t bytes = count * sizeof(T);
        if (bytes < HugePageSize)
            ::operator delete(values);
        else
            ::munmap(values, mappedLength(bytes));
    }

    // Values made by resizing are left as they come, not cleared: each is written
    // before it is read, and clearing them would touch every page twice.
    template <typename U> void construct(U *value) noexcept(noexcept(U()))
    {
        ::new (static_cast<void *>(value)) U;
    }
    template <typename U, typename... Args> void construct(U *value, Args &&...args)
    {
        ::new (static_cast<void *>(value)) U(std::forward<Args>(args)...);
    }

    template <typename U> bool operator==(const HugePageAllocator<U> &) const { return true; }
};

// A vector of a large sort's values.
template <typename T> using HugePageVector = std::vector<T, HugePageAllocator<T>>;

} // namespace Vorel
