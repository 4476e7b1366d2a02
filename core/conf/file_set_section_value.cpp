#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

int TLIBCFileSetSectionValue(const char* szFile, const char* szSection, const char* szKey, const char* szValue,
                             const char* szFormat)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szSection != nullptr && szKey != nullptr && szValue != nullptr, -1);
    TLIBC_CHECK_ARG(!qvx::conf::HasLineBreak(szSection) && !qvx::conf::HasLineBreak(szKey) &&
                        !qvx::conf::HasLineBreak(szValue),
                    -1);
    qvx::conf::HashHolder pairs(1024);
    if (pairs.p == nullptr) {
        return -1;
    }
    int n = TLIBCFileGetSection(szFile, szSection, &pairs.p);
    if (n < 0) {
        return -1;
    }
    if (n == 0) {
        TLIBC_LOG_ERR("no section [%s] with keys in %s", szSection, szFile);
        return TLIBC_ERR_SET(TLIBC_ERR_NO_SECTION), -1;
    }
    // The reader gives a comment line holding '=' as a key "#..."; the rewrite
    // keeps the comment lines themselves, so writing these back would add a
    // copy of every such comment on every call.
    qvx::conf::ListHolder keys(512);
    if (keys.p == nullptr || (n = TLIBCSzHashEnumKey(pairs.p, &keys.p)) < 0) {
        return -1;
    }
    for (int i = 0; i < n; i++) {
        const char* key = TLIBCSzListGet(keys.p, i);
        if (qvx::conf::IsComment(key)) {
            TLIBCSzHashRemoveKey(pairs.p, key);
        }
    }
    if (TLIBCSzHashSetValue(&pairs.p, szKey, szValue) < 0) {
        return -1;
    }
    return TLIBCFileSetSection(szFile, szSection, nullptr, pairs.p, szFormat) == 1 ? 0 : -1;
}
