/*
 * Appends the name of every section header in a file to the caller's list, in file order, and
 * returns the list's item count.
 */
#include <string>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

int TLIBCFileEnumSection(const char* szFile, TLIBSZLIST** ppList)
{
    TLIBC_CHECK_ARG(szFile != nullptr && ppList != nullptr && *ppList != nullptr, -1);
    qvx::conf::FileLines lines;
    if (!lines.Open(szFile)) {
        return -1;
    }
    std::string name;
    while (lines.Next()) {
        std::string_view line = lines.view();
        if (line[0] != '[' || !qvx::conf::IsHeader(line)) {
            continue;
        }
        // A header of 1024 bytes or more fails the whole call. Names pushed before it stay in the
        // list.
        if (line.size() >= 1024) {
            TLIBC_LOG_ERR("section header of %zu bytes in %s", line.size(), szFile);
            return -1;
        }
        line = qvx::conf::Trim(line);
        // For "[net]", rfind(']') is 4, so substr(1, 3) gives "net".
        name.assign(line.substr(1, line.rfind(']') - 1));
        if (TLIBCSzListPush(ppList, name.c_str()) < 0) {
            return -1;
        }
    }
    if (lines.Failed()) {
        return qvx::conf::ReadFailure(szFile);
    }
    // The count includes any items the list held before the call.
    return (*ppList)->nItem;
}
