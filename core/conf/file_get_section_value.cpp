#include <cstdio>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"

int TLIBCFileGetSectionValue(const char* szFile, const char* szSection, const char* szKey, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szSection != nullptr && szKey != nullptr && szBuf != nullptr, -1);
    TLIBC_CHECK_ARG(cbBuf > 0, -1);
    qvx::SzHash hash(512);
    if (!hash) {
        return -1;
    }
    int n = TLIBCFileGetSection(szFile, szSection, hash.addr());
    if (n < 0) {
        return -1;
    }
    if (n == 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_NO_SECTION), -1;
    }
    const char* value = TLIBCSzHashGetValue(hash.get(), szKey);
    // An empty value reads as absent, as everywhere in these files.
    if (value == nullptr || *value == '\0') {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), -1;
    }
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", value);
    return 0;
}
