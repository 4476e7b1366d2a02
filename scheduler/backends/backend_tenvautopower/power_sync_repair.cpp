#include <syslog.h>

#include "core/err.h"
#include "tenvautopower_internal.h"

namespace qvx::sched {

void PowerSyncRepair()
{
    if (!PowerSyncMarked()) {
        return;
    }
    // The call this runs in reports its own work: its error state stays.
    const int saved = TLIBCErrGet();
    const char* file = TLIBCErrGetFile();
    const int line = TLIBCErrGetLine();
    if (tenvautopower_sync() == 0) {
        syslog(LOG_NOTICE, "%s:%d power schedule synced after a write that did not finish", __FILE_NAME__, __LINE__);
    } else {
        TLIBC_LOG_ERR("Repair of the power schedule failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
    }
    TLIBCErrSet(saved, file, line);
}

void PowerReadReady()
{
    if (WriteLock::Held() || !PowerSyncMarked()) {
        return;
    }
    // A lock not had leaves the read as it is: the schedule file itself is
    // whole, only the board or the lines may lag behind it.
    WriteLock lock;
    if (lock.ok()) {
        PowerSyncRepair();
    }
}

}  // namespace qvx::sched
