/*
 * Builds a user record as one heap block: the struct followed by its strings packed in order, so
 * one free releases it all and a record can be rebuilt in place over its old block.
 */
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "core/str.h"
#include "shares/user.h"

namespace {

// True when s points into the block's first cbAlloc bytes.
bool Inside(const char* s, const TENV_USER* block)
{
    const auto* start = reinterpret_cast<const char*>(block);
    return s != nullptr && s >= start && s < start + block->cbAlloc;
}

}  // namespace

int TENVUserAlloc(TENV_USER** ppUser, const char* szName, const char* szPasswd, unsigned uid, unsigned gid,
                  const char* szGecos, const char* szHomeDir, const char* szShell, int expireDay,
                  int bPasswdChangeLocked, const char* szMisc)
{
    TLIBC_CHECK_ARG(((void*)0) != ppUser, -1);
    if (szName == nullptr || szName[0] == '\0') {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    const char* strs[6] = {szName, szPasswd, szGecos, szHomeDir, szShell, szMisc};
    TENV_USER* old = *ppUser;
    // The size is the struct plus each given string with its NUL: name "bob" and shell "/bin/sh"
    // alone add 4 + 8 bytes.
    size_t size = sizeof(TENV_USER);
    for (const char* s : strs) {
        // The block may move: a string of the old record would be lost.
        if (old != nullptr && Inside(s, old)) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            return -1;
        }
        if (s != nullptr) {
            size += strlen(s) + 1;
        }
    }
    void* block = old;
    size_t cbAlloc = old != nullptr ? old->cbAlloc : 0;
    if (TLIBCCheckAndRealloc(&block, &cbAlloc, size) != 0) {
        TLIBC_LOG_ERR("TLIBCCheckAndRealloc failed. tenverr=0x%04X", TLIBCErrGet());
        *ppUser = nullptr;  // the old block was freed with the failed growth
        return -1;
    }
    auto* u = static_cast<TENV_USER*>(block);
    char* base = static_cast<char*>(block);
    // The block's final byte is the last copied string's NUL, and szName is always copied, so a
    // null string pointed here reads as empty.
    char* last = base + size - 1;
    char* at = base + sizeof(TENV_USER);
    char* out[6];
    for (int i = 0; i < 6; i++) {
        if (strs[i] == nullptr) {
            out[i] = last;
            continue;
        }
        const size_t n = strlen(strs[i]) + 1;
        memcpy(at, strs[i], n);
        out[i] = at;
        at += n;
    }
    *last = '\0';
    u->szName = out[0];
    u->szPasswd = out[1];
    u->uid = uid;
    u->gid = gid;
    u->szGecos = out[2];
    u->szHomeDir = out[3];
    u->szShell = out[4];
    u->expireDay = expireDay;
    u->bPasswdChangeLocked = bPasswdChangeLocked;
    u->szMisc = out[5];
    u->nameKind = TENVUserNameTypeGet(szName);
    u->miscValue = 0;
    // cbAlloc records the packed size, which Inside uses on the next call with this record.
    u->cbAlloc = static_cast<unsigned>(size);
    *ppUser = u;
    return 0;
}

void TENVUserFree(TENV_USER* pUser) { free(pUser); }
