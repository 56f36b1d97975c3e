#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Memory {

// How the process allocates, set once at the start of main(), before its
// threads are made.
//
// Blocks of 512 KiB and more (query answers, listings, lists of records) are
// mapped on their own and go back to the system when freed. glibc would
// otherwise raise that bound each time such a block is freed, up to 32 MiB;
// the next ones then come from the heaps and, once freed, stay resident in
// their gaps: a thousand files made and deleted ten times over left 3 to
// 6 MiB more resident with the library as it was, and the first gather of a
// large home about 10 MiB beyond what the library holds. With the bound fixed
// each thread may keep a heap of its own (as glibc gives them): fewer heaps
// made the crawl's threads wait for each other in the allocator.
inline void configureAllocator()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
}

} // namespace Memory
