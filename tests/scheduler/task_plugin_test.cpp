// The "task_scheduler" plug-ins around task changes: what the scripts of
// "task_edit" and "task_create" see, with recording back-ends.
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "appliance.h"
#include "core/err.h"
#include "sched_task.h"
#include "scheduler/backend.h"
#include "scheduler/task_plugin.h"

namespace {

using qvx::sched::Registry;
using qvxtest::ApplianceTest;
using qvxtest::NewTask;

const char* const kOut = "/tmp/task_plugin.out";

int gEditResult;
int gEdits;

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
    EXPECT_EQ(TLIBCErrGet(), 0x0B00);
    std::vector<ScriptRun> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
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
    EXPECT_EQ(TLIBCErrGet(), 0x2000);
    std::vector<ScriptRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].phase, "--post");
    EXPECT_EQ(runs[0].vars["RESULT"], "-1");
    EXPECT_EQ(runs[0].vars["NEW_NAME"], "lost");
    EXPECT_EQ(runs[0].vars["NEW_BACKEND"], "-5");
    EXPECT_EQ(runs[0].vars.size(), 16u);  // RESULT and the NEW_ side only
}

TEST_F(TaskPluginTest, RecordsWithoutTasksOrInitRunNothing)
{
    TENV_SCHED_PLUGIN plugin{};
    plugin.plugin.ready = 1;
    EXPECT_EQ(TENVSchedTaskPluginInit(&plugin, "task_edit", nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_EQ(plugin.plugin.ready, 0);
    EXPECT_EQ(TENVSchedTaskPluginRun(TLIBC_PLUGIN_POST, &plugin), -1);
    EXPECT_EQ(TENVSchedTaskPluginRun(TLIBC_PLUGIN_POST, nullptr), -1);
    EXPECT_EQ(TENVSchedTaskPluginExit(nullptr), -1);
    EXPECT_NE(SyslogText().find("Bad parameters"), std::string::npos);
}

}  // namespace
