#include <cstring>

#include "core/proc.h"

int TLIBCProcShellEscape(const char* in, char* out, int outSize)
{
    if (in == nullptr || out == nullptr || outSize <= 0) {
        return -1;
    }
    int used = 0;
    for (const char* p = in; *p != '\0'; ++p) {
        // A backslash before a newline is a line continuation that the shell
        // drops; inside single quotes the newline stays.
        const char* unit = *p == '\n' ? "'\n'" : nullptr;
        char pair[2] = {'\\', *p};
        int len = unit != nullptr ? 3 : 2;
        if (used + len + 1 > outSize) {
            out[used] = '\0';
            return -1;
        }
        memcpy(out + used, unit != nullptr ? unit : pair, len);
        used += len;
    }
    out[used] = '\0';
    return 0;
}
