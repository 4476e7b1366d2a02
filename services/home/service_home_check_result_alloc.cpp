/*
 * Packs a user name and home path taken from a hash into one block: the result record followed
 * directly by both strings, so one free releases it all. An existing block is reused or grown
 * through TLIBCCheckAndRealloc, with its size kept in cbAlloc.
 */
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "core/str.h"
#include "services/home.h"

int TENVServiceHomeCheckResultAlloc(TENV_SERVICE_HOME_RESULT** ppResult, const TLIBSZHASH* pHash)
{
    TLIBC_CHECK_ARG(nullptr != ppResult && nullptr != pHash, -1);
    const char* user = TLIBCSzHashGetValue(pHash, "user name");
    const char* home = TLIBCSzHashGetValue(pHash, "home path");
    TLIBC_CHECK_ARG(nullptr != user && nullptr != home, -1);
    const size_t cbUser = strlen(user) + 1;
    const size_t cbHome = strlen(home) + 1;
    // Sized from the record as this machine lays it out: pointers are not
    // four bytes everywhere.
    const size_t need = sizeof(TENV_SERVICE_HOME_RESULT) + cbUser + cbHome;
    void* block = *ppResult;
    // A caller with no block yet starts from size 0, so a new one is allocated.
    size_t cbAlloc = block != nullptr ? (*ppResult)->cbAlloc : 0;
    if (TLIBCCheckAndRealloc(&block, &cbAlloc, need) != 0) {
        TLIBC_LOG_ERR("TLIBCCheckAndRealloc() failed! [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        // A failed growth has released the old block.
        *ppResult = static_cast<TENV_SERVICE_HOME_RESULT*>(block);
        return -1;
    }
    auto* result = static_cast<TENV_SERVICE_HOME_RESULT*>(block);
    // The record is zeroed after any growth, so fields left in a reused block do not carry over.
    memset(result, 0, sizeof(*result));
    result->cbAlloc = static_cast<unsigned>(cbAlloc);
    char* strings = reinterpret_cast<char*>(result + 1);
    // Strings follow the record back to back: user "bob" takes 4 bytes, so the home path starts 4
    // bytes after the record's end.
    result->szUserName = static_cast<char*>(memcpy(strings, user, cbUser));
    result->szHomePath = static_cast<char*>(memcpy(strings + cbUser, home, cbHome));
    *ppResult = result;
    return 0;
}

void TENVServiceHomeCheckResultFree(TENV_SERVICE_HOME_RESULT* pResult) { free(pResult); }
