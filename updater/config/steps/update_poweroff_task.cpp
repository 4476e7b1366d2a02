#include <cstdio>
#include <string_view>

#include "core/err.h"
#include "qvx/file_lock.h"
#include "qvx/rewrite.h"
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

// 1 when a line of the crontab is the schedule's line word for word (its
// line end aside), 0 when none is, -1 (logged) when it cannot be read.
int HasLine(const TENVSCHEDULE& s)
{
    char text[1024];
    qvx::conf::FileLines lines;
    if (!qvx::services::ScheduleLine(&s, text, sizeof(text)) || !lines.Open(TENV_CRONTAB)) {
        TLIBC_LOG_ERR("Failed to get poweroff task");
        return -1;
    }
    const std::string_view want(text);
    while (lines.Next()) {
        std::string_view line = lines.view();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (line == want) {
            return 1;
        }
    }
    if (lines.Failed()) {
        TLIBC_LOG_ERR("Failed to get poweroff task");
        return -1;
    }
    return 0;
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
        // never neither. A run killed there (a power cut at boot) left the
        // new line already, which this run takes rather than add a second.
        const int made = HasLine(sched);
        if (made < 0 || (made == 0 && TENVScheduleSetNoHup(&sched, 1) < 0) || TENVScheduleRemoveNoHup(kPoweroff) < 0) {
            return -1;
        }
    }
    TLIBC_LOG_ERR("Too many poweroff tasks in /etc/crontab");
    return -1;
}
