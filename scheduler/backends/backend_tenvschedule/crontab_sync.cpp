#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/err.h"
#include "core/file.h"
#include "qvx/open_regular.h"
#include "qvx/rewrite.h"
#include "services/crontab.h"
#include "tenvschedule_internal.h"

namespace {

// Calls fn(line) with the crontab line of each enabled task of the list, in
// list order, while fn returns true; with log, a task that cannot make a
// line is logged. false when fn stopped the walk.
template <class Fn>
bool ForEachTaskLine(const TENV_SCHED_TASK* tasks, bool log, Fn fn)
{
    char line[8192];
    for (const TENV_SCHED_TASK* t = tasks; t != nullptr; t = t->next) {
        if (t->state != 1) {
            continue;
        }
        if (!qvx::sched::TaskCronLine(t, line, sizeof line)) {
            if (log) {
                TLIBC_LOG_ERR("Task [%ld] cannot make a crontab line, left out.", static_cast<long>(t->id));
            }
            continue;
        }
        if (!fn(line)) {
            return false;
        }
    }
    return true;
}

// The stored tasks sorted by id, as the crontab lists them; -1 (logged).
int SortedTasks(TENV_SCHED_TASK** tasks)
{
    if (qvx::sched::StoreList(tasks, nullptr) < 0) {
        TLIBC_LOG_ERR("get task list failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (TENVSchedTaskListSort(tasks, "id", 1) < 0) {
        TLIBC_LOG_ERR("failed to sort task list. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        TENVSchedTaskListFree(tasks);
        return -1;
    }
    return 0;
}

// The crontab's lines of other owners where they are, then one line per
// enabled task; 0 or -1 with the code.
int RewriteCrontab(const TENV_SCHED_TASK* tasks)
{
    return qvx::sched::CrontabRewrite(
        false, [](std::string_view line) { return line.find(TENV_SCHED_RUNNER) != std::string_view::npos; },
        [tasks](qvx::conf::Writer& out) {
            ForEachTaskLine(tasks, true, [&out](const char* line) {
                out.Write(line);
                out.Put('\n');
                return true;
            });
            return true;
        });
}

// The task lines make cron run the task runner at its fixed name in /tmp as
// root. The runner is placed there by another program of the appliance, and
// /tmp lets any user make that name first. Each line runs only root's own
// file there (TaskCronLine), at any time; what else stands there when the
// lines are written is removed besides, so that the appliance can place its
// runner again. A runner root put there cannot be replaced by another user
// afterwards (/tmp is sticky).
void GuardRunner()
{
    struct stat st {};
    if (lstat(TENV_SCHED_RUNNER, &st) != 0 || S_ISDIR(st.st_mode) ||
        (S_ISREG(st.st_mode) && st.st_nlink == 1 && qvx::RootOnlyPath(TENV_SCHED_RUNNER))) {
        return;
    }
    if (unlink(TENV_SCHED_RUNNER) == 0) {
        TLIBC_LOG_ERR("removed %s: not root's own program (owner %u, mode %o)", TENV_SCHED_RUNNER,
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode));
    }
}

// The reload only logs a failure; what the sync leaves in the error state
// is the state of its own work.
void HupCrond()
{
    const int saved = TLIBCErrGet();
    const char* file = TLIBCErrGetFile();
    const int line = TLIBCErrGetLine();
    qvx::services::CrondReload();
    TLIBCErrSet(saved, file, line);
}

}  // namespace

namespace qvx::sched {

int CrontabSync()
{
    TENV_SCHED_TASK* tasks = nullptr;
    if (SortedTasks(&tasks) < 0) {
        return -1;
    }
    GuardRunner();
    const int rc = RewriteCrontab(tasks);
    TENVSchedTaskListFree(&tasks);
    if (rc != 0) {
        TLIBC_LOG_ERR("sync task list failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    HupCrond();
    return 0;
}

int CrontabInStep()
{
    if (!TLIBCFileExist(TENV_SCHED_CRONTAB)) {
        return 1;
    }
    TENV_SCHED_TASK* tasks = nullptr;
    if (SortedTasks(&tasks) < 0) {
        return -1;
    }
    qvx::conf::FileLines lines;
    if (!lines.Open(TENV_SCHED_CRONTAB)) {
        TENVSchedTaskListFree(&tasks);
        return -1;
    }
    // Each task line of the crontab against the next expected one.
    auto nextTaskLine = [&lines]() -> std::string_view {
        while (lines.Next()) {
            std::string_view line = lines.view();
            if (line.find(TENV_SCHED_RUNNER) != std::string_view::npos) {
                return line.substr(0, line.find('\n'));
            }
        }
        return {};
    };
    bool same = ForEachTaskLine(tasks, false, [&](const char* line) { return nextTaskLine() == line; }) &&
                nextTaskLine().empty();
    TENVSchedTaskListFree(&tasks);
    if (lines.Failed()) {
        TLIBC_LOG_ERR("reading %s failed", TENV_SCHED_CRONTAB);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    return same ? 1 : 0;
}

}  // namespace qvx::sched
