// The automatic power back-end on the appliance's real files: ids made of the
// entries, create, edit and remove on "/etc/power_sched.conf", the power-on
// record handed to the board, the power-off lines of the crontab, runs, and
// the public task operations reaching it through the registry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "appliance.h"
#include "at_once.h"
#include "core/err.h"
#include "kdouble.h"
#include "qvx/sched_task.h"
#include "sched_task.h"
#include "scheduler/backend_tenvautopower.h"
#include "scheduler/backend_tenvschedule.h"
#include "scheduler/tenvschedsetter.h"
#include "services/crontab.h"
#include "sleeper.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::KDouble;
using qvxtest::NewTask;
using qvxtest::TaskPtr;
using Lines = std::vector<std::string>;

constexpr const char* kOthers = "SHELL=/bin/sh\n0\t4\t*\t*\t*\troot\t/usr/sbin/ntpdate pool\n";

// The packed word of an entry, as the file holds it.
std::string Word(int enabled, int mask, int hour, int minute)
{
    return std::to_string(enabled << 24 | mask << 16 | hour << 8 | minute);
}

// A power task as the interface would make one: the defaults, then the time.
TaskPtr PowerTask(const char* args, int state, const char* week, uint32_t hour, uint32_t minute)
{
    TaskPtr t = NewTask();
    EXPECT_EQ(tenvautopower_get_default(t.get()), 0);
    snprintf(t->appArgs, sizeof t->appArgs, "%s", args);
    snprintf(t->week, sizeof t->week, "%s", week);
    t->state = state;
    t->runHour = hour;
    t->runMin = minute;
    return t;
}

// The power-off lines cron runs, with their time fields.
std::string CheckLine(const char* minute, const char* hour, const char* wdays)
{
    return std::string(minute) + "\t" + hour + "\t*\t*\t" + wdays + "\troot\t" TENV_AUTOPOWER_CHECK "\n";
}

class TenvAutoPowerTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        // The board gets the times in UTC: keep local time equal to it.
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_TRUE(WriteFile(TENV_CRONTAB, kOthers));
    }
    void TearDown() override
    {
        unsetenv("TZ");
        tzset();
        ApplianceTest::TearDown();
    }
    // minute:hour:mask of each power-on time of the last record the board got.
    static std::string BoardTimes()
    {
        const auto records = KDouble::Records("ioctl", "POWERON_SET");
        return records.empty() ? "none" : records.back().Key("times");
    }
    static std::vector<long> ListedIds() { return qvxtest::ListedIds(tenvautopower_list); }
};

TEST_F(TenvAutoPowerTest, IdsAreMadeOfTheEntryAndDecodeBack)
{
    struct Case {
        TENV_POWER_SCHED entry;
        int bOff;
        long id;
    };
    const Case cases[] = {
        {{1, 127, 7, 30}, 0, 71270730},
        {{0, 62, 23, 0}, 1, 80622300},
        {{0, 1, 0, 0}, 0, 60010000},
        {{1, 64, 23, 59}, 1, 90642359},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tenvautopower_get_from_psched(&c.entry, c.bOff), c.id);
        TENV_POWER_SCHED back{9, 9, 9, 9};
        int bOff = -1;
        EXPECT_EQ(tenvautopower_id_decode(c.id, &back, &bOff), 1) << c.id;
        EXPECT_EQ(bOff, c.bOff) << c.id;
        EXPECT_EQ(back.enabled, c.entry.enabled) << c.id;
        EXPECT_EQ(back.mask, c.entry.mask) << c.id;
        EXPECT_EQ(back.hour, c.entry.hour) << c.id;
        EXPECT_EQ(back.minute, c.entry.minute) << c.id;
        EXPECT_EQ(tenvautopower_owns_id(c.id), 1);
    }
    EXPECT_EQ(tenvautopower_get_from_psched(nullptr, 0), -1);
    // Ids of the task store, and the edges of the range, are not ours.
    for (long id : {50000000L, -1L, 1L, 59999999L, 100000000L}) {
        EXPECT_EQ(tenvautopower_owns_id(id), 0) << id;
        EXPECT_EQ(tenvautopower_id_decode(id, nullptr, nullptr), 0) << id;
        TaskPtr t = NewTask();
        EXPECT_EQ(tenvautopower_get_by_id(id, t.get()), 0) << id;
        EXPECT_EQ(t->backend, -3);
    }
}

TEST_F(TenvAutoPowerTest, CreateEditRemoveOnThePowerScheduleFile)
{
    TaskPtr on = PowerTask("poweron", 1, "1111111", 7, 30);
    on->name[0] = '\0';
    ASSERT_EQ(tenvautopower_create(on.get()), 0);
    EXPECT_EQ(on->id, 71270730);
    EXPECT_STREQ(on->name, "Power task");
    TaskPtr off = PowerTask("poweroff", 0, "0111110", 23, 0);
    ASSERT_EQ(tenvautopower_create(off.get()), 0);
    EXPECT_EQ(off->id, 80622300);
    EXPECT_STREQ(off->name, "Power");
    EXPECT_EQ(ReadFile(TENV_POWER_SCHED_FILE),
              "[Power On schedule]\n" + Word(1, 127, 7, 30) + "\n[Power Off schedule]\n" + Word(0, 62, 23, 0) + "\n");

    // An edited minute moves the entry to a new id; the task keeps its old
    // one, which no longer loads.
    TaskPtr loaded = NewTask();
    ASSERT_EQ(tenvautopower_get_by_id(71270730, loaded.get()), 1);
    loaded->runMin = 45;
    EXPECT_EQ(tenvautopower_edit(loaded.get()), 0);
    EXPECT_EQ(loaded->id, 71270730);
    EXPECT_EQ(tenvautopower_get_by_id(71270730, loaded.get()), 0);
    EXPECT_EQ(tenvautopower_get_by_id(71270745, loaded.get()), 1);
    EXPECT_EQ(ListedIds(), (std::vector<long>{80622300, 71270745}));

    // Creating an identical entry replaces it: still one.
    TaskPtr same = PowerTask("poweroff", 0, "0111110", 23, 0);
    ASSERT_EQ(tenvautopower_create(same.get()), 0);
    EXPECT_EQ(ListedIds(), (std::vector<long>{80622300, 71270745}));

    // Remove: 1, then 0 for the same id; ids of no entry and not ours are 0.
    KDouble::ClearRecords();
    EXPECT_EQ(tenvautopower_remove(80622300), 1);
    EXPECT_EQ(BoardTimes(), "45:07:127");
    KDouble::ClearRecords();
    for (long id : {80622300L, 90010101L, 5L}) {
        EXPECT_EQ(tenvautopower_remove(id), 0) << id;
    }
    EXPECT_EQ(BoardTimes(), "none");  // nothing changed, nothing synced
    EXPECT_EQ(ReadFile(TENV_POWER_SCHED_FILE),
              "[Power On schedule]\n" + Word(1, 127, 7, 45) + "\n[Power Off schedule]\n");

    // An edit of an id stored nowhere adds the entry to the id's list.
    TaskPtr gone = PowerTask("poweroff", 1, "1000001", 6, 5);
    gone->id = 90650605;
    EXPECT_EQ(tenvautopower_edit(gone.get()), 0);
    EXPECT_EQ(ListedIds(), (std::vector<long>{90650605, 71270745}));
}

// Two processes adding power-off times at once: each list write holds the
// lock of every task write, so no entry is lost to the other's rewrite.
TEST_F(TenvAutoPowerTest, EntriesAddedAtOnceByTwoProcessesAreAllKept)
{
    constexpr int kEach = 15;
    EXPECT_TRUE(qvxtest::BothAtOnce([](int p) {
        int failed = 0;
        for (int i = 0; i < kEach; ++i) {
            TaskPtr t = PowerTask("poweroff", 1, "1111111", 22 + p, i);
            failed += tenvautopower_create(t.get()) != 0;
        }
        return failed;
    }));
    TENV_POWER_SCHED list[TENV_AUTOPOWER_MAX];
    EXPECT_EQ(TENVAutoPowerConfGet(1, TENV_AUTOPOWER_MAX, list), 2 * kEach);
}

// A damaged entry (a field out of its range: a file edited by hand, or
// broken) can make the id of a good one. It stands for no time: it is not
// listed, loaded, edited or removed in the good one's place, gets no line
// and reaches no board, and a write of its list keeps it as it stands.
TEST_F(TenvAutoPowerTest, ADamagedEntryStandsForNothingElse)
{
    // 03:50 daily, and hour 2 with a minute byte of 150: both make 91270350.
    const std::string good = Word(1, 127, 3, 50);
    const std::string damaged = Word(1, 127, 2, 150);
    ASSERT_TRUE(WriteFile(TENV_POWER_SCHED_FILE, "[Power On schedule]\n" + damaged + "\n" + Word(1, 127, 7, 30) +
                                                     "\n[Power Off schedule]\n" + damaged + "\n" + good + "\n"));
    EXPECT_EQ(ListedIds(), (std::vector<long>{91270350, 71270730}));
    EXPECT_NE(SyslogText().find("PowerOff entry 0 out of range, not listed."), std::string::npos);
    TaskPtr t = NewTask();
    ASSERT_EQ(tenvautopower_get_by_id(91270350, t.get()), 1);
    EXPECT_EQ(t->runHour, 3u);
    EXPECT_EQ(t->runMin, 50u);
    EXPECT_STREQ(t->name, "Poweroff 1");

    EXPECT_EQ(tenvautopower_remove(91270350), 1);
    EXPECT_EQ(ReadFile(TENV_POWER_SCHED_FILE), "[Power On schedule]\n" + damaged + "\n" + Word(1, 127, 7, 30) +
                                                   "\n[Power Off schedule]\n" + damaged + "\n");
    EXPECT_EQ(ReadFile(TENV_CRONTAB), kOthers);
    EXPECT_EQ(BoardTimes(), "30:07:127");
    EXPECT_EQ(tenvautopower_get_by_id(91270350, t.get()), 0);
    EXPECT_EQ(tenvautopower_remove(91270350), 0);

    // The time the masks would make of it (02:22) is a new entry of its own.
    TaskPtr late = PowerTask("poweroff", 1, "1111111", 2, 22);
    ASSERT_EQ(tenvautopower_create(late.get()), 0);
    EXPECT_EQ(late->id, 91270222);
    EXPECT_EQ(ReadFile(TENV_POWER_SCHED_FILE), "[Power On schedule]\n" + damaged + "\n" + Word(1, 127, 7, 30) +
                                                   "\n[Power Off schedule]\n" + damaged + "\n" + Word(1, 127, 2, 22) +
                                                   "\n");
    EXPECT_EQ(ReadFile(TENV_CRONTAB), std::string(kOthers) + CheckLine("22", "2", "*"));
}

TEST_F(TenvAutoPowerTest, IdenticalEntriesShareAnIdAndLoadingFindsTheFirst)
{
    const std::string twice = Word(1, 2, 8, 0);
    ASSERT_TRUE(WriteFile(TENV_POWER_SCHED_FILE, "[Power On schedule]\n" + Word(0, 1, 1, 1) + "\n" + twice + "\n" +
                                                     twice + "\n[Power Off schedule]\n"));
    const long id = 70020800;
    EXPECT_EQ(ListedIds(), (std::vector<long>{id, id, 60010101}));
    TaskPtr t = NewTask();
    ASSERT_EQ(tenvautopower_get_by_id(id, t.get()), 1);
    EXPECT_STREQ(t->name, "Poweron 1");
    // Removing it takes the first of the two.
    EXPECT_EQ(tenvautopower_remove(id), 1);
    EXPECT_EQ(ListedIds(), (std::vector<long>{id, 60010101}));
    ASSERT_EQ(tenvautopower_get_by_id(id, t.get()), 1);
    EXPECT_STREQ(t->name, "Poweron 1");
}

TEST_F(TenvAutoPowerTest, RefusedTasksWriteNothing)
{
    ASSERT_TRUE(
        WriteFile(TENV_POWER_SCHED_FILE, "[Power On schedule]\n[Power Off schedule]\n" + Word(1, 1, 2, 3) + "\n"));
    struct Case {
        const char* what;
        const char* args;
        const char* week;
        uint32_t hour, minute;
        int code;
        const char* logged;
    };
    const Case cases[] = {
        {"app args", "powerof", "1111111", 1, 0, -1, "Invalid app args for power [powerof]"},
        {"app args in capitals", "POWERON", "1111111", 1, 0, -1, "Invalid app args for power [POWERON]"},
        // 31:75 would be packed as another time.
        {"hour 24", "poweron", "1111111", 24, 0, 0x0D00, "convert task from power schedule failed."},
        {"minute 75", "poweroff", "1111111", 3, 75, 0x0D00, "convert task from power schedule failed."},
        {"no weekday", "poweroff", "0000000", 3, 0, 0x0D00, "convert task from power schedule failed."},
    };
    const std::string before = ReadFile(TENV_POWER_SCHED_FILE);
    for (const Case& c : cases) {
        TaskPtr t = PowerTask(c.args, 1, c.week, c.hour, c.minute);
        TLIBCErrSetCode(0);
        EXPECT_EQ(tenvautopower_create(t.get()), -1) << c.what;
        if (c.code != -1) {
            EXPECT_EQ(TLIBCErrGet(), c.code) << c.what;
        }
        EXPECT_NE(SyslogText().find(c.logged), std::string::npos) << c.what;
    }
    // An edit to an out-of-range time is refused the same way.
    TaskPtr t = NewTask();
    ASSERT_EQ(tenvautopower_get_by_id(90010203, t.get()), 1);
    t->runHour = 31;
    TLIBCErrSetCode(0);
    EXPECT_EQ(tenvautopower_edit(t.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_EQ(ReadFile(TENV_POWER_SCHED_FILE), before);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), kOthers);
    EXPECT_TRUE(KDouble::Records("ioctl", "POWERON_SET").empty());
}

TEST_F(TenvAutoPowerTest, AFullListTakesNoMoreEntries)
{
    std::string full = "[Power On schedule]\n[Power Off schedule]\n";
    for (int i = 0; i < TENV_AUTOPOWER_MAX; ++i) {
        full += Word(0, 1 + i % 127, i % 24, i / 24) + "\n";
    }
    ASSERT_TRUE(WriteFile(TENV_POWER_SCHED_FILE, full));
    TaskPtr extra = PowerTask("poweroff", 1, "1111111", 12, 0);
    TLIBCErrSetCode(0);
    EXPECT_EQ(tenvautopower_create(extra.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0100);
    EXPECT_NE(SyslogText().find("set task failed. [91271200]"), std::string::npos);
    // An entry already there is still replaced in place.
    TaskPtr first = NewTask();
    ASSERT_EQ(tenvautopower_get_by_id(80010000, first.get()), 1);
    EXPECT_EQ(ReadFile(TENV_POWER_SCHED_FILE), full);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), kOthers);
    first->runMin = 1;
    EXPECT_EQ(tenvautopower_edit(first.get()), 0);
    EXPECT_EQ(ListedIds().size(), 100u);
}

TEST_F(TenvAutoPowerTest, SyncProgramsTheBoardAndThePowerOffLines)
{
    qvxtest::Sleeper crond({"crond"}, TENV_CROND_PID, {"QVX_SLEEPER_CRONTAB=" TENV_CRONTAB});
    // Old power-off lines, more than one, among other owners' lines; a
    // variable that spells the command is no line of it.
    const std::string variable = "CHECK=" TENV_AUTOPOWER_CHECK "\n";
    ASSERT_TRUE(WriteFile(TENV_CRONTAB, std::string(kOthers) + variable + CheckLine("1", "1", "*") +
                                            "5\t5\t*\t*\t*\troot\t/bin/x\n" + CheckLine("2", "2", "*") +
                                            CheckLine("3", "3", "1")));
    // Power-on: one disabled; power-off: one disabled, one out of range (a
    // file edited by hand), one on weekends.
    ASSERT_TRUE(WriteFile(TENV_POWER_SCHED_FILE, "[Power On schedule]\n" + Word(1, 127, 7, 30) + "\n" +
                                                     Word(0, 2, 9, 0) + "\n" + Word(1, 62, 6, 15) +
                                                     "\n[Power Off schedule]\n" + Word(0, 127, 22, 0) + "\n" +
                                                     Word(1, 127, 31, 0) + "\n" + Word(1, 65, 23, 30) + "\n"));
    EXPECT_EQ(tenvautopower_sync(), 0);
    EXPECT_EQ(BoardTimes(), "30:07:127,15:06:62");
    EXPECT_EQ(ReadFile(TENV_CRONTAB),
              std::string(kOthers) + variable + "5\t5\t*\t*\t*\troot\t/bin/x\n" + CheckLine("30", "23", "0,6"));
    EXPECT_NE(SyslogText().find("Power off entry 1 out of range, skipped."), std::string::npos);
    // The lines go in one rewrite, with one reload.
    EXPECT_EQ(crond.Signals(), Lines{"HUP"});
    EXPECT_EQ(crond.Rejected(), Lines{});

    // No power-off entry enabled: no line, one reload; nothing enabled to
    // power on: the board's record is empty.
    ASSERT_TRUE(WriteFile(TENV_POWER_SCHED_FILE, "[Power On schedule]\n" + Word(0, 1, 1, 1) +
                                                     "\n[Power Off schedule]\n" + Word(0, 1, 1, 1) + "\n"));
    EXPECT_EQ(tenvautopower_sync(), 0);
    EXPECT_EQ(BoardTimes(), "-");
    EXPECT_EQ(ReadFile(TENV_CRONTAB), std::string(kOthers) + variable + "5\t5\t*\t*\t*\troot\t/bin/x\n");
    EXPECT_EQ(crond.Signals(), (Lines{"HUP", "HUP"}));

    // A file without its power-on section cannot be pushed: the lines still
    // follow the power-off list, the sync fails and a mark of an unfinished
    // change stays for the next call.
    ASSERT_TRUE(WriteFile(qvx::sched::kPowerSyncMark, ""));
    ASSERT_TRUE(WriteFile(TENV_POWER_SCHED_FILE, "[Power Off schedule]\n" + Word(1, 1, 1, 1) + "\n"));
    EXPECT_EQ(tenvautopower_sync(), -1);
    EXPECT_NE(SyslogText().find("set auto poweron failed."), std::string::npos);
    EXPECT_EQ(ReadFile(TENV_CRONTAB),
              std::string(kOthers) + variable + "5\t5\t*\t*\t*\troot\t/bin/x\n" + CheckLine("1", "1", "0"));
    EXPECT_TRUE(PathExists(qvx::sched::kPowerSyncMark));
    ASSERT_TRUE(WriteFile(TENV_POWER_SCHED_FILE, "[Power On schedule]\n[Power Off schedule]\n"));
    EXPECT_EQ(tenvautopower_sync(), 0);
    EXPECT_FALSE(PathExists(qvx::sched::kPowerSyncMark));
}

// The enabled times of the file's power-on list as the board's record shows
// them ("-" for none), and the check lines its power-off list makes.
std::string FileBoardTimes()
{
    TENV_POWER_SCHED list[TENV_AUTOPOWER_MAX];
    const int n = TENVAutoPowerConfGet(0, TENV_AUTOPOWER_MAX, list);
    std::string times;
    for (int i = 0; i < n; ++i) {
        if (list[i].enabled == 1 && qvx::services::PowerEntryInRange(list[i])) {
            char word[16];
            snprintf(word, sizeof word, "%02u:%02u:%u", list[i].minute, list[i].hour, list[i].mask);
            times += (times.empty() ? "" : ",") + std::string(word);
        }
    }
    return times.empty() ? "-" : times;
}

Lines FileCheckLines()
{
    TENV_POWER_SCHED list[TENV_AUTOPOWER_MAX];
    const int n = TENVAutoPowerConfGet(1, TENV_AUTOPOWER_MAX, list);
    Lines lines;
    for (int i = 0; i < n; ++i) {
        if (list[i].enabled == 1) {
            TENVSCHEDULE s{list[i].mask, list[i].hour, 0, list[i].hour, list[i].minute, 0, TENV_AUTOPOWER_CHECK};
            char line[2048];
            EXPECT_TRUE(qvx::services::ScheduleLine(&s, line, sizeof line));
            lines.push_back(line);
        }
    }
    return lines;
}

Lines CrontabCheckLines()
{
    Lines lines;
    for (const std::string& line : ApplianceTest::RecordLines(TENV_CRONTAB)) {
        if (line.find(TENV_AUTOPOWER_CHECK) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A power write cut after any of its counted calls (a file made in /etc: the
// mark, a copy; a rename there; the board's request), then the next call of
// either back-end (a list, the task store's create, a power create), also
// after a reboot emptied /tmp: the crontab holds one check line per enabled
// power-off entry of the file and no other, the board's last record is the
// file's power-on list, and no mark is left.
TEST_F(TenvAutoPowerTest, AWriteCutAnywhereIsFinishedByTheNextCall)
{
    const std::string start = "[Power On schedule]\n" + Word(1, 127, 7, 30) + "\n[Power Off schedule]\n" +
                              Word(1, 127, 22, 10) + "\n" + Word(1, 62, 23, 20) + "\n";
    const std::string startLines = CheckLine("10", "22", "*") + CheckLine("20", "23", "1,2,3,4,5");
    struct Writer {
        const char* what;
        int (*write)();
    };
    const Writer writers[] = {
        {"create 21:00", [] { return tenvautopower_create(PowerTask("poweroff", 1, "1111111", 21, 0).get()); }},
        {"remove 22:10", [] { return tenvautopower_remove(91272210) == 1 ? 0 : 1; }},
        {"edit 07:30 to 08:00",
         [] {
             TaskPtr t = NewTask();
             return tenvautopower_get_by_id(71270730, t.get()) == 1 && (t->runHour = 8, true)
                        ? tenvautopower_edit(t.get())
                        : -1;
         }},
    };
    const char* const kinds[][3] = {
        {"open", "creat", "kill call=open path=/etc/*"},
        {"rename", "rename", "kill call=rename path=/etc/*"},
        {"ioctl", "POWERON_SET", "kill call=ioctl req=POWERON_SET"},
    };
    auto reset = [&] {
        ASSERT_TRUE(WriteFile(TENV_POWER_SCHED_FILE, start));
        ASSERT_TRUE(WriteFile(TENV_CRONTAB, kOthers + startLines));
        unlink(qvx::sched::kPowerSyncMark);
        unlink(TENV_SCHED_STORE);
        unlink(TENV_SCHED_STORE_RUN);
        qvxtest::KDouble::SetRules({});
        qvxtest::KDouble::ClearRecords();
    };
    int cut = 0;
    for (const Writer& w : writers) {
        // The calls of an unhindered write, counted.
        reset();
        qvxtest::KDouble::SetRules({std::string(kinds[0][2]) + " at=1000", std::string(kinds[1][2]) + " at=1000"});
        ASSERT_EQ(InChild(w.write), 0) << w.what;
        size_t counted[3];
        for (int k = 0; k < 3; ++k) {
            counted[k] = qvxtest::KDouble::Records(kinds[k][0], kinds[k][1]).size();
            EXPECT_GT(counted[k], 0u) << w.what << " " << kinds[k][0];
        }
        for (int k = 0; k < 3; ++k) {
            const auto& kind = kinds[k];
            for (size_t at = 1; at <= counted[k]; ++at, ++cut) {
                SCOPED_TRACE(std::string(w.what) + ", " + kind[2] + " at=" + std::to_string(at));
                reset();
                qvxtest::KDouble::SetRules({std::string(kind[2]) + " at=" + std::to_string(at)});
                EXPECT_EQ(InChild(w.write), 128 + SIGKILL);
                qvxtest::KDouble::SetRules({});
                const std::string boardBefore = BoardTimes();
                if (cut % 2 == 1) {
                    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
                        std::filesystem::remove_all(entry.path());
                    }
                }
                switch (cut % 3) {
                case 0:
                    EXPECT_EQ(ListedIds().empty(), false);
                    break;
                case 1:
                    EXPECT_EQ(InChild([] {
                                  TaskPtr t = NewTask();
                                  EXPECT_EQ(tenvschedule_get_default(t.get()), 0);
                                  return tenvschedule_create(t.get());
                              }),
                              0);
                    break;
                default:
                    EXPECT_EQ(tenvautopower_create(PowerTask("poweron", 0, "1000000", 5, 5).get()), 0);
                }
                EXPECT_EQ(CrontabCheckLines(), FileCheckLines());
                EXPECT_EQ(BoardTimes() == "none" ? boardBefore : BoardTimes(), FileBoardTimes());
                EXPECT_FALSE(PathExists(qvx::sched::kPowerSyncMark));
            }
        }
    }
    EXPECT_GT(cut, 9);
}

// Where the board cannot take the list the lines still follow the file; on
// a model without the board (no BIOS device) that is all that can follow,
// so no mark stays. A board that refuses keeps the mark: each later call
// tries again, logging the failure, and never fails for it.
TEST_F(TenvAutoPowerTest, ABoardThatCannotTakeTheListLeavesTheLinesRight)
{
    ASSERT_EQ(unlink("/dev/tenvbios"), 0);
    EXPECT_EQ(tenvautopower_create(PowerTask("poweroff", 1, "1111111", 21, 0).get()), -1);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), std::string(kOthers) + CheckLine("0", "21", "*"));
    EXPECT_FALSE(PathExists(qvx::sched::kPowerSyncMark));
    ResetAppliance();
    ASSERT_TRUE(WriteFile(TENV_CRONTAB, kOthers));

    qvxtest::KDouble::SetRules({"fail call=ioctl req=POWERON_SET errno=EIO"});
    EXPECT_EQ(tenvautopower_create(PowerTask("poweroff", 1, "1111111", 21, 0).get()), -1);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), std::string(kOthers) + CheckLine("0", "21", "*"));
    EXPECT_TRUE(PathExists(qvx::sched::kPowerSyncMark));
    EXPECT_EQ(ListedIds(), std::vector<long>{91272100});
    EXPECT_NE(SyslogText().find("Repair of the power schedule failed."), std::string::npos);
    EXPECT_TRUE(PathExists(qvx::sched::kPowerSyncMark));
    qvxtest::KDouble::SetRules({});
    EXPECT_EQ(ListedIds(), std::vector<long>{91272100});
    EXPECT_FALSE(PathExists(qvx::sched::kPowerSyncMark));
    EXPECT_EQ(BoardTimes(), "-");
}

// /etc full at the schedule's write: the write fails with the file as it
// was; full at the crontab's: the sync fails, the mark stays and each later
// call tries again without failing itself; with room again the next read
// puts the lines right.
TEST_F(TenvAutoPowerTest, AFullEtcLeavesTheMarkForTheNextCall)
{
    const std::string start = "[Power On schedule]\n[Power Off schedule]\n" + Word(1, 127, 22, 10) + "\n";
    ASSERT_TRUE(WriteFile(TENV_POWER_SCHED_FILE, start));
    ASSERT_TRUE(WriteFile(TENV_CRONTAB, kOthers + CheckLine("10", "22", "*")));
    qvxtest::KDouble::SetRules({"fail call=write path=/etc/power_sched.conf.~* errno=ENOSPC"});
    TLIBCErrSetCode(0);
    EXPECT_EQ(tenvautopower_create(PowerTask("poweroff", 1, "1111111", 21, 0).get()), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_WRITE);
    EXPECT_EQ(ReadFile(TENV_POWER_SCHED_FILE), start);

    qvxtest::KDouble::SetRules({"fail call=write path=/etc/crontab.~* errno=ENOSPC"});
    EXPECT_EQ(tenvautopower_create(PowerTask("poweroff", 1, "1111111", 21, 0).get()), -1);
    EXPECT_TRUE(PathExists(qvx::sched::kPowerSyncMark));
    EXPECT_EQ(ListedIds(), (std::vector<long>{91272100, 91272210}));
    EXPECT_NE(SyslogText().find("Repair of the power schedule failed."), std::string::npos);
    EXPECT_EQ(CrontabCheckLines(), Lines{"10\t22\t*\t*\t*\troot\t" TENV_AUTOPOWER_CHECK});
    qvxtest::KDouble::SetRules({});
    EXPECT_EQ(ListedIds(), (std::vector<long>{91272100, 91272210}));
    EXPECT_FALSE(PathExists(qvx::sched::kPowerSyncMark));
    EXPECT_EQ(CrontabCheckLines(), FileCheckLines());
}

TEST_F(TenvAutoPowerTest, ListAndLoadMakeTasksOfTheEntries)
{
    ASSERT_TRUE(WriteFile(TENV_POWER_SCHED_FILE, "[Power On schedule]\n" + Word(1, 127, 7, 30) +
                                                     "\n[Power Off schedule]\n" + Word(0, 62, 23, 0) + "\n" +
                                                     Word(1, 1, 0, 5) + "\n"));
    TENV_SCHED_TASK* list = NewTask().release();
    list->id = 99;
    EXPECT_EQ(tenvautopower_list(&list, nullptr), 3);
    struct Want {
        long id;
        const char* name;
        int state, type;
        const char* week;
        uint32_t hour, minute;
        int runFromUI;
        const char* args;
        const char* action;
    };
    const Want want[] = {
        {99, "", 0, 0, "", 0, 0, 0, "", ""},
        {90010005, "PowerOff task 1", 1, 2, "1000000", 0, 5, 1, "poweroff", "#schedule:power_off#"},
        {80622300, "PowerOff task 0", 0, 2, "0111110", 23, 0, 1, "poweroff", "#schedule:power_off#"},
        {71270730, "PowerOn task 0", 1, 1, "1111111", 7, 30, 0, "poweron", "#schedule:power_on#"},
    };
    const TENV_SCHED_TASK* t = list;
    for (const Want& w : want) {
        ASSERT_NE(t, nullptr);
        SCOPED_TRACE(w.id);
        EXPECT_EQ(t->id, w.id);
        EXPECT_STREQ(t->name, w.name);
        if (w.id != 99) {
            EXPECT_EQ(t->backend, -3);
            EXPECT_EQ(t->state, w.state);
            EXPECT_EQ(t->type, w.type);
            EXPECT_STREQ(t->week, w.week);
            EXPECT_EQ(t->runHour, w.hour);
            EXPECT_EQ(t->runMin, w.minute);
            EXPECT_EQ(t->repeatHour, 0u);
            EXPECT_EQ(t->lastWorkHour, w.hour);
            EXPECT_EQ(t->canRunFromUI, w.runFromUI);
            EXPECT_EQ(t->canEditName, 0);
            EXPECT_EQ(t->canEditOwner, 0);
            EXPECT_EQ(t->listable, 1);
            EXPECT_EQ(t->canRunTaskSameTime, 1);
            EXPECT_EQ(t->canRunAppSameTime, 1);
            EXPECT_STREQ(t->appArgs, w.args);
            EXPECT_STREQ(t->action, w.action);
            EXPECT_STREQ(t->app, "TENV.QDS.TaskScheduler.AutoPower");
            EXPECT_STREQ(t->appName, "#schedule:power_on_off#");
            EXPECT_EQ(strlen(t->nextTriggerTime), 16u) << t->nextTriggerTime;
        }
        t = t->next;
    }
    EXPECT_EQ(t, nullptr);
    TENVSchedTaskListFree(&list);

    // Loaded by id: lower case, no word "task".
    TaskPtr one = NewTask();
    ASSERT_EQ(tenvautopower_get_by_id(90010005, one.get()), 1);
    EXPECT_STREQ(one->name, "Poweroff 1");
    EXPECT_EQ(one->id, 90010005);
    ASSERT_EQ(tenvautopower_get_by_id(71270730, one.get()), 1);
    EXPECT_STREQ(one->name, "Poweron 0");

    // The filter keeps what it says; nothing kept leaves the list as it was.
    list = nullptr;
    EXPECT_EQ(tenvautopower_list(&list, [](const TENV_SCHED_TASK* x) { return x->state; }), 2);
    EXPECT_EQ(list->id, 90010005);
    EXPECT_EQ(list->next->id, 71270730);
    TENVSchedTaskListFree(&list);
    EXPECT_EQ(tenvautopower_list(&list, [](const TENV_SCHED_TASK*) { return 0; }), 0);
    EXPECT_EQ(list, nullptr);

    // A list that cannot be read fails the list and the load.
    ASSERT_TRUE(WriteFile(TENV_POWER_SCHED_FILE, "[Power On schedule]\n" + Word(1, 127, 7, 30) + "\n"));
    EXPECT_EQ(tenvautopower_list(&list, nullptr), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(tenvautopower_get_by_id(90010005, one.get()), -1);
    EXPECT_EQ(tenvautopower_list(nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
}

TEST_F(TenvAutoPowerTest, RunChecksOnlyBeforePoweringOff)
{
    struct Case {
        const char* args;
        int exitStatus;
        int status;
        const char* comment;
        size_t calls;
    };
    const Case cases[] = {
        {"poweron", 7, 3, "", 0},
        {"poweroff ", 7, 3, "", 0},
        {"poweroff", 0, 3, "", 1},
        {"poweroff", 7, 7, "7", 2},
    };
    for (const Case& c : cases) {
        SetToolAnswer(TENV_AUTOPOWER_CHECK, "", c.exitStatus);
        TaskPtr t = PowerTask(c.args, 1, "1111111", 1, 0);
        int status = 0;
        char comment[8] = "junk";
        EXPECT_EQ(tenvautopower_run(t.get(), &status, comment, sizeof comment), 0);
        EXPECT_EQ(status, c.status) << c.args << c.exitStatus;
        EXPECT_STREQ(comment, c.comment);
        EXPECT_EQ(ToolCalls(TENV_AUTOPOWER_CHECK).size(), c.calls);
    }
    TaskPtr t = PowerTask("poweroff", 1, "1111111", 1, 0);
    int status = 0;
    char comment[8];
    EXPECT_EQ(tenvautopower_run(t.get(), &status, comment, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_EQ(tenvautopower_run(t.get(), nullptr, comment, sizeof comment), -1);
}

TEST_F(TenvAutoPowerTest, PublicTaskOperationsReachIt)
{
    EXPECT_EQ(InChild([] {
                  qvxtest::Sleeper crond({"crond"}, TENV_CROND_PID, {"QVX_SLEEPER_CRONTAB=" TENV_CRONTAB});
                  qvx::SchedTask t(TENVSchedTaskAlloc());
                  EXPECT_NE(t, nullptr);
                  EXPECT_EQ(TENVSchedTaskSetBackend(t.get(), -3), 0);
                  EXPECT_EQ(TENVSchedTaskLoad(-1, t.get()), 0);
                  EXPECT_STREQ(t->name, "Power");
                  EXPECT_STREQ(t->appName, "#schedule:power_on_off#");
                  EXPECT_EQ(t->id, -1);
                  EXPECT_EQ(t->state, 1);
                  EXPECT_EQ(t->type, 1);
                  EXPECT_STREQ(t->week, "1111111");

                  // A new enabled power-off task: its entry, its line, and one
                  // reload.
                  snprintf(t->appArgs, sizeof t->appArgs, "%s", "poweroff");
                  t->runHour = 22;
                  t->runMin = 10;
                  EXPECT_EQ(TENVSchedTaskSave(t.get()), 0);
                  EXPECT_EQ(t->id, 91272210);
                  EXPECT_EQ(ReadFile(TENV_POWER_SCHED_FILE),
                            "[Power On schedule]\n[Power Off schedule]\n" + Word(1, 127, 22, 10) + "\n");
                  EXPECT_EQ(ReadFile(TENV_CRONTAB), std::string(kOthers) + CheckLine("10", "22", "*"));
                  EXPECT_EQ(crond.Signals(), Lines{"HUP"});
                  EXPECT_EQ(crond.Rejected(), Lines{});

                  // Found in entry 1 once entry 0 (the task store) answered 0.
                  qvx::SchedTask u(TENVSchedTaskAlloc());
                  EXPECT_EQ(TENVSchedTaskLoad(91272210, u.get()), 0);
                  EXPECT_EQ(u->backend, -3);
                  EXPECT_STREQ(u->name, "Poweroff 0");
                  // An edit through the operations, with its plug-in hooks.
                  u->state = 0;
                  EXPECT_EQ(TENVSchedTaskSave(u.get()), 0);
                  EXPECT_EQ(ReadFile(TENV_CRONTAB), kOthers);
                  EXPECT_EQ(TENVSchedTaskLoad(81272210, u.get()), 0);
                  EXPECT_EQ(TENVSchedTaskLoad(91272210, u.get()), -1);
                  EXPECT_EQ(TLIBCErrGet(), 0x2000);
                  return 0;
              }),
              0);
}

TEST_F(TenvAutoPowerTest, RegistersUnderItsOwnNameOnly)
{
    TENV_SCHED_BACKEND b{};
    EXPECT_EQ(tenvautopower_init("tenvschedule", &b), -1);
    EXPECT_NE(SyslogText().find("backend name is mismatch for tenvautopower!! [tenvschedule]"), std::string::npos);
    EXPECT_EQ(tenvautopower_init("tenvautopower", nullptr), -1);
    EXPECT_EQ(b.name, nullptr);
}

}  // namespace
