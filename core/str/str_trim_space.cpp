/*
 * Strips leading and trailing spaces, tabs, CR and LF, then one pair of enclosing double quotes,
 * and writes the result to out or back into in; returns its length.
 */
#include <cstring>

#include "core/err.h"
#include "core/str.h"

static bool IsBlank(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

int TLIBCStrTrimSpace(char* in, char* out)
{
    TLIBC_CHECK_ARG(in != nullptr, -1);
    size_t inLen = strlen(in);
    // An out that starts inside the text past in is refused; when out is at or before in, memmove
    // handles any overlap.
    TLIBC_CHECK_ARG(out == nullptr || out <= in || out > in + inLen, -1);
    if (out == nullptr) {
        out = in;
    }
    const char* begin = in;
    const char* end = in + inLen;
    while (begin < end && IsBlank(static_cast<unsigned char>(*begin))) {
        ++begin;
    }
    while (end > begin && IsBlank(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    // One pair of enclosing quotes goes; blanks inside them stay.
    if (end - begin >= 2 && begin[0] == '"' && end[-1] == '"') {
        ++begin;
        --end;
    }
    size_t len = static_cast<size_t>(end - begin);
    memmove(out, begin, len);
    out[len] = '\0';
    return static_cast<int>(len);
}
