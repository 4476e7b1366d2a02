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

// src into a field of cb bytes when it fits with its NUL: true. Otherwise
// the field is left empty and false. For a value read from a tool or a file
// that names something (a device, a UUID, a volume): one that does not fit
// is a failed read, never a shortened one, since the cut text may name
// something else.
inline bool CopyWhole(char* dst, size_t cb, std::string_view src)
{
    if (cb == 0) {
        return false;
    }
    if (src.size() >= cb) {
        dst[0] = '\0';
        return false;
    }
    memcpy(dst, src.data(), src.size());
    dst[src.size()] = '\0';
    return true;
}

}  // namespace qvx
