#pragma once

#include <cstdlib> // defines __GLIBC__ on glibc systems

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Memory {

// How the process allocates, set once at the start of main(), before its
// threads are made.
//
// A block of 512 KiB or more (query answers, listings, lists of records) that
// finds no free room in a heap is mapped on its own, and goes back to the
// system when freed. glibc would otherwise raise that bound each time such a
// block is freed, up to 32 MiB; the next ones then come from the heaps and,
// once freed, stay resident in their gaps: a thousand files made and deleted
// ten times over left 3 to 6 MiB more resident with the library as it was.
// Setting the bound also keeps the heaps' trimming at glibc's first setting.
// Each thread keeps the heap glibc gives it: with the bound fixed, fewer heaps
// saved little memory and slowed the first gather.
inline void configureAllocator()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
}

} // namespace Memory
