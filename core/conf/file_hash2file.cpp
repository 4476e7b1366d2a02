#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

int TLIBIHash2File(FILE* fp, const char* szSection, const TLIBSZHASH* pPairs, const char* szFormat)
{
    if (fp == nullptr || !TLIBIFileCheckFormat(szFormat)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    const char* format = szFormat != nullptr ? szFormat : qvx::conf::kDefaultFormat;
    if (szSection != nullptr && fprintf(fp, "[%s]\n", szSection) < 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    int rc = qvx::conf::ForEachPair(pPairs, [fp, format](const char* key, const char* value) {
        return qvx::conf::WritePair(fp, format, key, value) < 0 ? 1 : 0;
    });
    if (rc != 0) {
        TLIBC_LOG_ERR("writing the pairs of [%s] failed", szSection != nullptr ? szSection : "");
        if (rc > 0) {
            TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        }
        return -1;
    }
    return 0;
}
