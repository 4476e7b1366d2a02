/*
 * Returns 1 only when the runafp setting is present and not "no" in any letter case, and signal 0
 * reaches the pid file's afpd; otherwise 0.
 */
#include <strings.h>

#include "core/conf.h"
#include "qvx/proc_name.h"
#include "services/afp.h"

int TENVAfpIsRunning(void)
{
    char value[16] = {};
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "runafp", value, sizeof(value), 0) <= 0 || strcasecmp(value, "no") == 0) {
        return 0;
    }
    return qvx::SignalPidFile(TENV_AFP_PID_FILE, 0, {"afpd"}) == qvx::PidSignal::kSent ? 1 : 0;
}
