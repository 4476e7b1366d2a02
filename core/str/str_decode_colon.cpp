/*
 * Decodes a form in which ';' escapes: ';,' becomes ':', ';;' becomes ';', and other bytes copy as
 * they are; returns the decoded length, so "a;,b" gives "a:b" and 3.
 */
#include <cstring>

#include "core/err.h"
#include "core/str.h"

int TLIBCStrDecodeColon(const char* src, char* out, unsigned outSize)
{
    TLIBC_CHECK_ARG(src != nullptr && out != nullptr && out != src, -1);
    size_t len = strlen(src);
    // The decoded text is never longer than the source, so strlen plus 1 bytes always suffice.
    if (outSize <= len) {
        TLIBC_LOG_ERR("buffer of %u bytes is too small for %zu", outSize, len + 1);
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return -1;
    }
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        if (src[i] != ';') {
            out[o++] = src[i];
            continue;
        }
        // ";," stands for ":" and ";;" for ";"; anything else ends the text.
        if (src[i + 1] == ',') {
            out[o++] = ':';
        } else if (src[i + 1] == ';') {
            out[o++] = ';';
        } else {
            break;
        }
        ++i;
    }
    out[o] = '\0';
    return static_cast<int>(o);
}
