// The "task_scheduler" plug-ins around task changes: what the scripts of
// "task_edit" and "task_create" see, with recording back-ends.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "appliance.h"
#include "child_holder.h"
#include "core/err.h"
#include "qvx/sched_task.h"
#include "sched_task.h"
#include "scheduler/backend.h"
#include "scheduler/backend_tenvschedule.h"
#include "scheduler/task_plugin.h"

namespace {

using qvx::sched::Registry;
using qvxtest::ApplianceTest;
using qvxtest::NewTask;

// The scripts append here, and Runs parses the file. If the file is absent, no script ran.
const char* const kOut = "/tmp/task_plugin.out";

// gEditResult is the value Edit returns and gEdits counts its calls; SetUp resets both for each
// test.
int gEditResult;
int gEdits;

// Lookup for backend -2. Only id 4 is found (returns 1), and its fields become the ORG_ variables.
// Any other id returns 0, which TaskEdit treats as an unknown task.
int StoredGetById(long id, TENV_SCHED_TASK* t)
{
    if (id != 4) {
        return 0;
    }
    t->id = 4;
    t->backend = -2;
    snprintf(t->name, sizeof t->name, "%s", "old name");
    snprintf(t->week, sizeof t->week, "%s", "0101010");
    t->runHour = 3;
    t->state = 1;
    return 1;
}
// On failure it sets 0x0B00, so tests can check that TaskEdit passes the backend's code through.
int Edit(TENV_SCHED_TASK*)
{
    gEdits++;
    if (gEditResult < 0) {
        TLIBC_ERR_SET(0x0B00);
    }
    return gEditResult;
}

class TaskPluginTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        gEditResult = 0;
        gEdits = 0;
        // A zeroed registry marked completed, holding the single backend -2 with just a lookup and
        // an edit.
        memset(&reg_, 0, sizeof reg_);
        reg_.completed = 1;
        TENV_SCHED_BACKEND& b = reg_.entries[reg_.count++];
        b.id = -2;
        b.get_by_id = StoredGetById;
        b.edit = Edit;
    }
    // A script of the event that appends its phase and its task variables.
    static void Script(const std::string& dir, const std::string& event)
    {
        // The script answers the --sdk-mod-ver query with 1.0. Otherwise it appends "phase $1"
        // followed by its sorted RESULT, ORG_ and NEW_ variables, so the PRE and POST runs build
        // up in one file.
        ASSERT_TRUE(WriteFile(dir + "/" + event + "/record",
                              "#!/bin/sh\n"
                              "[ \"$1\" = --sdk-mod-ver ] && { echo 1.0; exit 0; }\n"
                              "{ echo \"phase $1\"; env | grep -E '^(RESULT|ORG_|NEW_)' | sort; } >>" +
                                  std::string(kOut) + "\n",
                              0755));
    }
    Registry reg_;
};

// The runs recorded by the scripts: phase and the variables each saw.
struct ScriptRun {
    std::string phase;
    std::map<std::string, std::string> vars;
};
// A "phase X" line opens a new run. Each later line is split at its first '=' into name and value,
// and lines before any phase are skipped.
std::vector<ScriptRun> Runs()
{
    std::vector<ScriptRun> runs;
    std::istringstream in(ApplianceTest::ReadFile(kOut));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("phase ", 0) == 0) {
            runs.push_back({line.substr(6), {}});
        } else if (!runs.empty()) {
            const size_t eq = line.find('=');
            runs.back().vars[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return runs;
}

TEST_F(TaskPluginTest, EditExportsTheStoredAndTheNewTaskAroundTheBackendsEdit)
{
    Script("/usr/libexec", "task_edit");
    auto t = NewTask();
    t->id = 4;
    t->backend = -2;
    t->owner = 1026;
    // The name is 40 characters, but NEW_NAME below expects only its first 31.
    snprintf(t->name, sizeof t->name, "%s", "0123456789012345678901234567890123456789");
    snprintf(t->app, sizeof t->app, "%s", "SYNO.Backup");
    snprintf(t->week, sizeof t->week, "%s", "1111111");
    t->type = 2;
    t->startYear = 2026;
    t->startMonth = 12;
    t->startDay = 24;
    t->runHour = 22;
    t->runMin = 45;
    t->repeatHour = 2;
    t->lastWorkHour = 23;
    EXPECT_EQ(qvx::sched::TaskEdit(&reg_, t.get()), 0);
    EXPECT_EQ(gEdits, 1);
    // Fields this test never sets on the new task, and fields the lookup never fills, show as 0 or
    // empty. PRE and POST see the same set, RESULT 0 included, because the edit succeeded.
    const std::map<std::string, std::string> expected = {
        {"RESULT", "0"},
        {"NEW_APP", "SYNO.Backup"},
        {"NEW_BACKEND", "-2"},
        {"NEW_DAY", "24"},
        {"NEW_HOUR", "22"},
        {"NEW_LAST_WORK_HOUR", "23"},
        {"NEW_MIN", "45"},
        {"NEW_MONTH", "12"},
        {"NEW_NAME", "0123456789012345678901234567890"},
        {"NEW_OWNER", "1026"},
        {"NEW_REPEAT_HOUR", "2"},
        {"NEW_STATE", "0"},
        {"NEW_TASK_ID", "4"},
        {"NEW_TYPE", "2"},
        {"NEW_WEEK", "1111111"},
        {"NEW_YEAR", "2026"},
        {"ORG_APP", ""},
        {"ORG_BACKEND", "-2"},
        {"ORG_DAY", "0"},
        {"ORG_HOUR", "3"},
        {"ORG_LAST_WORK_HOUR", "0"},
        {"ORG_MIN", "0"},
        {"ORG_MONTH", "0"},
        {"ORG_NAME", "old name"},
        {"ORG_OWNER", "0"},
        {"ORG_REPEAT_HOUR", "0"},
        {"ORG_STATE", "1"},
        {"ORG_TASK_ID", "4"},
        {"ORG_TYPE", "0"},
        {"ORG_WEEK", "0101010"},
        {"ORG_YEAR", "0"},
    };
    std::vector<ScriptRun> runs = Runs();
    // Exactly one run per phase, with PRE before POST.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].phase, "--pre");
    EXPECT_EQ(runs[0].vars, expected);
    EXPECT_EQ(runs[1].phase, "--post");
    EXPECT_EQ(runs[1].vars, expected);
}

TEST_F(TaskPluginTest, FailingEditReachesThePostScriptsAsResultMinusOne)
{
    Script("/usr/local/libexec", "task_edit");
    gEditResult = -1;
    auto t = NewTask();
    t->id = 4;
    t->backend = -2;
    EXPECT_EQ(qvx::sched::TaskEdit(&reg_, t.get()), -1);
    // TaskEdit keeps the backend's own error code.
    EXPECT_EQ(TLIBCErrGet(), 0x0B00);
    std::vector<ScriptRun> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    // PRE always sees RESULT 0; only POST learns the edit's result.
    EXPECT_EQ(runs[0].vars["RESULT"], "0");
    EXPECT_EQ(runs[1].phase, "--post");
    EXPECT_EQ(runs[1].vars["RESULT"], "-1");
}

TEST_F(TaskPluginTest, EditOfAnUnknownIdRunsNothing)
{
    Script("/usr/libexec", "task_edit");
    auto t = NewTask();
    t->id = 9;
    t->backend = -2;
    // The lookup fails for id 9, so Edit is never called, no script runs, kOut is never created
    // and the failure is logged.
    EXPECT_EQ(qvx::sched::TaskEdit(&reg_, t.get()), -1);
    EXPECT_EQ(gEdits, 0);
    EXPECT_FALSE(PathExists(kOut));
    EXPECT_NE(SyslogText().find("get task failed. id:[9]"), std::string::npos);
}

TEST_F(TaskPluginTest, CreateWithoutABackendTellsTheCreateScriptsOnlyAfterwards)
{
    Script("/usr/local/libexec", "task_create");
    Script("/usr/libexec", "task_edit");
    auto t = NewTask();
    t->id = -1;
    t->backend = -5;
    snprintf(t->name, sizeof t->name, "%s", "lost");
    EXPECT_EQ(qvx::sched::TaskCreate(&reg_, t.get()), -1);
    // Backend -5 is in no registry entry, so the create fails with 0x2000.
    EXPECT_EQ(TLIBCErrGet(), 0x2000);
    std::vector<ScriptRun> runs = Runs();
    // task_create runs no PRE, and a create never runs the task_edit script set up above.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].phase, "--post");
    EXPECT_EQ(runs[0].vars["RESULT"], "-1");
    EXPECT_EQ(runs[0].vars["NEW_NAME"], "lost");
    EXPECT_EQ(runs[0].vars["NEW_BACKEND"], "-5");
    // 16 is RESULT plus the 15 NEW_ variables; there are no ORG_ variables because no stored task
    // exists.
    EXPECT_EQ(runs[0].vars.size(), 16u);  // RESULT and the NEW_ side only
}

TEST_F(TaskPluginTest, RecordsWithoutTasksOrInitRunNothing)
{
    TENV_SCHED_PLUGIN plugin{};
    // ready is set beforehand so the test can see that a failed init clears it.
    plugin.plugin.ready = 1;
    EXPECT_EQ(TENVSchedTaskPluginInit(&plugin, "task_edit", nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_EQ(plugin.plugin.ready, 0);
    EXPECT_EQ(TENVSchedTaskPluginRun(TLIBC_PLUGIN_POST, &plugin), -1);
    EXPECT_EQ(TENVSchedTaskPluginRun(TLIBC_PLUGIN_POST, nullptr), -1);
    EXPECT_EQ(TENVSchedTaskPluginExit(nullptr), -1);
    EXPECT_NE(SyslogText().find("Bad parameters"), std::string::npos);
}

// ---- Edits of the task store while the hooks run --------------------------

// The real registry and store, with a "task_edit" hook that logs each phase
// and its RESULT and, once, holds its caller in the phase until the test has
// acted (a package's hook, or a second caller, changing the store then).
class TaskEditHeldTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        // mv succeeds only for the first caller that reaches an armed phase. That caller alone
        // marks started, polls for /tmp/go every 10 ms, then marks done. A nested edit made by the
        // act therefore runs its hooks without waiting, where waiting would block because /tmp/go
        // is written only after the act returns.
        ASSERT_TRUE(WriteFile("/usr/libexec/task_edit/hold",
                              "#!/bin/sh\n"
                              "[ \"$1\" = --sdk-mod-ver ] && { echo 1.0; exit 0; }\n"
                              "echo \"$1 $RESULT\" >>/tmp/hook.log\n"
                              "if mv /tmp/hold$1 /tmp/held$1 2>/dev/null; then\n"
                              "  : >/tmp/started$1\n"
                              "  while [ ! -e /tmp/go ]; do sleep 0.01; done\n"
                              "  : >/tmp/done$1\n"
                              "fi\n",
                              0755));
    }
    // Tasks 1 "orig" and 2 "other", disabled (no crontab lines), and no
    // trace of an earlier row.
    static void Start()
    {
        std::string store;
        // The literal's first character is the id and the rest completes the "id=" line with a
        // name line, so this only works for one-digit ids. For example, "1\nname=orig" gives
        // "[1]\nid=1\nname=orig\n...".
        for (const char* t : {"1\nname=orig", "2\nname=other"}) {
            const std::string id(t, 1);
            store += "[" + id + "]\nid=" + t + "\nrun hour=1\nrun min=2\napp=\napp name=\naction=\ncmd=\n" +
                     "state=disabled\ntype=daily\n";
        }
        ASSERT_TRUE(WriteFile(TENV_SCHED_STORE, store));
        ASSERT_TRUE(WriteFile(TENV_SCHED_STORE_RUN, store));
        ASSERT_TRUE(WriteFile(TENV_SCHED_CRONTAB, ""));
        // Start runs once per case, so leftovers from the previous case's hook are removed here.
        for (const char* f : {"/tmp/hook.log", "/tmp/go", "/tmp/started--pre", "/tmp/started--post", "/tmp/done--pre",
                              "/tmp/done--post", "/tmp/held--pre", "/tmp/held--post"}) {
            unlink(f);
        }
    }
    // Returns the id the store assigned. The cases rely on it being 1 after task 1 is removed, and
    // 3 next to tasks 1 and 2.
    static long Make(const char* name)
    {
        qvx::SchedTask t(TENVSchedTaskAlloc());
        snprintf(t->name, sizeof t->name, "%s", name);
        EXPECT_EQ(TENVSchedTaskSave(t.get()), 0);
        return t->id;
    }
    // The edit goes through TENVSchedTaskEdit, so its task_edit hooks run and log like the held
    // caller's.
    static int Rename(long id, const char* name)
    {
        qvx::SchedTask t(TENVSchedTaskAlloc());
        if (TENVSchedTaskLoad(id, t.get()) != 0) {
            return -1;
        }
        snprintf(t->name, sizeof t->name, "%s", name);
        t->runHour = 9;
        return TENVSchedTaskEdit(t.get());
    }
    // The stored names by id, in id order.
    static std::map<long, std::string> Names()
    {
        // The map orders names by id, so whole stores compare equal regardless of list order.
        TENV_SCHED_TASK* list = nullptr;
        std::map<long, std::string> names;
        EXPECT_GE(tenvschedule_list(&list, nullptr), 0);
        for (const TENV_SCHED_TASK* t = list; t != nullptr; t = t->next) {
            names[t->id] = t->name;
        }
        TENVSchedTaskListFree(&list);
        return names;
    }
    // Task 1 renamed "caller" in a child, held at phase ("--pre", "--post")
    // while act runs here: the edit's result and code.
    static std::pair<int, int> EditHeldAt(const std::string& phase, const std::function<void()>& act)
    {
        // Arms the hook for this phase only.
        EXPECT_TRUE(WriteFile("/tmp/hold" + phase, ""));
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        // The child makes the edit so the parent can act while the child waits in its hook. Its
        // result and error code come back through the pipe.
        const pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            int result[2] = {Rename(1, "caller"), 0};
            result[1] = TLIBCErrGet();
            (void)!write(out[1], result, sizeof result);
            // _exit ends the child without running the parent's exit handlers or gtest teardown.
            _exit(0);
        }
        close(out[1]);
        qvxtest::ReapOnExit guard{pid, {}};
        // Also stops polling if the child exits before the hook starts, so the test cannot hang.
        while (!PathExists("/tmp/started" + phase) && waitpid(pid, nullptr, WNOHANG) == 0) {
            usleep(10000);
        }
        act();
        EXPECT_TRUE(WriteFile("/tmp/go", ""));
        int result[2] = {-9, -9};
        // The read blocks until the child writes. -9 stays visible if nothing arrives.
        EXPECT_EQ(read(out[0], result, sizeof result), static_cast<ssize_t>(sizeof result));
        close(out[0]);
        // The hook waited for the act and ended in its time.
        EXPECT_TRUE(PathExists("/tmp/done" + phase));
        return {result[0], result[1]};
    }
};

// What a hook, or another caller, does to the store while the edit's hooks
// run decides the edit: a task that changed or went is not written over
// (nor added again), and POST hears RESULT -1; what left task 1 as the hooks
// were told of it (another task made, a change after the edit) stands
// beside the edit.
TEST_F(TaskEditHeldTest, AnEditWritesOnlyTheTaskItsHooksWereToldOf)
{
    struct Case {
        const char* what;
        const char* phase;
        std::function<void()> act;
        int rc, code;
        std::map<long, std::string> names;
    };
    // A task replaced at its id, or edited by another caller, fails the held edit with 0x2F00; a
    // task that was only removed fails it with 0x2000. names is the store each case must end with.
    const Case cases[] = {
        {"PRE removes it and makes another at its id",
         "--pre",
         [] {
             EXPECT_EQ(tenvschedule_remove(1), 1);
             EXPECT_EQ(Make("pkg-task"), 1);
         },
         -1,
         0x2F00,
         {{1, "pkg-task"}, {2, "other"}}},
        {"PRE removes it", "--pre", [] { EXPECT_EQ(tenvschedule_remove(1), 1); }, -1, 0x2000, {{2, "other"}}},
        {"a second caller edits it during PRE",
         "--pre",
         [] { EXPECT_EQ(Rename(1, "second"), 0); },
         -1,
         0x2F00,
         {{1, "second"}, {2, "other"}}},
        {"PRE makes a companion task",
         "--pre",
         [] { EXPECT_EQ(Make("companion"), 3); },
         0,
         0,
         {{1, "caller"}, {2, "other"}, {3, "companion"}}},
        {"POST edits it again",
         "--post",
         [] { EXPECT_EQ(Rename(1, "post-edit"), 0); },
         0,
         0,
         {{1, "post-edit"}, {2, "other"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        const auto [rc, code] = EditHeldAt(c.phase, c.act);
        EXPECT_EQ(rc, c.rc);
        // The error code is checked only where the edit must fail.
        if (c.rc != 0) {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(Names(), c.names);
        const std::vector<std::string> log = RecordLines("/tmp/hook.log");
        ASSERT_FALSE(log.empty());
        // The held edit's PRE is always logged first with RESULT 0. Its POST line is searched for
        // because nested edits log lines of their own.
        EXPECT_EQ(log[0], "--pre 0");
        EXPECT_NE(std::find(log.begin(), log.end(), "--post " + std::to_string(c.rc)), log.end());
    }
}

}  // namespace
