#include <cstdio>

#include "core/err.h"
#include "qvx/file_lock.h"
#include "services/crontab.h"
#include "updater/config.h"

namespace {

constexpr const char* kPoweroff = "/sbin/poweroff";
constexpr int kMaxRounds = 100;

// What TENVScheduleSetNoHup will accept: checked before anything changes, so
// that a line it would refuse stays as it is rather than being lost.
bool Writable(const TENVSCHEDULE& s)
{
    return (s.wdayMask & 127) != 0 && s.hourStart >= 0 && s.hourStart <= 23 && s.hourEnd >= s.hourStart &&
           s.hourEnd <= 23 && s.hourStep >= 0 && s.hourStep <= 23 && s.minute >= 0 && s.minute <= 59;
}

}  // namespace

int UpdatePoweroffTask(void)
{
    // One hold from the first read through the last removal: a line another
    // writer changed in between would be written back as it was read.
    qvx::FileLockHold lock(qvx::kCrontabLock, qvx::kCrontabLockSeconds);
    if (!lock.ok()) {
        TLIBC_LOG_ERR("Failed to get poweroff task");
        return -1;
    }
    for (int round = 0; round < kMaxRounds; ++round) {
        TENVSCHEDULE sched{};
        int found = TENVScheduleGet(kPoweroff, &sched);
        if (found == 0) {
            return 0;
        }
        if (found < 0) {
            TLIBC_LOG_ERR("Failed to get poweroff task");
            return -1;
        }
        if (!Writable(sched)) {
            TLIBC_LOG_ERR("Poweroff task cannot be rewritten, left as it is");
            return -1;
        }
        snprintf(sched.szCmd, sizeof(sched.szCmd), "%s", "/usr/tenv/bin/tenv_poweroff_feasible_check");
        // The new line first: a failure between the two leaves both lines,
        // never neither.
        if (TENVScheduleSetNoHup(&sched, 1) < 0 || TENVScheduleRemoveNoHup(kPoweroff) < 0) {
            return -1;
        }
    }
    TLIBC_LOG_ERR("Too many poweroff tasks in /etc/crontab");
    return -1;
}
