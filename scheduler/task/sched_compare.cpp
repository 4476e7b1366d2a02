// Compares of the number and enum rows; both take pointers to 32-bit fields.
#include <cstdint>

#include "scheduler/task.h"

template <class T>
static int Compare(const void* a, const void* b)
{
    const T x = *static_cast<const T*>(a);
    const T y = *static_cast<const T*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int SCHEDILongCompare(const void* a, const void* b) { return Compare<int32_t>(a, b); }

int SCHEDIULongCompare(const void* a, const void* b) { return Compare<uint32_t>(a, b); }
