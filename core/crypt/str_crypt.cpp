/*
 * Hands a NUL-terminated string to TENVBufCrypt after checking that the string and its terminator
 * fit in outSize.
 */
#include <cstring>

#include "core/encoding.h"

int TENVStrCrypt(const char* in, char* out, int outSize)
{
    if (in == nullptr) {
        return TENVBufCrypt(in, 0, out, &outSize);  // logs the wrong parameters
    }
    const size_t len = strlen(in);
    // Room is kept for the terminator, so an outSize of 6 takes at most 5 characters.
    if (outSize < 0 || len >= static_cast<size_t>(outSize)) {
        return -1;
    }
    int cap = outSize;
    return TENVBufCrypt(in, static_cast<int>(len), out, &cap);
}
