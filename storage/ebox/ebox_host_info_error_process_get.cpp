/*
 * Reads the chip's "error_handle" key as a flag, and ErrorState folds it into -1 failed, 1 busy
 * and 0 normal.
 */
#include <cstring>

#include "core/err.h"
#include "ebox_internal.h"

int TENVEBoxHostInfoErrorProcessGet(EBOX_HANDLE* pHandle, int* pFlag)
{
    TLIBC_CHECK_ARG(pHandle != nullptr && pFlag != nullptr, 0);
    char value[EBOX_ID_MAX];
    if (!EBOXIInfoKeyGet(pHandle, "error_handle", value, sizeof value)) {
        return 0;
    }
    // Only prefixes are compared: a value starting "no" gives 0, one starting "yes" gives 1, and
    // anything else is logged and fails.
    if (strncmp(value, "no", 2) == 0) {
        *pFlag = 0;
        return 1;
    }
    if (strncmp(value, "yes", 3) == 0) {
        *pFlag = 1;
        return 1;
    }
    TLIBC_LOG_ERR("value of [%s] is [%s]. Not right", "error_handle", value);
    return 0;
}

namespace qvx::ebox {

int ErrorState(EBOX_HANDLE* h)
{
    if (h == nullptr) {
        return -1;
    }
    if (h->ErrorProcessGet == nullptr) {
        return 0;
    }
    int flag = 0;
    if (!h->ErrorProcessGet(h, &flag)) {
        return -1;
    }
    return flag ? 1 : 0;
}

}  // namespace qvx::ebox
