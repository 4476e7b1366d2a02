#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/store_lock.h"
#include "shares/win.h"

int TENVWinStateSet(const char* szKey, const char* szValue)
{
    TLIBC_CHECK_ARG(((void*)0) != szKey, -1);
    TLIBC_CHECK_ARG(NULL != szValue, -1);
    // Read and written back whole by each report: two reporters at once would
    // undo each other's key, or both take the first error's place.
    qvx::StoreLock lock("winlock.state");
    if (!lock.ok()) {
        return -1;
    }
    if (TLIBCFileSetKeyValue(TENV_WIN_STATE_FILE, szKey, szValue, nullptr) < 0) {
        return -1;
    }
    // The first error stays: a later step's report does not hide the cause.
    char error[1024] = {};
    TLIBCFileGetKeyValue(TENV_WIN_STATE_FILE, "winstate_error", error, sizeof(error), 0);
    const size_t n = strlen(error);
    if (strncmp(error, "start", n) != 0 && strncmp(error, "success", n) != 0) {
        return 0;
    }
    if (TLIBCFileSetKeyValue(TENV_WIN_STATE_FILE, "winstate_func", szKey, nullptr) < 0 ||
        TLIBCFileSetKeyValue(TENV_WIN_STATE_FILE, "winstate_error", szValue, nullptr) < 0) {
        return -1;
    }
    return 0;
}
