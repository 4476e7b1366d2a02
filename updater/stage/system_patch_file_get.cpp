/*
 * Copies the fixed-width table of system patch file names into buf and reports how many names it
 * holds.
 */
#include <cstring>

#include "core/err.h"
#include "updater/stage.h"

static const char kSysPatchFiles[UPDT_SYS_PATCH_COUNT][UPDT_SYS_PATCH_NAME_LEN] = {
    "zImage",
    "rd.bin",
    "updater",
    "VERSION",
};

int TENVSystemPatchFileGet(char* buf, int cbBuf, int* pCount)
{
    if (buf == nullptr || cbBuf <= 0 || pCount == nullptr) {
        TLIBC_LOG_ERR("parameter cannot be NULL");
        return -1;
    }
    size_t len = sizeof(kSysPatchFiles);
    // A shorter buffer gets only its first cbBuf bytes, yet *pCount still reports every name.
    if (static_cast<size_t>(cbBuf) < len) {
        len = static_cast<size_t>(cbBuf);
    }
    memcpy(buf, kSysPatchFiles, len);
    *pCount = UPDT_SYS_PATCH_COUNT;
    return 0;
}
