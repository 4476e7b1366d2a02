// The migration steps that turn an old system's crontab jobs into scheduler
// tasks: the power-off lines, the disk-test schedules and the four kinds of
// backup schedules. Tasks are checked by loading them from the store by their
// ids; every step runs twice, as at the end of an update and at the first
// boot, and the second run must change nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "appliance.h"
#include "beside_writer.h"
#include "core/conf.h"
#include "core/err.h"
#include "core/lock.h"
#include "ebox.h"
#include "kdouble.h"
#include "qvx/file_lock.h"
#include "qvx/sched_task.h"
#include "scheduler/backend.h"
#include "scheduler/tenvschedgetter.h"
#include "scheduler/tenvschedsetter.h"
#include "sleeper.h"
#include "task_line.h"
#include "updater/config.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::EBoxSim;
using qvxtest::KDouble;

const std::string kCrontab = "/etc/crontab";
const std::string kStore = "/usr/tenv/etc/scheduled_tasks";
const std::string kSmart = "/usr/tenv/etc/smarttasks.info";
const std::string kLocal = "/etc/tenvlocalbkp.conf";
const std::string kNet = "/etc/tenvnetbkp.conf";
const std::string kS3 = "/etc/tenvnetbkps3.conf";
const std::string kLun = "/usr/tenv/etc/lunbkp/lunbkptask.conf";
const std::string kKept = "0\t0\t*\t*\t*\troot\t/usr/tenv/bin/report\n";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A stored task in one line: name | type week hh:mm repeat last | enabled
// owner | simple listable editName editOwner appSame taskSame fromUI | app |
// app name | app args | action | cmd. "<none>" when the store lacks the id.
std::string Task(long id)
{
    qvx::SchedTask t(TENVSchedTaskAlloc());
    if (!t || TENVSchedTaskLoad(id, t.get()) != 0) {
        return "<none>";
    }
    char name[4096], week[8], app[1024], appName[1024], args[4096], action[1024], cmd[16384];
    TENVSchedTaskGetName(name, sizeof name, t.get());
    TENVSchedTaskGetWeek(week, sizeof week, t.get());
    TENVSchedTaskGetApp(app, sizeof app, t.get());
    TENVSchedTaskGetAppName(appName, sizeof appName, t.get());
    TENVSchedTaskGetAppArgs(args, sizeof args, t.get());
    TENVSchedTaskGetAction(action, sizeof action, t.get());
    TENVSchedTaskGetCmd(cmd, sizeof cmd, t.get());
    uint32_t hour = 0, min = 0, repeat = 0, last = 0, owner = 0;
    TENVSchedTaskGetRunHour(&hour, t.get());
    TENVSchedTaskGetRunMin(&min, t.get());
    TENVSchedTaskGetRepeatHour(&repeat, t.get());
    TENVSchedTaskGetLastWorkHour(&last, t.get());
    TENVSchedTaskGetOwner(&owner, t.get());
    int daily = 0, weekly = 0, enabled = 0, flags[7] = {};
    TENVSchedTaskIsDaily(&daily, t.get());
    TENVSchedTaskIsWeekly(&weekly, t.get());
    TENVSchedTaskGetEnabled(&enabled, t.get());
    TENVSchedTaskGetSimpleEditForm(&flags[0], t.get());
    TENVSchedTaskGetListable(&flags[1], t.get());
    TENVSchedTaskGetCanEditName(&flags[2], t.get());
    TENVSchedTaskGetCanEditOwner(&flags[3], t.get());
    TENVSchedTaskGetCanRunAppSameTime(&flags[4], t.get());
    TENVSchedTaskGetCanRunTaskSameTime(&flags[5], t.get());
    TENVSchedTaskGetCanRunFromUI(&flags[6], t.get());
    char when[64];
    snprintf(when, sizeof when, "%s %s %02u:%02u %u %u",
             daily    ? "daily"
             : weekly ? "weekly"
                      : "other",
             week, hour, min, repeat, last);
    std::string f;
    for (int v : flags) {
        f += std::to_string(v);
    }
    return std::string(name) + " | " + when + " | " + std::to_string(enabled) + std::to_string(owner) + " | " + f +
           " | " + app + " | " + appName + " | " + args + " | " + action + " | " + cmd;
}

// Every stored task, by id from 1 (the store gives the lowest free id).
std::vector<std::string> Tasks()
{
    std::vector<std::string> all;
    for (long id = 1; id < 50; ++id) {
        std::string t = Task(id);
        if (t != "<none>") {
            all.push_back(std::to_string(id) + ": " + t);
        }
    }
    return all;
}

std::string SectionValue(const std::string& file, const std::string& section, const std::string& key)
{
    char buf[1024] = "";
    return TLIBCFileGetSectionValue(file.c_str(), section.c_str(), key.c_str(), buf, sizeof buf) == 0 ? buf : "<none>";
}

// The files a step works on, to compare a second run with the first.
std::vector<std::string> Snapshot(const std::vector<std::string>& files)
{
    std::vector<std::string> out = Tasks();
    for (const std::string& f : files) {
        out.push_back(f + ":\n" + (ApplianceTest::PathExists(f) ? ApplianceTest::ReadFile(f) : "<none>"));
    }
    return out;
}

// The lines the cron stand-in refuses, after it was told to read the crontab.
std::vector<std::string> Refused(qvxtest::Sleeper& crond)
{
    kill(crond.pid(), SIGHUP);
    crond.Signals();
    return crond.Rejected();
}

class SchedStepsTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        crond_ = std::make_unique<qvxtest::Sleeper>(std::vector<std::string>{"crond"}, "/var/run/crond.pid",
                                                    std::vector<std::string>{"QVX_SLEEPER_CRONTAB=/etc/crontab"});
    }
    void TearDown() override
    {
        EXPECT_EQ(Refused(*crond_), std::vector<std::string>{});
        crond_.reset();
        ApplianceTest::TearDown();
    }

    // Runs step twice: the same result both times, and the second run leaves
    // the tasks and files as the first left them.
    static void RunTwice(int (*step)(void), int result, const std::vector<std::string>& files)
    {
        EXPECT_EQ(step(), result);
        std::vector<std::string> first = Snapshot(files);
        EXPECT_EQ(step(), result) << "second run";
        EXPECT_EQ(Snapshot(files), first) << "the second run changed something";
    }

    // The crontab is rewritten in place, so a reload still reading it would
    // see a torn line: cron first finishes every reload sent so far.
    void WriteCrontab(const std::string& text)
    {
        crond_->Signals();
        WriteFile(kCrontab, text);
    }

    std::unique_ptr<qvxtest::Sleeper> crond_;
};

TEST_F(SchedStepsTest, PoweroffLinesRunTheFeasibilityCheck)
{
    const std::string check = "root\t/usr/tenv/bin/tenv_poweroff_feasible_check\n";
    struct {
        const char* name;
        std::string before;
        int result;
        std::string after;
    } cases[] = {
        {"two lines",
         "0\t23\t*\t*\t1,2\troot\t/sbin/poweroff\n" + kKept + "30\t1-13/6\t*\t*\t*\troot\t/sbin/poweroff -f\n", 0,
         kKept + "0\t23\t*\t*\t1,2\t" + check + "30\t1-13/6\t*\t*\t*\t" + check},
        // Weekday 7 reads as no day, which no line can be written with.
        {"a line of weekday 7 after a good one",
         "5\t22\t*\t*\t*\troot\t/sbin/poweroff\n0\t23\t*\t*\t7\troot\t/sbin/poweroff\n", -1,
         "0\t23\t*\t*\t7\troot\t/sbin/poweroff\n5\t22\t*\t*\t*\t" + check},
        {"no line", kKept, 0, kKept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteCrontab(c.before);
        RunTwice(UpdatePoweroffTask, c.result, {kCrontab});
        EXPECT_EQ(ReadFile(kCrontab), c.after);
    }
}

// The task lines an earlier system wrote run whatever stands at the runner's
// name in /tmp. The step that cleans the crontab at the update and at every
// boot has them written anew, the run-time copy of the store there (the
// update) or not yet (a boot); a crontab whose task lines are current is not
// written again.
TEST_F(SchedStepsTest, TaskLinesOfAnEarlierSystemAreWrittenAnew)
{
    const std::string section =
        "[1]\nid=1\nname=t\nrun hour=1\nrun min=2\napp=\napp name=\naction=\ncmd=ZWNobw==\nstate=enabled\ntype=daily\n";
    const std::string old = "2\t1\t*\t*\t*\troot\t/tmp/tenvschedtask --run id=1\n";
    const std::string current = qvxtest::TaskLine("2\t1\t*\t*\t*\t", 1);
    const std::string vacuum = "0 3 * * * root /usr/bin/vacuumdb -a -z\n";
    const struct {
        const char* name;
        bool runTimeCopy;
        std::string before;
        std::string after;
    } cases[] = {
        {"at the update", true, kKept + old, kKept + current},
        {"at a boot", false, kKept + old, kKept + current},
        {"beside an obsolete line", true, vacuum + old + kKept, kKept + current},
        {"a current line with more after it", true, kKept + current.substr(0, current.size() - 1) + "; touch /x\n",
         kKept + current},
        {"current", true, kKept + current, kKept + current},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kStore, section);
        if (c.runTimeCopy) {
            WriteFile("/tmp/scheduled_tasks", section);
        } else {
            unlink("/tmp/scheduled_tasks");
        }
        WriteCrontab(c.before);
        struct stat before {};
        ASSERT_EQ(stat(kCrontab.c_str(), &before), 0);
        // No read of the store in between (which would put a boot's crontab
        // in step by itself).
        for (const char* run : {"first run", "second run"}) {
            EXPECT_EQ(UpdateCrondConf(), 0) << run;
            EXPECT_EQ(ReadFile(kCrontab), c.after) << run;
        }
        struct stat after {};
        ASSERT_EQ(stat(kCrontab.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.before == c.after) << "written again, or not";
    }
    EXPECT_FALSE(Has(SyslogText(), "Failed to write the task lines"));
}

// ---- Backup schedules ----

const std::string kLocalDaily = "30\t3\t*\t*\t*\troot\t/usr/tenv/bin/tenvlocalbkp -a \"daily\"\n";
const std::string kBadLine = "0\t4\t*\t*\t*\troot\t/usr/tenv/bin/tenvlocalbkp -a \"say\"hi\"\n";

void SeedBackups()
{
    ApplianceTest::WriteFile(kLocal,
                             "[daily]\n\tdest=\"usb1\"\n[nosched]\n\tdest=\"usb2\"\n[say\"hi]\n\tdest=\"usb3\"\n");
    ApplianceTest::WriteFile(kNet, "[net1]\n\tbkp_server=\"nas2\"\n");
    ApplianceTest::WriteFile(kS3, "[s3job]\n\tbucket=\"b\"\n");
    // The network task first: its server must not carry over to the next.
    ApplianceTest::WriteFile(kLun,
                             "[lunnet]\n\tlunname=\"lun1\"\n\tbkp_server=\"nas2\"\n"
                             "[lunlocal]\n\tlunname=\"lun2\"\n\tbkp_server=\"\"\n\tbkp_ip=\"\"\n");
    ApplianceTest::WriteFile(kCrontab, kLocalDaily + kKept + kBadLine +
                                           "0\t1-13/4\t*\t*\t1,3\troot\t/usr/tenv/bin/tenvnetbkp -a \"net1\"\n"
                                           "15\t2\t*\t*\t6\troot\t/usr/tenv/bin/tenvnetbkps3 --s3add \"s3job\"\n"
                                           "45\t5\t*\t*\t0\troot\t/usr/tenv/bin/tenvlunbkp --eq \"lunnet\"\n"
                                           "50\t5\t*\t*\t0\troot\t/usr/tenv/bin/tenvlunbkp --eq \"lunlocal\"\n");
}

TEST_F(SchedStepsTest, BackupSchedulesBecomeTasksOfTheirKind)
{
    SeedBackups();
    // The name with a quote is left with its line: the step reports it.
    RunTwice(UpdateBackupSchedToTask, -1, {kCrontab, kLocal, kNet, kS3, kLun});
    EXPECT_EQ(Tasks(), (std::vector<std::string>{
                           "1: daily | weekly 1111111 03:30 0 3 | 10 | 0100110 | TENV.QDS.BackupApp.LocalBackup | "
                           "#backup:app_name# |  | #tree:leaf_usbbkp# | /usr/tenv/bin/tenvlocalbkp -a \"daily\"",
                           "2: net1 | weekly 0101000 01:00 4 13 | 10 | 0100110 | TENV.QDS.BackupApp.NetBackup | "
                           "#backup:app_name# |  | #netbackup:netbkp_subject# | /usr/tenv/bin/tenvnetbkp -a \"net1\"",
                           "3: s3job | weekly 0000001 02:15 0 2 | 10 | 0100110 | TENV.QDS.BackupApp.S3Backup | "
                           "#backup:app_name# |  | #netbackup:netbkp_s3_main_subject# | "
                           "/usr/tenv/bin/tenvnetbkps3 --s3add \"s3job\"",
                           "4: lunnet | weekly 1000000 05:45 0 5 | 10 | 0100110 | TENV.QDS.BackupApp.LUNBackup | "
                           "#backup:app_name# |  | #lunbkp:net_lunbkp# | /usr/tenv/bin/tenvlunbkp --eq \"lunnet\"",
                           "5: lunlocal | weekly 1000000 05:50 0 5 | 10 | 0100110 | TENV.QDS.BackupApp.LUNBackup | "
                           "#backup:app_name# |  | #lunbkp:local_lunbkp# | /usr/tenv/bin/tenvlunbkp --eq \"lunlocal\"",
                       }));
    const struct {
        std::string file, section, key, value;
    } keys[] = {
        {kLocal, "daily", "schedule_id", "1"},        {kLocal, "nosched", "schedule_id", "-1"},
        {kLocal, "say\"hi", "schedule_id", "<none>"}, {kNet, "net1", "schedule_id", "2"},
        {kS3, "s3job", "schedule_id", "3"},           {kLun, "lunnet", "schedule_id", "4"},
        {kLun, "lunnet", "dest_type", "1"},           {kLun, "lunlocal", "schedule_id", "5"},
        {kLun, "lunlocal", "dest_type", "0"},         {kLocal, "daily", "dest", "usb1"},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(SectionValue(k.file, k.section, k.key), k.value) << k.file << " [" << k.section << "] " << k.key;
    }
    // The task store's own lines run the tasks; the quoted name's line stays.
    std::string crontab = ReadFile(kCrontab);
    EXPECT_TRUE(crontab.starts_with(kKept + kBadLine)) << crontab;
    EXPECT_FALSE(Has(crontab, "bkp -a \"daily\"") || Has(crontab, "net1") || Has(crontab, "s3job") ||
                 Has(crontab, "lunnet") || Has(crontab, "lunlocal"))
        << crontab;
    EXPECT_TRUE(Has(SyslogText(), "task=[say\"hi]"));
}

// The LUN backup tasks' file is written by the backup software under its
// lock; the step records a task's schedule in it beside such a writer:
// neither write is lost.
TEST_F(SchedStepsTest, LunTaskFileBesideAnotherWriterLosesNoWrite)
{
    SeedBackups();
    auto writer = [] {
        qvx::FileLockHold lock(TLIBC_LOCK_LUNBKPTASK | LOCK_EX | LOCK_NB, 10);
        return lock.ok() &&
                       TLIBCFileSetSectionValue(kLun.c_str(), "lunlocal", "bkp_ip", "192.0.2.9", "\t%s=\"%s\"\n") == 0
                   ? 0
                   : 1;
    };
    auto step = [] {
        return CreateBackupSchedTask("/usr/tenv/bin/tenvlunbkp --eq \"lunnet\"", kLun.c_str(), "lunnet", 4);
    };
    EXPECT_EQ(qvxtest::BesideAnotherWriter(kLun, "/tmp/lock/lock_lunbkptask", writer, step), 0);
    EXPECT_EQ(SectionValue(kLun, "lunnet", "schedule_id"), "1");
    EXPECT_EQ(SectionValue(kLun, "lunnet", "dest_type"), "1");
    EXPECT_EQ(SectionValue(kLun, "lunlocal", "bkp_ip"), "192.0.2.9");
    EXPECT_FALSE(Has(ReadFile(kCrontab), "lunnet"));
}

TEST_F(SchedStepsTest, BackupTaskOfAnEarlierRunIsKept)
{
    const std::string cmd = "/usr/tenv/bin/tenvlocalbkp -a \"daily\"";
    // A task an earlier run made, whose line it could not remove.
    WriteCrontab(kKept);
    WriteFile(kLocal, "[daily]\n\tdest=\"usb1\"\n");
    ASSERT_EQ(CreateBackupSchedTask("/usr/tenv/bin/none", kLocal.c_str(), "daily", 0), 0);
    EXPECT_EQ(SectionValue(kLocal, "daily", "schedule_id"), "-1");
    qvx::SchedTask t(TENVSchedTaskAlloc());
    ASSERT_TRUE(t);
    TENVSchedTaskSetName(t.get(), "daily");
    TENVSchedTaskSetApp(t.get(), "TENV.QDS.BackupApp.LocalBackup");
    ASSERT_EQ(TENVSchedTaskSave(t.get()), 0);
    struct {
        const char* name;
        std::string id;  // "schedule_id" before
        bool line;       // the crontab holds the command's line
        std::string idAfter;
        size_t tasks;
    } cases[] = {
        {"a line and a stored task", "1", true, "1", 1},
        {"no line and an id", "1", false, "1", 1},
        {"no line and an id whose task is gone", "7", false, "7", 1},
        {"a line and an id whose task is gone", "7", true, "2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(TLIBCFileSetSectionValue(kLocal.c_str(), "daily", "schedule_id", c.id.c_str(), "\t%s=\"%s\"\n"), 0);
        WriteCrontab((c.line ? kLocalDaily : "") + kKept);
        EXPECT_EQ(CreateBackupSchedTask(cmd.c_str(), kLocal.c_str(), "daily", 0), 0);
        EXPECT_EQ(SectionValue(kLocal, "daily", "schedule_id"), c.idAfter);
        EXPECT_EQ(Tasks().size(), c.tasks);
        EXPECT_FALSE(Has(ReadFile(kCrontab), "-a \"daily\""));
    }
    // The id cannot be written (no such section): the line stays for the next run.
    WriteCrontab(kLocalDaily);
    EXPECT_EQ(CreateBackupSchedTask(cmd.c_str(), kLocal.c_str(), "gone", 0), -1);
    EXPECT_EQ(ReadFile(kCrontab).substr(0, kLocalDaily.size()), kLocalDaily);
    EXPECT_TRUE(Has(SyslogText(), "TLIBCFileSetSectionValue() failed!! task=[gone], tenverr=[0x"));
}

// The store gives a removed task's id to the next new task: an id a backup
// section holds counts only while its task is the job's (the kind's
// application, the section's name). Another task at the id keeps all it has;
// the job gets a task of its own where it still has a schedule to move.
TEST_F(SchedStepsTest, AStoredIdCountsOnlyForTheJobsOwnTask)
{
    const std::string cmd = "/usr/tenv/bin/tenvlocalbkp -a \"daily\"";
    const struct {
        const char* what;
        const char* name;
        const char* app;
        bool jobs;
    } rows[] = {
        {"a disk test", "Test on disk 1", "TENV.QDS.TaskScheduler.SMART", false},
        {"another job of the kind", "weekly", "TENV.QDS.BackupApp.LocalBackup", false},
        {"a job of another kind of that name", "daily", "TENV.QDS.BackupApp.NetBackup", false},
        {"the job's own", "daily", "TENV.QDS.BackupApp.LocalBackup", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (bool create : {false, true}) {
            SCOPED_TRACE(create ? "CreateBackupSchedTask" : "UpdateBackupSchedCommand");
            // A fresh appliance and task store for each.
            TearDown();
            SetUp();
            WriteCrontab(kKept);
            qvx::SchedTask t(TENVSchedTaskAlloc());
            ASSERT_TRUE(t);
            TENVSchedTaskSetName(t.get(), row.name);
            TENVSchedTaskSetApp(t.get(), row.app);
            TENVSchedTaskSetCmd(t.get(), "/bin/true");
            ASSERT_EQ(TENVSchedTaskSave(t.get()), 0);
            int32_t id = -1;
            ASSERT_EQ(TENVSchedTaskGetId(&id, t.get()), 0);
            const std::string before = Task(id);
            const std::string stored = std::to_string(id);
            WriteFile(kLocal, "[daily]\n\tschedule_id=\"" + stored + "\"\n");
            const size_t tasks = Tasks().size();
            if (create) {
                WriteCrontab(kLocalDaily + kKept);
                EXPECT_EQ(CreateBackupSchedTask(cmd.c_str(), kLocal.c_str(), "daily", 0), 0);
                // The job's own task stays its task; beside another's it gets
                // one of its own.
                const std::string now = SectionValue(kLocal, "daily", "schedule_id");
                EXPECT_EQ(now == stored, row.jobs) << now;
                EXPECT_EQ(Tasks().size(), tasks + (row.jobs ? 0 : 1));
                EXPECT_TRUE(row.jobs || Task(atol(now.c_str())).ends_with("| " + cmd)) << Task(atol(now.c_str()));
                EXPECT_EQ(ReadFile(kCrontab).find("-a \"daily\""), std::string::npos);
            } else {
                EXPECT_EQ(UpdateBackupSchedCommand(), 0);
                EXPECT_EQ(SectionValue(kLocal, "daily", "schedule_id"), stored);
                EXPECT_EQ(Tasks().size(), tasks);
            }
            if (row.jobs) {
                EXPECT_TRUE(create || Task(id).ends_with("| " + cmd)) << Task(id);
            } else {
                EXPECT_EQ(Task(id), before);
                EXPECT_TRUE(
                    Has(SyslogText(), "Task " + stored + " is not the schedule of backup task [daily] of " + kLocal));
            }
        }
    }

    // Killed after it saved the job's own task, before it wrote the id: the
    // next run takes that task for the job, and makes no second one.
    TearDown();
    SetUp();
    WriteCrontab(kLocalDaily + kKept);
    qvx::SchedTask disk(TENVSchedTaskAlloc());
    ASSERT_TRUE(disk);
    TENVSchedTaskSetName(disk.get(), "Test on disk 1");
    TENVSchedTaskSetApp(disk.get(), "TENV.QDS.TaskScheduler.SMART");
    ASSERT_EQ(TENVSchedTaskSave(disk.get()), 0);
    WriteFile(kLocal, "[daily]\n\tschedule_id=\"1\"\n");
    KDouble::SetRules({"kill call=open path=" + kLocal + ".~* at=1"});
    EXPECT_EQ(InChild([&] { return CreateBackupSchedTask(cmd.c_str(), kLocal.c_str(), "daily", 0); }), 128 + SIGKILL);
    KDouble::SetRules({});
    EXPECT_EQ(SectionValue(kLocal, "daily", "schedule_id"), "1");
    EXPECT_EQ(CreateBackupSchedTask(cmd.c_str(), kLocal.c_str(), "daily", 0), 0);
    EXPECT_EQ(SectionValue(kLocal, "daily", "schedule_id"), "2");
    EXPECT_EQ(Tasks().size(), 2u);
    EXPECT_TRUE(Task(2).ends_with("| " + cmd)) << Task(2);
    EXPECT_FALSE(Has(ReadFile(kCrontab), "-a \"daily\""));
}

TEST_F(SchedStepsTest, BackupTasksGetTheirCurrentCommand)
{
    SeedBackups();
    WriteFile(kLocal, "[daily]\n\tdest=\"usb1\"\n[nosched]\n\tdest=\"usb2\"\n");
    WriteCrontab(kLocalDaily + kKept + "45\t5\t*\t*\t0\troot\t/usr/tenv/bin/tenvlunbkp --eq \"lunnet\"\n");
    ASSERT_EQ(UpdateBackupSchedToTask(), 0);
    // Tasks 1 and 2 as an older system left them: another command, flags off.
    for (long id : {1L, 2L}) {
        qvx::SchedTask t(TENVSchedTaskAlloc());
        ASSERT_EQ(TENVSchedTaskLoad(id, t.get()), 0);
        TENVSchedTaskSetCmd(t.get(), "/usr/tenv/bin/oldbkp");
        TENVSchedTaskSetCanRunAppSameTime(t.get(), 0);
        TENVSchedTaskSetCanRunTaskSameTime(t.get(), 0);
        ASSERT_EQ(TENVSchedTaskSave(t.get()), 0);
    }
    // An id whose task is gone fails its kind only.
    ASSERT_EQ(TLIBCFileSetSectionValue(kNet.c_str(), "net1", "schedule_id", "9", "\t%s=\"%s\"\n"), 0);
    RunTwice(UpdateBackupSchedCommand, 0, {kCrontab, kLocal, kNet, kS3, kLun});
    std::vector<std::string> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_TRUE(
        tasks[0].ends_with("| 0100110 | TENV.QDS.BackupApp.LocalBackup | #backup:app_name# |  | "
                           "#tree:leaf_usbbkp# | /usr/tenv/bin/tenvlocalbkp -a \"daily\""))
        << tasks[0];
    EXPECT_TRUE(
        tasks[1].ends_with("| 0100110 | TENV.QDS.BackupApp.LUNBackup | #backup:app_name# |  | "
                           "#lunbkp:net_lunbkp# | /usr/tenv/bin/tenvlunbkp --eq \"lunnet\""))
        << tasks[1];
    std::string log = SyslogText();
    EXPECT_TRUE(Has(log, "Failed to load schedule.")) << log;
    EXPECT_TRUE(Has(log, "UpdateBackupSchedSetting() failed, network backup.")) << log;
    EXPECT_FALSE(Has(log, "UpdateBackupSchedSetting() failed, local backup.")) << log;
}

// ---- Disk-test schedules ----

int (*gRealCreate)(TENV_SCHED_TASK*) = nullptr;
int gCreatesLeft = 0;

// The store's create, failing once the allowed number of tasks is made.
int CountedCreate(TENV_SCHED_TASK* pTask)
{
    if (gCreatesLeft-- <= 0) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    return gRealCreate(pTask);
}

class SmartStepTest : public SchedStepsTest {
protected:
    void SetUp() override
    {
        SchedStepsTest::SetUp();
        // Internal bays sda-sdd, eSATA sde-sdh (sdf-sdh in a unit), USB sdi.
        WriteFile(
            "/etc.defaults/tenvinfo.conf",
            "unique=\"tenv_88f6282_nas412\"\ninternalportcfg=\"0xf\"\nesataportcfg=\"0xf0\"\nusbportcfg=\"0x100\"\n");
        KDouble::Clear();
        EBoxSim::SetSupportWord(1);
        EBoxSim::AddHost(2, EBoxSim::Info("3726", "0", "KQT", "/dev/sdf,/dev/sdg,/dev/sdh", "2", "1"));
    }

    // The step in a process of its own: the disk ports are read once per
    // process. With creates >= 0 the store makes only that many tasks.
    static int Step(int creates = -1)
    {
        return InChild([creates] {
                   if (creates >= 0) {
                       qvx::sched::Registry* reg = qvx::sched::ProcessRegistry();
                       if (TENVSchedBackendInit() != 0) {
                           return 99;
                       }
                       gRealCreate = reg->entries[0].create;
                       gCreatesLeft = creates;
                       reg->entries[0].create = CountedCreate;
                   }
                   return UpdateSmartTaskToScheduler() + 10;
               }) -
               10;
    }
};

const std::string kSmartCron = "0\t3\t*\t*\t*\troot\t/usr/tenv/bin/smartctl -t short /dev/sda\n" + kKept +
                               "0\t4\t*\t*\t0\troot\t/usr/tenv/bin/smartctl -t long /dev/sde\n";

// 48 disks of expansion units: longer than 256 bytes in a command.
std::string ManyDisks()
{
    std::string list;
    for (char a = 'a'; a <= 'b'; ++a) {
        for (char b = 'a'; b <= 'x'; ++b) {
            list += std::string(list.empty() ? "" : ",") + "sd" + a + b;
        }
    }
    return list;
}
const std::string kManyDisks = ManyDisks();

TEST_F(SmartStepTest, SchedulesBecomeTasksNamedAfterTheirDisks)
{
    WriteFile(kCrontab, kSmartCron);
    WriteFile(kSmart,
              "sda\tquick\t7f\t3:15\n"
              "sde\textend\t41\t23:5\n"
              "/dev/sdg\tquick\t2\t1:0\n"
              "sdi\tquick\t7f\t2:0\n"
              "garbage\n"
              "sdb\tquick\t7f\t24:0\n"
              "sda$(:>/tmp/pwned)\tquick\t7f\t3:0\n"
              "sda\tquick\"}\t7f\t3:0\n" +
                  kManyDisks +
                  "\tquick\t7f\t3:0\n"
                  "sdc\tlong\t7f\t4:0");
    EXPECT_EQ(Step(), 0);
    std::vector<std::string> first = Snapshot({kCrontab, kSmart});
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(Snapshot({kCrontab, kSmart}), first);
    const std::string app = " | TENV.QDS.TaskScheduler.SMART | #smart:smart_toolbar_smart_test# | ";
    auto args = [](const std::string& disks, const std::string& type) {
        return "{\"selected_disks\":\"" + disks + "\",\"test_range\":\"sel\",\"test_style\":\"" + type + "\"}";
    };
    auto cmd = [](const std::string& disks, const std::string& type) {
        return "/usr/tenv/bin/tenv_smart_test --type=" + type + " --disk=sel " + disks;
    };
    // The action is the key the interface translates, without quotes.
    const std::string quick = " | #smart:smart_desc_quick_sel# | ";
    const std::string extend = " | #smart:smart_desc_extend_sel# | ";
    EXPECT_EQ(Tasks(), (std::vector<std::string>{
                           "1: Test on disk 1 | daily 1111111 03:15 0 3 | 10 | 0110101" + app + args("sda", "quick") +
                               quick + cmd("sda", "quick"),
                           "2: Test on eSata | weekly 1000001 23:05 0 23 | 10 | 0110101" + app + args("sde", "extend") +
                               extend + cmd("sde", "extend"),
                           "3: Test on KQT-1 disk 2 | weekly 0100000 01:00 0 1 | 10 | 0110101" + app +
                               args("/dev/sdg", "quick") + quick + cmd("/dev/sdg", "quick"),
                           "4: Test on sdi | daily 1111111 02:00 0 2 | 10 | 0110101" + app + args("sdi", "quick") +
                               quick + cmd("sdi", "quick"),
                           // A long list of disks: the whole command, not none.
                           "5: Test on " + kManyDisks + " | daily 1111111 03:00 0 3 | 10 | 0110101" + app +
                               args(kManyDisks, "quick") + quick + cmd(kManyDisks, "quick"),
                           "6: Test on disk 3 | daily 1111111 04:00 0 4 | 10 | 0110101" + app + args("sdc", "long") +
                               extend + cmd("sdc", "long"),
                       }));
    EXPECT_FALSE(PathExists(kSmart));
    EXPECT_FALSE(PathExists("/tmp/pwned"));
    EXPECT_EQ(ReadFile(kCrontab).substr(0, kKept.size()), kKept);
    EXPECT_FALSE(Has(ReadFile(kCrontab), "smartctl"));
}

TEST_F(SmartStepTest, AFailedSaveKeepsTheLinesNotYetConverted)
{
    WriteFile(kCrontab, kSmartCron);
    const std::string rest = "sde\textend\t41\t23:5\nsdi\tquick\t7f\t2:0";
    WriteFile(kSmart, "sda\tquick\t7f\t3:15\n" + rest);
    EXPECT_EQ(Step(1), -1);
    EXPECT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(ReadFile(kSmart), rest);
    EXPECT_EQ(ReadFile(kCrontab), kSmartCron + qvxtest::TaskLine("15\t3\t*\t*\t*\t", 1));
    std::string log = SyslogText();
    EXPECT_TRUE(Has(log, "Save task failed. [0x0B00 ")) << log;
    EXPECT_TRUE(Has(log, "Failed to move smarttasks.info to task scheduler")) << log;
    // The next run takes up the rest.
    EXPECT_EQ(Step(), 0);
    std::vector<std::string> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_TRUE(tasks[1].starts_with("2: Test on eSata")) << tasks[1];
    EXPECT_TRUE(tasks[2].starts_with("3: Test on sdi")) << tasks[2];
    EXPECT_FALSE(PathExists(kSmart));
    EXPECT_EQ(ReadFile(kCrontab).substr(0, kKept.size()), kKept);
    // No schedule file: nothing to do.
    EXPECT_EQ(Step(), 0);
}

}  // namespace
