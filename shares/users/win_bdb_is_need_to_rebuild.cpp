/*
 * Reads the domain list's refresh stamp from the name table and judges the list stale when the
 * stamp is missing or older than 300 seconds. The stamp is four little-endian bytes stored under a
 * key without its NUL.
 */
#include <cstdlib>
#include <ctime>

#include "core/err.h"
#include "qvx/le.h"
#include "users_internal.h"

namespace {

// Written by the domain list job when it refreshed the list; no NUL.
const char kExpireKey[] = "#TENV@EXPIRE@TIME";
constexpr int kMaxAgeSec = 300;

}  // namespace

int TENVWinBdbExpireTimeGet(TLIBBDB* pName, int** ppValue)
{
    TLIBC_CHECK_ARG(nullptr != pName && nullptr != ppValue, -1);
    void* data = nullptr;
    size_t cb = 0;
    // The key length leaves out the NUL so that it matches the stored key.
    if (TLIBCBdbGet(pName, kExpireKey, sizeof(kExpireKey) - 1, &data, &cb) != 0) {
        TLIBCBdbFree(data);
        return -1;
    }
    if (cb != 4) {
        TLIBCBdbFree(data);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    const int value = static_cast<int>(qvx::le::Get32(static_cast<const unsigned char*>(data)));
    TLIBCBdbFree(data);
    // A buffer the caller passes in is reused; otherwise one is allocated, and the caller frees
    // it.
    if (*ppValue == nullptr) {
        *ppValue = static_cast<int*>(malloc(sizeof(int)));
        if (*ppValue == nullptr) {
            return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
        }
    }
    **ppValue = value;
    return 0;
}

int TENVWinBdbIsNeedToRebuild(TLIBBDB* pName)
{
    TLIBC_CHECK_ARG(nullptr != pName, 0);
    int* value = nullptr;
    const int r = TENVWinBdbExpireTimeGet(pName, &value);
    const int stamp = value != nullptr ? *value : 0;
    TLIBCBdbFree(value);
    if (r != 0) {
        // A missing stamp counts as stale, while any other read failure answers not stale.
        return TLIBCErrGet() == TLIBC_ERR_NOT_FOUND ? 1 : 0;
    }
    // A stamp of 1000 read at time 1301 is 301 seconds old, which gives 1; at time 1300 it gives
    // 0.
    return static_cast<long long>(time(nullptr)) - stamp > kMaxAgeSec ? 1 : 0;
}
