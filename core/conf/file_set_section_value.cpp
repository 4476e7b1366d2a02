#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"

int TLIBCFileSetSectionValue(const char* szFile, const char* szSection, const char* szKey, const char* szValue,
                             const char* szFormat)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szSection != nullptr && szKey != nullptr && szValue != nullptr, -1);
    TLIBC_CHECK_ARG(
        !qvx::conf::HasLineBreak(szSection) && qvx::conf::IsPlainKey(szKey) && !qvx::conf::HasLineBreak(szValue), -1);
    qvx::SzHash pairs(1024);
    if (!pairs) {
        return -1;
    }
    // The rewrite keeps comment lines as they are, so their pairs are not
    // read as keys (written back, each would add a copy of its comment on
    // every call); they still count as the section's keys.
    int comments = 0;
    int n = qvx::conf::ReadSection(szFile, szSection, pairs.addr(), &comments);
    if (n < 0) {
        return -1;
    }
    if (n + comments == 0) {
        TLIBC_LOG_ERR("no section [%s] with keys in %s", szSection, szFile);
        return TLIBC_ERR_SET(TLIBC_ERR_NO_SECTION), -1;
    }
    if (TLIBCSzHashSetValue(pairs.addr(), szKey, szValue) < 0) {
        return -1;
    }
    // Only the caller's key is checked: the others stand in the file already
    // and are written back as the reader gave them.
    return TLIBIFileModifySection(szFile, szSection, nullptr, pairs.get(), 1, szFormat) == 1 ? 0 : -1;
}
