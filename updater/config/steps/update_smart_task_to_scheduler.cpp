#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
#include "qvx/sched_task.h"
#include "scheduler/tenvschedsetter.h"
#include "sched_steps.h"
#include "services/crontab.h"
#include "step_log.h"
#include "storage/disk.h"
#include "storage/ebox.h"
#include "updater/config.h"

namespace {

constexpr const char* kSmartTasks = "/usr/tenv/etc/smarttasks.info";
constexpr const char* kSmartTest = "/usr/tenv/bin/tenv_smart_test";
constexpr const char* kSmartctl = "/usr/tenv/bin/smartctl";
constexpr size_t kMaxLine = 4094;
constexpr int kMaxRounds = 100;

// One schedule line of the file.
struct SmartLine {
    char disks[4096];
    char type[4096];
    unsigned mask;
    int hour;
    int minute;
};

// The disk list and the test type go into a shell command and a JSON text:
// only names that need neither quoting nor escaping are taken.
bool PlainWord(const char* s)
{
    static const char kAllowed[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,-_/";
    return s[strspn(s, kAllowed)] == '\0';
}

bool Parse(const char* line, size_t len, SmartLine* out)
{
    return len <= kMaxLine &&
           sscanf(line, "%4095s\t%4095s\t%x\t%d:%d", out->disks, out->type, &out->mask, &out->hour, &out->minute) ==
               5 &&
           PlainWord(out->disks) && PlainWord(out->type) && out->hour >= 0 && out->hour <= 23 && out->minute >= 0 &&
           out->minute <= 59;
}

void TaskName(const char* disks, char* name, size_t cbName)
{
    DISK_PATH_INFO info{};
    if (TENVDiskPathParse(disks, &info) == 0) {
        if ((info.containerType & DISK_CONTAINER_EUNIT) != 0) {
            // The units list their disks as "/dev/sdX", as the parser looks them up.
            char path[4096 + 8];
            snprintf(path, sizeof(path), strncmp(disks, "/dev", 4) == 0 ? "%s" : "/dev/%s", disks);
            char unit[256] = "";
            if (TENVEBoxDiskLocate(path, unit, sizeof(unit)) >= 0) {
                snprintf(name, cbName, "Test on %s disk %d", unit, info.diskIndex);
                return;
            }
        } else if ((info.containerType & DISK_CONTAINER_ESATA) != 0) {
            snprintf(name, cbName, "%s", "Test on eSata");
            return;
        } else if ((info.containerType & DISK_CONTAINER_INTERNAL) != 0) {
            snprintf(name, cbName, "Test on disk %d", info.diskIndex);
            return;
        }
    }
    snprintf(name, cbName, "Test on %s", disks);
}

// Fills the task from one line; false for a line to skip.
bool FillTask(TENV_SCHED_TASK* t, const char* line, size_t len)
{
    static SmartLine s;  // two 4 KiB fields: kept off the stack
    if (!Parse(line, len, &s)) {
        return false;
    }
    // As long as the line makes them: a long list of disks is the user's
    // schedule all the same, and only what the task cannot hold is refused
    // (a cut command would test other disks).
    const std::string cmd = std::string(kSmartTest) + " --type=" + s.type + " --disk=sel " + s.disks;
    const std::string args = std::string("{\"selected_disks\":\"") + s.disks +
                             "\",\"test_range\":\"sel\",\"test_style\":\"" + s.type + "\"}";
    if (cmd.size() >= sizeof(t->cmd) || args.size() >= sizeof(t->appArgs)) {
        TLIBC_LOG_ERR("S.M.A.R.T. schedule of %zu bytes too long for a task, skipped", len);
        return false;
    }
    char name[sizeof(t->name)];
    TaskName(s.disks, name, sizeof(name));
    char week[8];
    qvx::updater::WeekText(static_cast<int>(s.mask), week);
    if (s.mask == TENV_SCHEDULE_EVERYDAY) {
        TENVSchedTaskSetTypeDaily(t);
    } else {
        TENVSchedTaskSetTypeWeekly(t);
    }
    TENVSchedTaskSetName(t, name);
    TENVSchedTaskSetEnabled(t, 1);
    TENVSchedTaskSetOwner(t, 0);
    TENVSchedTaskSetWeek(t, week);
    TENVSchedTaskSetRunHour(t, static_cast<uint32_t>(s.hour));
    TENVSchedTaskSetRunMin(t, static_cast<uint32_t>(s.minute));
    TENVSchedTaskSetRepeatHour(t, 0);
    TENVSchedTaskSetLastWorkHour(t, static_cast<uint32_t>(s.hour));
    TENVSchedTaskSetSimpleEditForm(t, 0);
    TENVSchedTaskSetCanEditName(t, 1);
    TENVSchedTaskSetCanEditOwner(t, 0);
    TENVSchedTaskSetCanRunAppSameTime(t, 1);
    TENVSchedTaskSetCanRunFromUI(t, 1);
    TENVSchedTaskSetListable(t, 1);
    TENVSchedTaskSetApp(t, "TENV.QDS.TaskScheduler.SMART");
    TENVSchedTaskSetAppName(t, "#smart:smart_toolbar_smart_test#");
    TENVSchedTaskSetAppArgs(t, args.c_str());
    // The key the interface translates, bare: the store keeps a value as it
    // is given, so quotes around it would now come back with it.
    TENVSchedTaskSetAction(
        t, strcmp(s.type, "quick") == 0 ? "#smart:smart_desc_quick_sel#" : "#smart:smart_desc_extend_sel#");
    TENVSchedTaskSetCmd(t, cmd.c_str());
    return true;
}

// Puts back the line that could not be converted and those after it, so that
// the next run takes them up and no converted line becomes a second task.
void KeepRest(const char* line, size_t len, FILE* fp)
{
    int rc = qvx::ReplaceFile(kSmartTasks, [&](qvx::FileSink& sink) {
        sink.Write(std::string_view(line, len));
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) {
            sink.Write(std::string_view(buf, n));
        }
        if (ferror(fp)) {
            TLIBC_ERR_SET(TLIBC_ERR_READ);
            return false;
        }
        return true;
    });
    if (rc != 0) {
        STEP_LOG_ERR_STATE("Failed to keep the unconverted lines of smarttasks.info. ");
    }
}

// Converts every line; false when one could not be, the rest kept in the file.
bool ConvertLines(FILE* fp)
{
    qvx::SchedTask task(TENVSchedTaskAlloc());
    if (!task) {
        STEP_LOG_ERR_STATE("Failed to new task. ");
        return false;
    }
    qvx::Malloced<char> buf;
    size_t cap = 0;
    for (;;) {
        char* raw = buf.release();
        ssize_t got = getline(&raw, &cap, fp);
        buf.reset(raw);
        if (got <= 0) {
            break;
        }
        size_t len = static_cast<size_t>(got);
        if (TENVSchedTaskLoad(-1, task.get()) < 0) {
            STEP_LOG_ERR_STATE("Load default task failed. ");
            KeepRest(raw, len, fp);
            return false;
        }
        size_t textLen = raw[len - 1] == '\n' ? len - 1 : len;
        raw[textLen] = '\0';
        if (!FillTask(task.get(), raw, textLen)) {
            continue;  // unreadable, or not safe to use: dropped
        }
        // A run killed part-way made the tasks of the lines before: the file
        // goes only at the end, so this run reads those lines again.
        const long made = qvx::updater::SameTaskId(*task);
        if (made > 0) {
            continue;
        }
        if (made < 0 || TENVSchedTaskSave(task.get()) < 0) {
            STEP_LOG_ERR_STATE("Save task failed. ");
            if (textLen < len) {
                raw[textLen] = '\n';
            }
            KeepRest(raw, len, fp);
            return false;
        }
    }
    if (ferror(fp)) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        STEP_LOG_ERR_STATE("Failed to read smarttasks.info. ");
        return false;
    }
    return true;
}

}  // namespace

int UpdateSmartTaskToScheduler(void)
{
    qvx::File fp(fopen(kSmartTasks, "re"));
    if (!fp) {
        if (errno == ENOENT) {
            return 0;
        }
        TLIBC_LOG_ERR("Failed to move smarttasks.info to task scheduler");
        return -1;
    }
    if (!ConvertLines(fp.get())) {
        // The crontab's disk-test lines stay until every schedule is a task.
        TLIBC_LOG_ERR("Failed to move smarttasks.info to task scheduler");
        return -1;
    }
    for (int round = 0; round < kMaxRounds; ++round) {
        TENVSCHEDULE sched{};
        if (TENVScheduleGet(kSmartctl, &sched) != 1 || TENVScheduleRemoveNoHup(kSmartctl) < 0) {
            break;
        }
    }
    fp.reset();
    if (unlink(kSmartTasks) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("Failed to move smarttasks.info to task scheduler");
        return -1;
    }
    return 0;
}
