#include <cstring>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

// Writes an optional "[name]" header and then each pair of the hash through the Writer, one
// formatted line per pair, after checking the format.
int TLIBIHash2File(qvx::conf::Writer& out, const char* szSection, const TLIBSZHASH* pPairs, const char* szFormat)
{
    if (!TLIBIFileCheckFormat(szFormat)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // A null format passes the check and is replaced by kDefaultFormat.
    const char* format = szFormat != nullptr ? szFormat : qvx::conf::kDefaultFormat;
    if (szSection != nullptr) {
        out.Put('[');
        out.Write(szSection, strlen(szSection));
        out.Write("]\n", 2);
    }
    int rc = qvx::conf::ForEachPair(pPairs, [&out, format](const char* key, const char* value) {
        return qvx::conf::WritePair(out, format, key, value) < 0 ? 1 : 0;
    });
    if (rc != 0) {
        TLIBC_LOG_ERR("writing the pairs of [%s] failed", szSection != nullptr ? szSection : "");
        // A positive rc comes from the lambda's failed write. Any other non-zero rc leaves the
        // error code that ForEachPair set.
        if (rc > 0) {
            TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        }
        return -1;
    }
    return 0;
}
