/*
 * Drops repeated names from a comma-separated user list in place: the items become keys of a
 * string hash, and the hash's listed keys are written back over the input, joined by commas.
 */
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "qvx/raii.h"
#include "shares/share.h"

int RemoveSameUsers(char* szUserList)
{
    if (szUserList == nullptr) {
        syslog(LOG_ERR, "%s:%d szUserList is NULL!!\n", __FILE_NAME__, __LINE__);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (szUserList[0] == '\0') {
        return 0;
    }
    qvx::SzHash seen(1024);
    qvx::SzList keys(512);
    if (!seen || !keys) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    // Empty items are skipped, so "a,,b,a" yields the keys a and b and becomes "a,b" or "b,a", in
    // the order the hash lists them.
    for (char* cursor = szUserList; char* item = TLIBCStrSepNonEmpty(&cursor, ",");) {
        if (TLIBCSzHashSetValue(seen.addr(), item, "") < 0) {
            return -1;
        }
    }
    if (TLIBCSzHashEnumKey(seen.get(), keys.addr()) < 0) {
        return -1;
    }
    // The result is never longer than the list it replaces.
    char* out = szUserList;
    for (int i = 0; i < keys.get()->nItem; i++) {
        const char* key = TLIBCSzListGet(keys.get(), i);
        const size_t n = strlen(key);
        if (i > 0) {
            *out++ = ',';
        }
        memcpy(out, key, n);
        out += n;
    }
    *out = '\0';
    // Returns 1 for a rewritten list, 0 for an empty one, and -1 on failure.
    return 1;
}
