#include "ZelkPlatform/Base/Memory.h"

#include <cstdio>

#include <malloc.h>
#include <unistd.h>

namespace zelk::Memory {

void giveBack() { ::malloc_trim(0); }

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
