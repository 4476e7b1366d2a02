#include <cstdint>
#include <cstdlib>

#include "bdb/bdb_internal.h"
#include "core/err.h"

int TLIBIBdbIntSet(TLIBBDB* db, const char* key, int cbKey, int value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t le[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return TLIBCBdbSet(db, key, cbKey, le, sizeof(le));
}

int TLIBIBdbIntGet(TLIBBDB* db, const char* key, int cbKey, int* value)
{
    void* data = nullptr;
    size_t cb = 0;
    if (TLIBCBdbGet(db, key, cbKey, &data, &cb) != 0) {
        return -1;
    }
    const auto* le = static_cast<const uint8_t*>(data);
    const bool ok = cb == 4;
    if (ok) {
        *value = static_cast<int>(static_cast<uint32_t>(le[0]) | static_cast<uint32_t>(le[1]) << 8 |
                                  static_cast<uint32_t>(le[2]) << 16 |
                                  static_cast<uint32_t>(le[3]) << 24);
    }
    free(data);
    if (!ok) {
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    return 0;
}
