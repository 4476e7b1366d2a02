/*
 * Sends SIGUSR1 or SIGUSR2 to the scemd process named in its pid file when SD or USB copy is
 * switched on; 0 when sent, else -1.
 */
#include <csignal>

#include "core/err.h"
#include "core/info.h"
#include "qvx/proc_name.h"
#include "services/usbcopy.h"

int USBCopyNotifyScemd(int signal)
{
    // A disabled feature returns -1 without setting an error code.
    if (TLIBCConfKeyIsYes("sdcopy") != 1 && TLIBCConfKeyIsYes("usbcopy") != 1) {
        return -1;
    }
    if (signal != SIGUSR1 && signal != SIGUSR2) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // kNoPid is logged, then shares kNotDaemon's open error; only kFailed reaches the errno log
    // below.
    switch (qvx::SignalPidFile(USBCOPY_SCEMD_PID_FILE, signal, {"scemd"})) {
    case qvx::PidSignal::kSent:
        return 0;
    case qvx::PidSignal::kNoPid:
        TLIBC_LOG_ERR("No pid of scemd in %s", USBCOPY_SCEMD_PID_FILE);
        [[fallthrough]];
    case qvx::PidSignal::kNotDaemon:
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    case qvx::PidSignal::kFailed:
        break;
    }
    TLIBC_LOG_ERR("Failed to send signal %d to scemd, errno=%m", signal);
    return TLIBC_ERR_SET(TLIBC_ERR_FILE_TIME), -1;
}
