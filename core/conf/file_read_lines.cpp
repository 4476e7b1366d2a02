#include <algorithm>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

int TLIBCFileReadLines(const char* szFile, TLIBSZLIST** ppList)
{
    TLIBC_CHECK_ARG(szFile != nullptr && ppList != nullptr && *ppList != nullptr, -1);
    qvx::conf::FileLines lines;
    if (!lines.Open(szFile)) {
        return -1;
    }
    // Each line in pieces of at most 1023 bytes; a piece is pushed as a C
    // string, so it ends at a NUL it holds.
    char piece[1024];
    while (lines.Next()) {
        std::string_view line = lines.view();
        while (!line.empty()) {
            size_t n = std::min(line.size(), sizeof(piece) - 1);
            memcpy(piece, line.data(), n);
            piece[n] = '\0';
            line.remove_prefix(n);
            if (TLIBCSzListPush(ppList, piece) < 0) {
                return -1;
            }
        }
    }
    if (lines.Failed()) {
        TLIBC_LOG_ERR("reading %s failed", szFile);
        return -1;
    }
    return 0;
}
