/*
 * Stores and reads bookkeeping integers as four little-endian bytes, so the records read the same
 * on any byte order.
 */
#include <cstdint>
#include <cstdlib>

#include "bdb/bdb_internal.h"
#include "core/err.h"
#include "qvx/le.h"

namespace qvx::bdb {

int IntSet(TLIBBDB* db, const char* key, int cbKey, int value)
{
    uint8_t le[4];
    qvx::le::Put32(le, static_cast<uint32_t>(value));
    return TLIBCBdbSet(db, key, cbKey, le, sizeof(le));
}

int IntGet(TLIBBDB* db, const char* key, int cbKey, int* value)
{
    void* data = nullptr;
    size_t cb = 0;
    if (TLIBCBdbGet(db, key, cbKey, &data, &cb) != 0) {
        return -1;
    }
    const auto* le = static_cast<const uint8_t*>(data);
    // Any other length, such as an empty or longer record, fails with TLIBC_ERR_READ after the
    // buffer is freed.
    const bool ok = cb == 4;
    if (ok) {
        *value = static_cast<int>(qvx::le::Get32(le));
    }
    free(data);
    if (!ok) {
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    return 0;
}

}  // namespace qvx::bdb
