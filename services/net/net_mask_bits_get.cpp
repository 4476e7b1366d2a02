#include <cstdint>

#include "core/err.h"
#include "services/network.h"

int TENVNetMaskBitsGet(const int parts[4])
{
    if (parts == nullptr) {
        return TLIBC_ERR_SET(TENV_ERR_NOT_ADDR), 0;
    }
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        // Both bounds: a negative part would otherwise set every high bit.
        if (parts[i] < 0 || parts[i] > 255) {
            return TLIBC_ERR_SET(TENV_ERR_NOT_ADDR), 0;
        }
        mask = (mask << 8) | static_cast<uint32_t>(parts[i]);
    }
    int bits = 0;
    while (bits < 32 && (mask & (0x80000000u >> bits)) != 0) {
        ++bits;
    }
    // Ones then zeros only: nothing may be left below the run.
    if (bits < 32 && (mask << bits) != 0) {
        return TLIBC_ERR_SET(TENV_ERR_NOT_ADDR), 0;
    }
    if (bits == 0) {
        TLIBC_ERR_SET(TENV_ERR_NOT_ADDR);
    }
    return bits;
}
