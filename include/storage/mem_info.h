// The kernel's memory counts, as the flash-cache layer sizes its cache by.
#pragma once

#include <cstdint>

// Counts in kB.
struct SYSTEM_MEM_INFO {
    uint32_t memTotal;
    uint32_t memFree;
    uint32_t buffers;
    uint32_t cached;
};

// The first four lines of "/proc/meminfo" (MemTotal, MemFree, Buffers,
// Cached in that order; a line that does not match leaves its count); 0 or -1.
int TENVSystemMemInfoGet(SYSTEM_MEM_INFO* pInfo);
