#include <cstdio>
#include <string>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

int TLIBCFileGetSectionValue(const char* szFile, const char* szSection, const char* szKey, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szSection != nullptr && szKey != nullptr && szBuf != nullptr, -1);
    TLIBC_CHECK_ARG(cbBuf > 0, -1);
    qvx::conf::FileLines lines;
    if (!lines.Open(szFile)) {
        return -1;
    }
    // The section's body read as TLIBCFileGetSection reads it into a hash,
    // without the hash: only the first section of the name, later lines of a
    // key winning, and only the value of the key copied.
    const qvx::conf::KeyMatcher match(szKey);
    bool inside = false;
    bool anyPair = false;
    bool found = false;
    std::string value;
    while (lines.Next()) {
        std::string_view line = lines.view();
        if (!inside) {
            inside = line[0] == '[' && qvx::conf::HeaderNames(line, szSection);
            continue;
        }
        if (line[0] == '[') {
            break;
        }
        std::string_view v;
        if (match.IsPairLine(line, &v)) {
            value.assign(v);
            found = anyPair = true;
        } else if (!anyPair) {
            std::string_view k;
            anyPair = qvx::conf::SplitPairLine(line, &k, &v);
        }
    }
    if (lines.Failed()) {
        return qvx::conf::ReadFailure(szFile);
    }
    if (!anyPair) {
        return TLIBC_ERR_SET(TLIBC_ERR_NO_SECTION), -1;
    }
    // An empty value reads as absent, as everywhere in these files.
    if (!found || value.empty()) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), -1;
    }
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", value.c_str());
    return 0;
}
