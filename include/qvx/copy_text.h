// Texts copied into the fixed fields of the library's records.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace qvx {

// src cut to the field, always terminated.
template <size_t N>
inline void CopyText(char (&dst)[N], const char* src)
{
    strncpy(dst, src, N - 1);
    dst[N - 1] = '\0';
}

// The same for a text that is a view: an empty one may point at nothing.
template <size_t N>
inline void CopyText(char (&dst)[N], std::string_view src)
{
    const size_t n = src.size() < N - 1 ? src.size() : N - 1;
    if (n > 0) {
        memcpy(dst, src.data(), n);
    }
    dst[n] = '\0';
}

}  // namespace qvx
