#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

// Asks for large pages (2 MiB) where a big buffer is to be filled from its
// start. Each first touch of a small page costs a trap into the kernel (on a
// virtual machine tens of microseconds): a list of tens of thousands of
// records pays it a thousand times on the thread that fills it, where a large
// page costs about as much as one. The hint covers the small pages the range
// lies in (the allocator's header before a big buffer shares its first page);
// only the large pages wholly inside it can be given, so a buffer under two
// large pages may get none where its mapping does not start on one. Memory
// is still used only where it is touched, a large page at a time. The system
// may decline: then nothing changes.
namespace Memory {

inline void preferLargePages(void* begin, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + bytes + page - 1) & ~(page - 1);
    if (bytes > 0)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

} // namespace Memory
