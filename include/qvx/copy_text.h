// Texts copied into the fixed fields of the library's records.
#pragma once

#include <cstddef>
#include <cstring>

namespace qvx {

// src cut to the field, always terminated.
template <size_t N>
inline void CopyText(char (&dst)[N], const char* src)
{
    strncpy(dst, src, N - 1);
    dst[N - 1] = '\0';
}

}  // namespace qvx
