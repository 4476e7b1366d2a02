// Crontab lines keyed by their command: writing, reading back, removing, and
// the cron daemon's reload.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "core/lock.h"
#include "full_fs.h"
#include "lock_holder.h"
#include "services/crontab.h"
#include "sleeper.h"

namespace {

using qvxtest::ApplianceTest;
using Signals = std::vector<std::string>;

const std::string kHead = "# system jobs\n10\t1\t*\t*\t*\troot\t/usr/sbin/other-job --daily\n";

class CrontabTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        WriteFile(TENV_CRONTAB, kHead, 0600);
    }
    static TENVSCHEDULE Schedule(int mask, int start, int step, int end, int minute, const std::string& cmd)
    {
        TENVSCHEDULE s{};
        s.wdayMask = mask;
        s.hourStart = start;
        s.hourStep = step;
        s.hourEnd = end;
        s.minute = minute;
        snprintf(s.szCmd, sizeof(s.szCmd), "%s", cmd.c_str());
        return s;
    }
};

TEST_F(CrontabTest, WrittenLinesAndWhatReadsBack)
{
    struct Case {
        TENVSCHEDULE in;
        const char* line;  // appended after the other job's
        int mask, start, step, end, runs;
    } cases[] = {
        {Schedule(127, 3, 0, 3, 30, "/usr/bin/job"), "30\t3\t*\t*\t*\troot\t/usr/bin/job\n", 127, 3, 0, 3, 1},
        {Schedule(65, 0, 6, 12, 0, "/usr/bin/job"), "0\t0-12/6\t*\t*\t0,6\troot\t/usr/bin/job\n", 65, 0, 6, 12, 3},
        // A step with equal hours is no step.
        {Schedule(2, 5, 4, 5, 59, "/usr/bin/job"), "59\t5\t*\t*\t1\troot\t/usr/bin/job\n", 2, 5, 0, 5, 1},
        // Bits above Saturday are not written.
        {Schedule(0x80 | 0x22, 23, 0, 23, 0, "/usr/bin/job"), "0\t23\t*\t*\t1,5\troot\t/usr/bin/job\n", 0x22, 23, 0, 23,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteFile(TENV_CRONTAB, kHead);
        TENVSCHEDULE in = c.in;
        ASSERT_EQ(TENVScheduleSetNoHup(&in, 0), 0);
        EXPECT_EQ(ReadFile(TENV_CRONTAB), std::string(kHead) + c.line);
        TENVSCHEDULE out{};
        ASSERT_EQ(TENVScheduleGet("/usr/bin/job", &out), 1);
        EXPECT_EQ(out.wdayMask, c.mask);
        EXPECT_EQ(out.hourStart, c.start);
        EXPECT_EQ(out.hourStep, c.step);
        EXPECT_EQ(out.hourEnd, c.end);
        EXPECT_EQ(out.minute, c.in.minute);
        EXPECT_EQ(out.runsPerDay, c.runs);
        EXPECT_STREQ(out.szCmd, "/usr/bin/job");
    }
}

TEST_F(CrontabTest, ReadingHandWrittenLines)
{
    struct Case {
        const char* line;
        int result;
        int mask;
        const char* message;  // in syslog
    } cases[] = {
        {"5\t2\t*\t*\t1,7\troot\t/usr/bin/job", 1, 2, nullptr},
        {"5\t2\t*\t*\t0,,9,3\troot\t/usr/bin/job", 1, 9, "wday field exceeded. : 9"},
        {"5\t1,13\t*\t*\t*\troot\t/usr/bin/job", -1, 0, "TENVScheduleGet(" /* line */},
        {"5\t24\t*\t*\t*\troot\t/usr/bin/job", -1, 0, "hour field exceeded."},
        {"5\t0-30/2\t*\t*\t*\troot\t/usr/bin/job", -1, 0, "hour field exceeded."},
        // Ranges that run nothing, which no schedule could be written as.
        {"5\t0-22/0\t*\t*\t0,,9,3\troot\t/usr/bin/job --x", -1, 0, "hour field format error. : 0-22/0"},
        {"5\t9-3/2\t*\t*\t*\troot\t/usr/bin/job", -1, 0, "hour field format error. : 9-3/2"},
        // A line is found only when every field converts: a blank in the
        // weekdays, a text too long for its field, a minute out of range,
        // hours or weekdays that are no numbers.
        {"5\t1-23/2\t*\t*\tstart day\t/usr/bin/job -x", -1, 0, "malformed"},
        {"5\t2\t*\t*\t0,1,2,3,4,5,6,0,1,2,3,4,5,6\troot\t/usr/bin/job", -1, 0, "malformed"},
        // Without a user the text is the user's column: the line has no
        // command, and none is found.
        {"5\t2\t*\t*\t*\t/usr/bin/job", 0, 0, nullptr},
        {"99\t2\t*\t*\t*\troot\t/usr/bin/job", -1, 0, "malformed"},
        {"-5\t2\t*\t*\t*\troot\t/usr/bin/job", -1, 0, "malformed"},
        {"5\tab\t*\t*\t*\troot\t/usr/bin/job", -1, 0, "hour field format error. : ab"},
        {"5\t1-5/2x\t*\t*\t*\troot\t/usr/bin/job", -1, 0, "hour field format error. : 1-5/2x"},
        {"5\t2\t*\t*\t1,mon\troot\t/usr/bin/job", -1, 0, "wday field format error. : 1,mon"},
    };
    TENVSCHEDULE before{};
    before.wdayMask = before.hourStart = before.hourStep = before.hourEnd = before.minute = before.runsPerDay = 7;
    snprintf(before.szCmd, sizeof(before.szCmd), "as the caller left it");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ResetAppliance();
        WriteFile(TENV_CRONTAB, std::string(kHead) + c.line + "\n");
        TENVSCHEDULE out = before;
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVScheduleGet("/usr/bin/job", &out), c.result);
        if (c.result == 1) {
            EXPECT_EQ(out.wdayMask, c.mask);
        } else {
            EXPECT_EQ(TLIBCErrGet(), c.result == 0 ? TLIBC_ERR_NOT_FOUND : TLIBC_ERR_BAD_FORMAT);
            EXPECT_EQ(memcmp(&out, &before, sizeof(out)), 0) << "the record is half filled";
        }
        if (c.message != nullptr) {
            EXPECT_NE(SyslogText().find(c.message), std::string::npos) << SyslogText();
        }
    }
    ResetAppliance();
    WriteFile(TENV_CRONTAB, std::string(kHead) + "5\t1,13\t*\t*\t*\troot\t/usr/bin/job\n");
    TENVSCHEDULE out{};
    EXPECT_EQ(TENVScheduleGet("/usr/bin/job", &out), -1);
    EXPECT_NE(SyslogText().find("hour field format error. : 1,13"), std::string::npos);

    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVScheduleGet("/usr/bin/absent", &out), 0);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_NOT_FOUND);

    // A range of one hour is that hour, as the writer gives it back.
    WriteFile(TENV_CRONTAB, std::string(kHead) + "5\t5-5/4\t*\t*\t*\troot\t/usr/bin/job\n");
    ASSERT_EQ(TENVScheduleGet("/usr/bin/job", &out), 1);
    EXPECT_EQ(out.hourStart, 5);
    EXPECT_EQ(out.hourEnd, 5);
    EXPECT_EQ(out.hourStep, 0);
    EXPECT_EQ(out.runsPerDay, 1);
}

TEST_F(CrontabTest, AppendAddsReplaceKeepsOneLine)
{
    TENVSCHEDULE s = Schedule(127, 1, 0, 1, 0, "/usr/bin/job");
    ASSERT_EQ(TENVScheduleSetNoHup(&s, 1), 0);
    ASSERT_EQ(TENVScheduleSetNoHup(&s, 1), 0);
    const std::string line = "0\t1\t*\t*\t*\troot\t/usr/bin/job\n";
    EXPECT_EQ(ReadFile(TENV_CRONTAB), kHead + line + line);

    WriteFile(TENV_CRONTAB, kHead);
    ASSERT_EQ(TENVScheduleSetNoHup(&s, 0), 0);
    s.minute = 7;
    ASSERT_EQ(TENVScheduleSetNoHup(&s, 0), 0);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), kHead + std::string("7\t1\t*\t*\t*\troot\t/usr/bin/job\n"));
}

TEST_F(CrontabTest, CommandWithBlanksIsWrittenWholeAndReadAsItsFirstWord)
{
    TENVSCHEDULE s = Schedule(127, 4, 0, 4, 15, "/usr/bin/job --all 'x y'");
    ASSERT_EQ(TENVScheduleSetNoHup(&s, 0), 0);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), kHead + std::string("15\t4\t*\t*\t*\troot\t/usr/bin/job --all 'x y'\n"));
    TENVSCHEDULE out{};
    ASSERT_EQ(TENVScheduleGet("/usr/bin/job --all", &out), 1);
    EXPECT_STREQ(out.szCmd, "/usr/bin/job");
    // The record's own command may be the key.
    ASSERT_EQ(TENVScheduleGet(s.szCmd, &s), 1);
    EXPECT_STREQ(s.szCmd, "/usr/bin/job");
}

// A command is looked for in the command of each job line only: one that
// spells a time field, the user, a variable or words of a comment takes no
// other job's line, so replacing its line adds one and removing it changes
// nothing. Part of a job's own command still finds the job.
TEST_F(CrontabTest, CommandsThatSpellOtherColumnsTakeNoOtherLine)
{
    const std::string crontab =
        "MAILTO=root\n"
        "PATH = /sbin:/bin\n"
        "; comment root 3\n"
        "30\t3\t*\t*\t*\troot\t/usr/bin/a\n"
        "@daily root /usr/bin/c\n"
        "0  1 * * 1   root   /usr/bin/b --x\n";
    const std::string added = "7\t7\t*\t*\t*\troot\tnew\n";
    for (const char* cmd : {"root", "*", "3", "30\t3", "1", "@daily", "MAILTO", "MAILTO=root", "PATH", "=", "comment",
                            "root\t/usr/bin/a", "root   /usr/bin/b"}) {
        SCOPED_TRACE(::testing::PrintToString(cmd));
        WriteFile(TENV_CRONTAB, crontab);
        TENVSCHEDULE out{};
        EXPECT_EQ(TENVScheduleGet(cmd, &out), 0);
        EXPECT_EQ(TENVCrontabUpdate(cmd, nullptr, 0), 0);
        EXPECT_EQ(ReadFile(TENV_CRONTAB), crontab);
        EXPECT_EQ(TENVCrontabUpdate(cmd, "7\t7\t*\t*\t*\troot\tnew", 0), 0);
        EXPECT_EQ(ReadFile(TENV_CRONTAB), crontab + added);
    }
    struct Case {
        const char* cmd;
        const char* gone;  // the job line it takes
    } own[] = {{"/usr/bin/a", "30\t3\t*\t*\t*\troot\t/usr/bin/a\n"},
               {"b --x", "0  1 * * 1   root   /usr/bin/b --x\n"},
               {"/usr/bin/c", "@daily root /usr/bin/c\n"}};
    for (const Case& c : own) {
        SCOPED_TRACE(c.cmd);
        WriteFile(TENV_CRONTAB, crontab);
        EXPECT_EQ(TENVCrontabUpdate(c.cmd, nullptr, 0), 0);
        std::string left = crontab;
        left.erase(left.find(c.gone), strlen(c.gone));
        EXPECT_EQ(ReadFile(TENV_CRONTAB), left);
    }
    TENVSCHEDULE out{};
    WriteFile(TENV_CRONTAB, crontab);
    EXPECT_EQ(TENVScheduleGet("/usr/bin/a", &out), 1);
    EXPECT_EQ(out.minute, 30);
}

TEST_F(CrontabTest, LongLineIsReplacedNotStuck)
{
    std::string cmd = "/usr/bin/job " + std::string(200, 'a');
    TENVSCHEDULE s = Schedule(127, 4, 0, 4, 15, cmd);
    ASSERT_EQ(TENVScheduleSetNoHup(&s, 0), 0);
    s.minute = 16;
    ASSERT_EQ(TENVScheduleSetNoHup(&s, 0), 0);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), kHead + "16\t4\t*\t*\t*\troot\t" + cmd + "\n");
}

TEST_F(CrontabTest, RefusedSchedulesLeaveTheCrontab)
{
    struct Case {
        TENVSCHEDULE in;
        const char* what;
    } cases[] = {
        {Schedule(0, 1, 0, 1, 0, "/usr/bin/job"), "no weekday"},
        {Schedule(0x80, 1, 0, 1, 0, "/usr/bin/job"), "only a bit above Saturday"},
        {Schedule(127, -1, 0, 1, 0, "/usr/bin/job"), "first hour below 0"},
        {Schedule(127, 24, 0, 24, 0, "/usr/bin/job"), "first hour 24"},
        {Schedule(127, 5, 1, 4, 0, "/usr/bin/job"), "last hour before the first"},
        {Schedule(127, 1, 24, 1, 0, "/usr/bin/job"), "step 24"},
        {Schedule(127, 1, 0, 1, 60, "/usr/bin/job"), "minute 60"},
        {Schedule(127, 1, 0, 1, -1, "/usr/bin/job"), "minute -1"},
        {Schedule(127, 1, 0, 1, 0, ""), "empty command: it matches another job's line"},
        {Schedule(127, 1, 0, 1, 0, "\t "), "blanks only: a line without a command, matching any line with a blank"},
        {Schedule(127, 1, 0, 1, 0, "/usr/bin/job\n0 0 * * * root /tmp/evil"), "a newline writes a line of its own"},
        {Schedule(127, 1, 0, 1, 0, "/usr/bin/job\rx"), "a carriage return"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int append : {0, 1}) {
            TENVSCHEDULE in = c.in;
            TLIBCErrSetCode(0);
            EXPECT_EQ(TENVScheduleSet(&in, append), -1);
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
            EXPECT_EQ(TENVScheduleSetNoHup(&in, append), -1);
            EXPECT_EQ(ReadFile(TENV_CRONTAB), kHead);
        }
    }
    EXPECT_NE(SyslogText().find("TENVScheduleSet(" /* line */), std::string::npos);
    EXPECT_NE(SyslogText().find("time or command error 24,0,0,24,/usr/bin/job"), std::string::npos);
    EXPECT_EQ(TENVScheduleSet(nullptr, 0), -1);
    EXPECT_NE(SyslogText().find("PTENVSCHEDULE is NULL"), std::string::npos);

    // The same rule for the line editor itself.
    for (const char* cmd : {"", "job\nx", "\t", " ", "\v\f"}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVCrontabUpdate(cmd, "0\t1\t*\t*\t*\troot\tjob", 0), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(TENVScheduleRemoveNoHup(cmd), -1);
    }
    EXPECT_EQ(TENVCrontabUpdate("job", "0\t1\t*\t*\t*\troot\tjob\n* * * * * root /tmp/evil", 0), -1);
    EXPECT_EQ(TENVScheduleRemove(nullptr), -1);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), kHead);
}

// Cron ends a command at a '%' that no backslash escapes and feeds the rest
// to it as input: such a command is refused, appended or replacing, and
// what is saved runs whole.
TEST_F(CrontabTest, CommandsCronWouldCutAreRefused)
{
    // The command cron runs from a line's command field, and what it feeds
    // the command's input: a backslash takes the next byte, "\%" is '%'.
    auto asCron = [](const std::string& field) {
        std::string run;
        for (size_t i = 0; i < field.size(); ++i) {
            if (field[i] == '\\' && i + 1 < field.size()) {
                run += field[i + 1] == '%' ? "%" : field.substr(i, 2);
                ++i;
            } else if (field[i] == '%') {
                return std::make_pair(run, field.substr(i + 1));
            } else {
                run += field[i];
            }
        }
        return std::make_pair(run, std::string());
    };
    struct Row {
        const char* cmd;
        bool saved;
    } rows[] = {
        {"/bin/date -u +%Y > /tmp/year", false},        {"/bin/echo 'limit 90%' > /tmp/limit", false},
        {"/bin/date -u +\\%Y > /tmp/year", true},       {"/bin/echo x\\\\%Y > /tmp/x", false},
        {"/bin/echo 'limit 90\\%' > /tmp/limit", true},
    };
    for (const Row& row : rows) {
        for (int append : {0, 1}) {
            SCOPED_TRACE(std::string(row.cmd) + (append ? " appended" : " replacing"));
            WriteFile(TENV_CRONTAB, kHead);
            TENVSCHEDULE in = Schedule(127, 1, 0, 1, 0, row.cmd);
            TLIBCErrSetCode(0);
            if (!row.saved) {
                EXPECT_EQ(TENVScheduleSet(&in, append), -1);
                EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
                EXPECT_EQ(TENVScheduleSetNoHup(&in, append), -1);
                EXPECT_EQ(ReadFile(TENV_CRONTAB), kHead);
                continue;
            }
            ASSERT_EQ(TENVScheduleSetNoHup(&in, append), 0);
            const std::string text = ReadFile(TENV_CRONTAB);
            ASSERT_EQ(text, kHead + "0\t1\t*\t*\t*\troot\t" + row.cmd + "\n");
            const std::string field = text.substr(text.rfind('\t') + 1, text.size() - text.rfind('\t') - 2);
            EXPECT_EQ(asCron(field).second, "") << "left for the command's input";
        }
    }
}

// Every writer holds the settings lock from its read through its write. One
// this process holds exclusive (as the power back-end does around its
// writes) is joined; one it holds shared is never made exclusive, so the
// writer changes nothing.
TEST_F(CrontabTest, WritersTakeTheSettingsLockOrWriteNothing)
{
    TENVSCHEDULE s = Schedule(127, 1, 0, 1, 0, "/usr/bin/job");
    const std::string line = "0\t1\t*\t*\t*\troot\t/usr/bin/job\n";
    ASSERT_EQ(TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_SH | LOCK_NB, 0), 0);
    for (int append : {0, 1}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVScheduleSetNoHup(&s, append), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_LOCK);
    }
    EXPECT_EQ(TENVScheduleRemoveNoHup("other-job"), -1);
    EXPECT_EQ(TENVCrontabUpdate("other-job", line.substr(0, line.size() - 1).c_str(), 0), -1);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), kHead);
    EXPECT_NE(SyslogText().find("Failed to lock crontab (0x400)"), std::string::npos);
    ASSERT_EQ(TLIBCFileUnlock(TLIBC_LOCK_TENVINFO), 0);

    ASSERT_EQ(TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB, 0), 0);
    EXPECT_EQ(TENVScheduleSetNoHup(&s, 1), 0);
    EXPECT_EQ(TENVScheduleRemoveNoHup("other-job"), 0);
    ASSERT_EQ(TLIBCFileUnlock(TLIBC_LOCK_TENVINFO), 0);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), "# system jobs\n" + line);
    EXPECT_TRUE(qvxtest::FreeForOthers(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB));
}

// On a full file system an appended line fails whole: cron never reads a
// cut command.
TEST_F(CrontabTest, FailedAppendLeavesTheCrontabAsItWas)
{
    std::string crontab = kHead;
    while (crontab.size() < 4000) {
        crontab += "0\t2\t*\t*\t*\troot\t/usr/bin/other-job " + std::to_string(crontab.size()) + "\n";
    }
    qvxtest::OnFullFileSystem(TENV_CRONTAB, crontab);
    TENVSCHEDULE s = Schedule(127, 1, 0, 1, 0, "/usr/bin/job " + std::string(904, 'a'));
    for (int append : {1, 0}) {
        SCOPED_TRACE(append);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVScheduleSetNoHup(&s, append), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_WRITE);
        EXPECT_EQ(ReadFile(TENV_CRONTAB), crontab);
    }
}

TEST_F(CrontabTest, RemovingAndReloadingTheDaemon)
{
    qvxtest::Sleeper crond({"crond"}, TENV_CROND_PID);
    // No line for it: still a success, the mode set and the daemon told.
    ASSERT_EQ(TENVScheduleRemove("/usr/bin/absent"), 0);
    struct stat st {};
    ASSERT_EQ(stat(TENV_CRONTAB, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), kHead);
    EXPECT_EQ(crond.Signals(), Signals{"HUP"});

    ASSERT_EQ(TENVScheduleRemoveNoHup("other-job"), 0);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), "# system jobs\n");
    TENVSCHEDULE s = Schedule(127, 1, 0, 1, 0, "/usr/bin/job");
    ASSERT_EQ(TENVScheduleSetNoHup(&s, 0), 0);
    EXPECT_EQ(crond.Signals(), Signals{"HUP"});
    ASSERT_EQ(TENVScheduleSet(&s, 1), 0);
    EXPECT_EQ(crond.Signals(), (Signals{"HUP", "HUP"}));
    ASSERT_EQ(TENVCrontabUpdate("/usr/bin/job", nullptr, 1), 0);
    EXPECT_EQ(ReadFile(TENV_CRONTAB), "# system jobs\n0\t1\t*\t*\t*\troot\t/usr/bin/job\n");
    EXPECT_EQ(crond.Signals(), (Signals{"HUP", "HUP", "HUP"}));

    // Pid files that name no process of its own: nothing is signalled, and
    // the change still succeeds.
    for (const char* pid : {"-1\n", "0\n", "1\n", "abc\n", ""}) {
        SCOPED_TRACE(pid);
        WriteFile(TENV_CROND_PID, pid);
        EXPECT_EQ(TENVScheduleRemove("/usr/bin/job"), 0);
        EXPECT_EQ(crond.Signals(), (Signals{"HUP", "HUP", "HUP"}));
        EXPECT_FALSE(crond.Ended());
    }
    // Without a pid file nothing is sent either.
    unlink(TENV_CROND_PID);
    EXPECT_EQ(TENVScheduleRemove("/usr/bin/job"), 0);
    EXPECT_EQ(crond.Signals(), (Signals{"HUP", "HUP", "HUP"}));
}

}  // namespace
