#include "ZelkPlatform/Base/Memory.h"

#include <cstdio>

#include <malloc.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZELK_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELK_SANITIZED_HEAP 1
#endif

namespace zelk::Memory {

#ifdef ZELK_SANITIZED_HEAP
// A sanitizer's own allocator holds the heap, so the C library's has nothing to give back;
// and its first trim would set up arenas that were never used, which two jobs ending at once
// on two threads race over.
void giveBack() {}
#else
void giveBack() { ::malloc_trim(0); }
#endif

std::int64_t residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return 0;
    long long size = 0;
    long long resident = 0;
    const int read = std::fscanf(file, "%lld %lld", &size, &resident);
    std::fclose(file);
    if (read != 2) return 0;
    return static_cast<std::int64_t>(resident) * static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace zelk::Memory
