// Whether a service is switched on in the settings, read under the settings
// lock so that no writer is half-way through the file.
#pragma once

#include "core/conf.h"
#include "core/lock.h"

namespace qvx::services {

// 1 when key reads "yes" ignoring case; 0 when not, when absent or
// unreadable, and when the lock is not had within timeoutSec seconds.
inline int SettingIsOn(const char* key, int timeoutSec)
{
    if (TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_SH | LOCK_NB, timeoutSec) < 0) {
        return 0;
    }
    int on = TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, key, "yes", 0) == 1 ? 1 : 0;
    TLIBCFileUnlock(TLIBC_LOCK_TENVINFO);
    return on;
}

}  // namespace qvx::services
