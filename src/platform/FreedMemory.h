#pragma once

#include <malloc.h>

namespace Vorel {

// Gives the pages of freed blocks back to the system. The allocator keeps what a
// thread frees for that thread's next blocks; after a large listing or sort, the
// many small blocks of its keys and names would otherwise stay in the process
// while the next large list is made.
inline void returnFreedMemory() { ::malloc_trim(0); }

} // namespace Vorel
