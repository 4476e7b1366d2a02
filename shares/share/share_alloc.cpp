/*
 * Copies a share template and its six strings into one zeroed heap block, so that a single free
 * releases the whole record. TENVShareAlloc checks the template's arguments and values, then sizes
 * the block and packs each non-empty string at its tail. The record's string fields point into
 * that same block, and TENVShareFree releases it.
 */
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "qvx/line_value.h"
#include "share_internal.h"

TENV_SHARE* TENVShareAlloc(const TENV_SHARE* pTemplate)
{
    TLIBC_CHECK_ARG(nullptr != pTemplate && nullptr != pTemplate->szName && nullptr != pTemplate->szPath, nullptr);
    TLIBC_CHECK_ARG(0 <= pTemplate->fType && 0 <= pTemplate->browseable && 0 <= pTemplate->ftpFlags, nullptr);
    // The order here fixes the index of each string in out[], which is assigned to the fields
    // below in the same order.
    const char* strs[6] = {pTemplate->szName,     pTemplate->szComment, pTemplate->szPath,
                           pTemplate->szDenyList, pTemplate->szRWList,  pTemplate->szROList};
    // A line break inside a value would start keys or sections of its own
    // when the record is written back into smb.conf.
    for (const char* s : strs) {
        if (s != nullptr && qvx::HasLineEnd(s)) {
            TLIBC_LOG_ERR("line break in a share value [%s]", pTemplate->szName);
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            return nullptr;
        }
    }
    if (BlTLIBIsShareName(pTemplate->szName) != 1) {
        TLIBC_ERR_SET(TENV_ERR_SHARE_NAME);
        return nullptr;
    }
    if (pTemplate->szPath[0] != '/') {
        TLIBC_ERR_SET(TENV_ERR_SHARE_PATH);
        return nullptr;
    }
    // Only non-empty strings take space; for example, name "Data" (5 bytes) and path "/d" (3
    // bytes) with every other field empty give sizeof(TENV_SHARE) + 8.
    size_t size = sizeof(TENV_SHARE);
    for (const char* s : strs) {
        if (s != nullptr && s[0] != '\0') {
            size += strlen(s) + 1;
        }
    }
    auto* share = static_cast<TENV_SHARE*>(calloc(1, size));
    if (share == nullptr) {
        TLIBC_LOG_ERR("errno=%d/%m, malloc failed.", errno);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    char* base = reinterpret_cast<char*>(share);
    // The path always passes the '/' check, so at least one string is packed; the first one packed
    // ends at the block's end, so last is its terminating '\0'. Every null or empty field then
    // points at that shared empty string.
    char* last = base + size - 1;
    char* at = base + size;
    char* out[6];
    // Strings are copied backwards from the end of the block in strs order, so name takes the
    // highest addresses and the read list the lowest.
    for (int i = 0; i < 6; i++) {
        if (strs[i] == nullptr || strs[i][0] == '\0') {
            out[i] = last;
            continue;
        }
        const size_t n = strlen(strs[i]) + 1;
        at -= n;
        memcpy(at, strs[i], n);
        out[i] = at;
    }
    share->szName = out[0];
    share->szComment = out[1];
    share->szPath = out[2];
    share->szDenyList = out[3];
    share->szRWList = out[4];
    share->szROList = out[5];
    share->fType = pTemplate->fType;
    share->browseable = pTemplate->browseable;
    share->ftpFlags = pTemplate->ftpFlags;
    share->flags = pTemplate->flags;
    // Both sizes hold the whole block: the struct plus every packed string.
    share->cbAlloc = static_cast<int>(size);
    share->cbSize = static_cast<int>(size);
    share->lenEncKey = pTemplate->lenEncKey;
    return share;
}

// One free releases the record and its strings, because they share a single allocation.
void TENVShareFree(TENV_SHARE* pShare) { free(pShare); }
