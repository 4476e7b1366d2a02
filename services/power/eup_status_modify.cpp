/*
 * Decides whether the board keeps its standby power from the firmware's answer, Wake-on-LAN on the
 * internal ports, and the power-on schedule. An answer of 2 leaves everything as it is. If any
 * port has Wake-on-LAN, the standby bits are cleared. Otherwise, an answer of 0 sets the bits. Any
 * other answer clears them only when some power-on entry is enabled and in range.
 */
#include <sys/ioctl.h>

#include <string>

#include "core/err.h"
#include "qvx/raii.h"
#include "services/network.h"
#include "services/power.h"
#include "storage/bios.h"

int TENVEupStatusModify(void)
{
    qvx::Fd fd(TENVBiosOpen());
    if (!fd) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    int answer = ioctl(fd.get(), TENV_BIOS_EUP_QUERY, nullptr);
    // An answer of 2 returns before any network or schedule lookup.
    if (answer == 2) {
        return 0;
    }
    int n = TENVNetInternalNetifNumGet();
    if (n <= 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    bool wol = false;
    // Checks eth0 up to eth(n-1) and stops at the first port with Wake-on-LAN enabled.
    for (int i = 0; i < n && !wol; ++i) {
        wol = TENVNetWolIsEnabled(("eth" + std::to_string(i)).c_str()) != 0;
    }
    if (wol) {
        (void)TENVSuperIOEupControl(0);
    } else if (answer == 0) {
        (void)TENVSuperIOEupControl(1);
    } else {
        TENV_POWER_SCHED list[TENV_BIOS_POWERON_MAX];
        // A schedule that cannot be read fails the call and leaves the register as it was.
        int count = TENVAutoPowerConfGet(0, TENV_BIOS_POWERON_MAX, list);
        if (count < 0) {
            return -1;
        }
        bool on = false;
        for (int i = 0; i < count && !on; ++i) {
            on = list[i].enabled == 1 && qvx::services::PowerEntryInRange(list[i]);
        }
        // A board that must wake itself keeps its standby power.
        (void)TENVSuperIOEupControl(on ? 0 : 1);
    }
    return 0;
}
