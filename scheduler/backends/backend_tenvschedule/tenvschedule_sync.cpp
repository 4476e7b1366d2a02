#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "core/err.h"
#include "core/file.h"
#include "core/proc.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
#include "tenvschedule_internal.h"

namespace {

// The crontab's lines of other owners, then one line per enabled task.
bool WriteCrontab(FILE* out, const TENV_SCHED_TASK* tasks)
{
    qvx::File in(fopen(TENV_SCHED_CRONTAB, "re"));
    if (!in) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return false;
    }
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t len;
    bool ok = true;
    bool lastHasNewline = true;
    while (ok && (len = getline(&buf, &cap, in.get())) >= 0) {
        if (strstr(buf, TENV_SCHED_RUNNER) != nullptr) {
            continue;
        }
        ok = fwrite(buf, 1, static_cast<size_t>(len), out) == static_cast<size_t>(len);
        lastHasNewline = buf[len - 1] == '\n';
    }
    free(buf);
    // A last line without its newline would take the first task line in.
    if (!ok || ferror(in.get()) || (!lastHasNewline && fputc('\n', out) == EOF)) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return false;
    }
    char line[8192];
    for (const TENV_SCHED_TASK* t = tasks; t != nullptr; t = t->next) {
        if (t->state != 1) {
            continue;
        }
        if (!qvx::sched::TaskCronLine(t, line, sizeof line)) {
            TLIBC_LOG_ERR("Task [%ld] cannot make a crontab line, left out.", static_cast<long>(t->id));
            continue;
        }
        if (fprintf(out, "%s\n", line) < 0) {
            TLIBC_ERR_SET(TLIBC_ERR_WRITE);
            return false;
        }
    }
    return true;
}

// A pid of 0 or -1 would signal a process group or every process, 1 init.
void HupCrond()
{
    if (!TLIBCFileExist(TENV_SCHED_CROND_PID)) {
        return;
    }
    const int saved = TLIBCErrGet();
    const char* file = TLIBCErrGetFile();
    const int line = TLIBCErrGetLine();
    if (TLIBCProcReadPidFile(TENV_SCHED_CROND_PID) <= 1 ||
        TLIBCProcSignalByPidFile(TENV_SCHED_CROND_PID, SIGHUP) != 0) {
        TLIBC_LOG_ERR("Failed to hup crond.");
    }
    TLIBCErrSet(saved, file, line);
}

}  // namespace

int tenvschedule_sync(void)
{
    TENV_SCHED_TASK* tasks = nullptr;
    if (tenvschedule_list(&tasks, nullptr) < 0) {
        TLIBC_LOG_ERR("get task list failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (TENVSchedTaskListSort(&tasks, "id", 1) < 0) {
        TLIBC_LOG_ERR("failed to sort task list. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        TENVSchedTaskListFree(&tasks);
        return -1;
    }
    struct stat st {};
    int rc = 0;
    if (stat(TENV_SCHED_CRONTAB, &st) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_STAT);
        rc = -1;
    } else if (qvx::ReplaceFile(TENV_SCHED_CRONTAB, [tasks](FILE* out) { return WriteCrontab(out, tasks); }) != 0) {
        rc = -1;
    }
    TENVSchedTaskListFree(&tasks);
    if (rc != 0) {
        TLIBC_LOG_ERR("sync task list failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    HupCrond();
    return 0;
}
