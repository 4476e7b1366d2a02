#include <string_view>

#include "core/err.h"
#include "qvx/file_lock.h"
#include "qvx/rewrite.h"
#include "scheduler/backend_tenvschedule.h"
#include "updater/config.h"

namespace {

constexpr const char* kVacuumFailed = "Failed to remove vacuumdb from crontab.";
constexpr const char* kHtmlReadFailed = "Failed to remove \"rm -f /var/log/\\*.html\" from crontab.";
constexpr const char* kHtmlWriteFailed = "Failed to remove \"rm -f /var/log/*.html\" from crontab.";

// Whether the line, less its newline, holds a match of either pattern as grep
// reads them: "vacuumdb", and "/bin/rm -f /var/log/\*.html", whose "\*" is a
// star and whose "." is any character. Both are matched as the text they
// stand for rather than through the regular-expression engine: this step
// runs at every boot.
bool Obsolete(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (line.find("vacuumdb") != std::string_view::npos) {
        return true;
    }
    constexpr std::string_view kRm = "/bin/rm -f /var/log/*";
    for (size_t at = line.find(kRm); at != std::string_view::npos; at = line.find(kRm, at + 1)) {
        if (line.size() >= at + kRm.size() + 5 && line.substr(at + kRm.size() + 1, 4) == "html") {
            return true;
        }
    }
    return false;
}

void LogFailed(bool read)
{
    TLIBC_LOG_ERR("%s", kVacuumFailed);
    TLIBC_LOG_ERR("%s", read ? kHtmlReadFailed : kHtmlWriteFailed);
}

// Drops the lines of the crontab that "grep -v" would drop for either
// pattern, in one pass; tells whether a task line of an earlier system stands
// there.
void DropObsoleteLines(const char* crontab, bool* unguarded)
{
    qvx::conf::Rewrite rw;
    if (rw.Open(crontab, false) != 0) {
        LogFailed(true);
        return;
    }
    qvx::conf::LineSource& lines = rw.in();
    bool found = false;
    while (lines.Next()) {
        found = found || Obsolete(lines.view());
        *unguarded = *unguarded || qvx::sched::TaskLineUnguarded(lines.view());
    }
    if (lines.Failed()) {
        LogFailed(true);
    } else if (found && (!lines.Rewind() || rw.Begin() != 0)) {
        LogFailed(false);
    } else if (found) {
        lines.CopyTo(&rw.out());
        while (lines.Next()) {
            if (Obsolete(lines.view())) {
                lines.Drop();
            }
        }
        lines.CopyRest();
        if (lines.Failed()) {
            LogFailed(true);
        } else if (rw.Commit(0) != 0) {
            LogFailed(false);
        }
    }
}

}  // namespace

// Drops the obsolete lines of "/etc/crontab" in one pass of this process
// under the crontab's lock: this step runs at every boot, where child
// programs, a second lock and a second read cost more than the rest of the
// event together. A crontab with no such line is left as it is (nothing
// written to flash); one that cannot be read to its end, or is missing, is
// not touched. Task lines an earlier system wrote run whatever stands at the
// runner's name in /tmp: the same pass finds them, and the task scheduler's
// sync writes them anew under the lock already held, at the update and at
// the first boot after it, before cron can run them.
int UpdateCrondConf(void)
{
    qvx::FileLockHold lock(qvx::kCrontabLock, qvx::kCrontabLockSeconds);
    bool unguarded = false;
    if (!lock.ok()) {
        LogFailed(true);
    } else {
        DropObsoleteLines("/etc/crontab", &unguarded);
    }
    if (unguarded && tenvschedule_sync() != 0) {
        TLIBC_LOG_ERR("Failed to write the task lines of crontab again.");
    }
    TLIBC_LOG_ERR("%s", "UpdateCrondConf");
    return 0;
}
