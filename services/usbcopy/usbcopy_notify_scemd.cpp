#include <csignal>

#include "core/err.h"
#include "core/info.h"
#include "core/proc.h"
#include "services/usbcopy.h"

int USBCopyNotifyScemd(int signal)
{
    if (TLIBCConfKeyIsYes("sdcopy") != 1 && TLIBCConfKeyIsYes("usbcopy") != 1) {
        return -1;
    }
    if (signal != SIGUSR1 && signal != SIGUSR2) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // pid 1 (or a file of no pid) is never the daemon: a signal there would
    // reach init.
    const int pid = TLIBCProcReadPidFile(USBCOPY_SCEMD_PID_FILE);
    if (pid <= 1) {
        TLIBC_LOG_ERR("No pid of scemd in %s", USBCOPY_SCEMD_PID_FILE);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    if (kill(pid, signal) != 0) {
        TLIBC_LOG_ERR("Failed to send signal %d to scemd (%d), errno=%m", signal, pid);
        return TLIBC_ERR_SET(TLIBC_ERR_FILE_TIME), -1;
    }
    return 0;
}
