// The crontab-driven task store on the appliance's real files: ids, the
// store files, the crontab's task lines, the reload of cron, and runs.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>

#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "appliance.h"
#include "at_once.h"
#include "core/err.h"
#include "kdouble.h"
#include "qvx/sched_task.h"
#include "sched_task.h"
#include "sleeper.h"
#include "task_line.h"
#include "scheduler/backend_tenvschedule.h"
#include "scheduler/tenvschedgetter.h"
#include "services/crontab.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::NewTask;
using qvxtest::TaskPtr;

// A stored section as the store writes one, by hand: cmd is "echo" in Base64.
std::string Section(long id, const char* cmd = "ZWNobw==")
{
    return "[" + std::to_string(id) + "]\nid=" + std::to_string(id) + "\nname=t" + std::to_string(id) +
           "\nrun hour=1\nrun min=2\napp=\napp name=\naction=\ncmd=" + cmd + "\nstate=enabled\ntype=daily\n";
}

std::string Store(const std::vector<long>& ids)
{
    std::string text;
    for (long id : ids) {
        text += Section(id);
    }
    return text;
}

// A daily task at 01:02 with the given name.
TaskPtr Daily(const char* name)
{
    TaskPtr t = NewTask();
    EXPECT_EQ(tenvschedule_get_default(t.get()), 0);
    snprintf(t->name, sizeof t->name, "%s", name);
    snprintf(t->cmd, sizeof t->cmd, "%s", "echo 'a\nb' > /tmp/out");
    t->runHour = 1;
    t->runMin = 2;
    return t;
}

std::vector<long> ListedIds() { return qvxtest::ListedIds(tenvschedule_list); }

class TenvScheduleTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        ASSERT_TRUE(WriteFile(TENV_SCHED_CRONTAB, kOthers));
    }
    // Both store files hold the same text.
    static std::string StoreText()
    {
        std::string persistent = ReadFile(TENV_SCHED_STORE);
        EXPECT_EQ(persistent, ReadFile(TENV_SCHED_STORE_RUN));
        return persistent;
    }
    static constexpr const char* kOthers = "SHELL=/bin/sh\n0\t4\t*\t*\t*\troot\t/usr/sbin/ntpdate pool\n";
};

TEST_F(TenvScheduleTest, NextIdIsTheLowestFreeOne)
{
    struct Case {
        std::vector<long> stored;
        long expected;
    };
    const Case cases[] = {
        {{}, 1}, {{1, 2, 4}, 3}, {{3, 4}, 1}, {{1, 2, 3}, 4}, {{2, 1}, 3}, {{1, 5, 3}, 2},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(TENV_SCHED_STORE_RUN, Store(c.stored)));
        long id = 0;
        EXPECT_EQ(tenvschedule_next_id(&id), 0);
        EXPECT_EQ(id, c.expected) << Store(c.stored);
    }
    unlink(TENV_SCHED_STORE_RUN);
    long id = 0;
    EXPECT_EQ(tenvschedule_next_id(&id), 0);
    EXPECT_EQ(id, 1);
}

TEST_F(TenvScheduleTest, CreateLoadEditRemoveAndListOnTheStoreFiles)
{
    TaskPtr a = Daily("");
    EXPECT_EQ(a->id, -1);
    EXPECT_EQ(tenvschedule_create(a.get()), 0);
    EXPECT_EQ(a->id, 1);
    EXPECT_STREQ(a->name, "Task 1");
    const std::string first = StoreText();
    EXPECT_NE(first.find("[1]\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(TENV_SCHED_STORE, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    TaskPtr b = Daily("second");
    EXPECT_EQ(tenvschedule_create(b.get()), 0);
    EXPECT_EQ(b->id, 2);
    StoreText();
    EXPECT_EQ(ListedIds(), (std::vector<long>{2, 1}));  // reverse file order

    TaskPtr loaded = NewTask();
    EXPECT_EQ(tenvschedule_get_by_id(1, loaded.get()), 1);
    EXPECT_EQ(loaded->backend, -2);
    EXPECT_STREQ(loaded->name, "Task 1");
    EXPECT_STREQ(loaded->cmd, "echo 'a\nb' > /tmp/out");
    EXPECT_EQ(loaded->runMin, 2u);

    snprintf(loaded->name, sizeof loaded->name, "%s", "renamed");
    loaded->state = 0;
    EXPECT_EQ(tenvschedule_edit(loaded.get()), 0);
    StoreText();
    TaskPtr again = NewTask();
    EXPECT_EQ(tenvschedule_get_by_id(1, again.get()), 1);
    EXPECT_STREQ(again->name, "renamed");
    EXPECT_EQ(again->state, 0);

    EXPECT_EQ(tenvschedule_remove(1), 1);
    EXPECT_EQ(StoreText().find("[1]"), std::string::npos);
    EXPECT_EQ(tenvschedule_get_by_id(1, again.get()), 0);
    EXPECT_EQ(again->state, 2);
    EXPECT_EQ(ListedIds(), (std::vector<long>{2}));
    EXPECT_FALSE(PathExists("/tmp/out"));
    // No staging file stays behind.
    EXPECT_TRUE(Run({"sh", "-c", "ls /tmp/scheduled_tasks.tmp* 2>/dev/null"}).out.empty());
}

// The store's reader trims a value's edge blanks and one pair of enclosing
// quotes: every text a caller gives reads back as given, a value the reader
// leaves alone is stored bare, and a line end still becomes a blank.
TEST_F(TenvScheduleTest, TaskTextsReadBackAsGiven)
{
    const struct {
        const char* text;
        const char* stored;  // the "name" line of the section
        const char* back;
    } cases[] = {
        {"plain text", "name=plain text", "plain text"},
        {"  two blanks  ", "name=\"  two blanks  \"", "  two blanks  "},
        {"\tleading tab", "name=\"\tleading tab\"", "\tleading tab"},
        {"\"quoted\"", "name=\"\"quoted\"\"", "\"quoted\""},
        {"\"one quote", "name=\"one quote", "\"one quote"},
        {"in \"the\" middle", "name=in \"the\" middle", "in \"the\" middle"},
        {"line\nend ", "name=\"line end \"", "line end "},
        {"cr at the end\r", "name=\"cr at the end \"", "cr at the end "},
        {"\"", "name=\"", "\""},
        {"\"\"", "name=\"\"\"\"", "\"\""},
        {"   ", "name=\"   \"", "   "},
        {"a=b=\"c\"", "name=a=b=\"c\"", "a=b=\"c\""},
        {"[2]", "name=[2]", "[2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(WriteFile(TENV_SCHED_STORE_RUN, ""));
        TaskPtr t = Daily(c.text);
        snprintf(t->app, sizeof t->app, "%s", c.text);
        snprintf(t->appArgs, sizeof t->appArgs, "%s", c.text);
        snprintf(t->action, sizeof t->action, "%s", c.text);
        ASSERT_EQ(tenvschedule_create(t.get()), 0);
        EXPECT_NE(StoreText().find(std::string("\n") + c.stored + "\n"), std::string::npos) << StoreText();
        TaskPtr loaded = NewTask();
        ASSERT_EQ(tenvschedule_get_by_id(t->id, loaded.get()), 1);
        EXPECT_STREQ(loaded->name, c.back);
        EXPECT_STREQ(loaded->app, c.back);
        EXPECT_STREQ(loaded->appArgs, c.back);
        EXPECT_STREQ(loaded->action, c.back);
        EXPECT_STREQ(loaded->cmd, t->cmd);
        EXPECT_EQ(tenvschedule_remove(t->id), 1);
    }
}

TEST_F(TenvScheduleTest, RemovingAnAbsentIdChangesNothing)
{
    EXPECT_EQ(tenvschedule_remove(3), 0);
    EXPECT_FALSE(PathExists(TENV_SCHED_STORE_RUN));
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE_RUN, Store({1})));
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE, Store({1})));
    EXPECT_EQ(tenvschedule_remove(3), 0);
    EXPECT_EQ(ReadFile(TENV_SCHED_CRONTAB), kOthers);
}

TEST_F(TenvScheduleTest, MissingRunTimeCopyStartsFromThePersistentStore)
{
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE, Store({1, 2})));
    TaskPtr t = Daily("new");
    EXPECT_EQ(tenvschedule_create(t.get()), 0);
    EXPECT_EQ(t->id, 3);
    StoreText();
    EXPECT_EQ(ListedIds(), (std::vector<long>{3, 2, 1}));
}

// After a boot the run-time copy's name in /tmp is free for any user to take
// first. What a user put there (a file of their own, a link to a file only
// root reads, a FIFO, a folder) is never read and never written through: root loads
// and runs its own tasks, a new task takes the id the persistent store
// leaves free, and no other text reaches the store or the crontab.
TEST_F(TenvScheduleTest, RunTimeCopyAUserPutThereIsNeverTaken)
{
    const std::string secret = "/usr/tenv/etc/secret";
    const std::string own = Section(1, "dG91Y2ggL3RtcC9wd25lZA==") + Section(7);  // "touch /tmp/pwned"
    const struct {
        const char* what;
        std::function<int()> plant;  // as the user
    } cases[] = {
        {"the user's own file",
         [&] {
             int fd = open(TENV_SCHED_STORE_RUN, O_WRONLY | O_CREAT | O_EXCL, 0666);
             return fd >= 0 && write(fd, own.data(), own.size()) == ssize_t(own.size()) && close(fd) == 0 ? 0 : 1;
         }},
        {"a link to a file only root reads", [&] { return symlink(secret.c_str(), TENV_SCHED_STORE_RUN); }},
        {"a FIFO", [] { return mkfifo(TENV_SCHED_STORE_RUN, 0666); }},
        {"a folder with a file in it",
         [&] {
             if (mkdir(TENV_SCHED_STORE_RUN, 0777) != 0) {
                 return 1;
             }
             int fd = open(TENV_SCHED_STORE_RUN "/1", O_WRONLY | O_CREAT | O_EXCL, 0666);
             return fd >= 0 && write(fd, own.data(), own.size()) == ssize_t(own.size()) && close(fd) == 0 ? 0 : 1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAppliance();
        ASSERT_TRUE(WriteFile(TENV_SCHED_CRONTAB, kOthers));
        ASSERT_TRUE(WriteFile(TENV_SCHED_STORE, Store({1})));
        ASSERT_TRUE(WriteFile(secret, Section(5) + "secret=only root reads this\n", 0600));
        ASSERT_EQ(AsUser(1000, c.plant), 0);

        TaskPtr loaded = NewTask();
        EXPECT_EQ(tenvschedule_get_by_id(1, loaded.get()), 1);
        EXPECT_STREQ(loaded->cmd, "echo");
        EXPECT_EQ(tenvschedule_get_by_id(7, loaded.get()), 0);
        EXPECT_EQ(ListedIds(), (std::vector<long>{1}));
        TaskPtr t = Daily("new");
        EXPECT_EQ(tenvschedule_create(t.get()), 0);
        EXPECT_EQ(t->id, 2);
        const std::string text = StoreText();
        EXPECT_EQ(text.substr(0, Store({1}).size()), Store({1}));
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        EXPECT_EQ(text.find("[7]"), std::string::npos) << text;
        EXPECT_EQ(ReadFile(TENV_SCHED_CRONTAB), std::string(kOthers) + qvxtest::TaskLine("2\t1\t*\t*\t*\t", 1) +
                                                    qvxtest::TaskLine("2\t1\t*\t*\t*\t", 2));
        struct stat st {};
        ASSERT_EQ(lstat(TENV_SCHED_STORE_RUN, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0);
        EXPECT_EQ(ReadFile(secret), Section(5) + "secret=only root reads this\n");
    }
    EXPECT_FALSE(PathExists("/tmp/pwned"));
}

// Cron runs the task runner's fixed name in /tmp as root for every task
// line: a program or link a user put at that name is gone once the lines
// are written; root's own runner stays.
TEST_F(TenvScheduleTest, ARunnerAUserPutInTmpIsRemovedWhenTheTaskLinesAreWritten)
{
    const std::string script = "#!/bin/sh\ntouch /tmp/pwned\n";
    enum class Plant { kUsersFile, kUsersLink, kRoots };
    for (Plant plant : {Plant::kUsersFile, Plant::kUsersLink, Plant::kRoots}) {
        SCOPED_TRACE(static_cast<int>(plant));
        ResetAppliance();
        ASSERT_TRUE(WriteFile(TENV_SCHED_CRONTAB, kOthers));
        ASSERT_TRUE(WriteFile("/usr/tenv/bin/roots", script, 0755));
        if (plant == Plant::kRoots) {
            ASSERT_TRUE(WriteFile(TENV_SCHED_RUNNER, script, 0755));
        } else {
            ASSERT_EQ(AsUser(1000,
                             [&] {
                                 if (plant == Plant::kUsersLink) {
                                     return symlink("/usr/tenv/bin/roots", TENV_SCHED_RUNNER) == 0 ? 0 : 1;
                                 }
                                 int fd = open(TENV_SCHED_RUNNER, O_WRONLY | O_CREAT | O_EXCL, 0755);
                                 return fd >= 0 && write(fd, script.data(), script.size()) == ssize_t(script.size()) &&
                                                close(fd) == 0
                                            ? 0
                                            : 1;
                             }),
                      0);
        }
        TaskPtr t = Daily("new");
        EXPECT_EQ(tenvschedule_create(t.get()), 0);
        EXPECT_NE(ReadFile(TENV_SCHED_CRONTAB).find(TENV_SCHED_RUNNER), std::string::npos);
        struct stat st {};
        EXPECT_EQ(lstat(TENV_SCHED_RUNNER, &st) == 0, plant == Plant::kRoots);
        EXPECT_EQ(ReadFile("/usr/tenv/bin/roots"), script);
    }
}

// The command of every task line of the crontab, with each "/bin/ls " in it
// replaced by ls.
std::vector<std::string> TaskCommands(const std::string& ls = "/bin/ls ")
{
    std::vector<std::string> commands;
    const std::string crontab = ApplianceTest::ReadFile(TENV_SCHED_CRONTAB);
    for (size_t at = 0, end; (end = crontab.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = crontab.substr(at, end - at);
        if (line.find(TENV_SCHED_RUNNER) == std::string::npos) {
            continue;
        }
        size_t command = 0;
        for (int field = 0; field < 6; ++field) {
            command = line.find('\t', command) + 1;
        }
        std::string text = line.substr(command);
        for (size_t ls8 = 0; (ls8 = text.find("/bin/ls ", ls8)) != std::string::npos; ls8 += ls.size()) {
            text.replace(ls8, 8, ls);
        }
        commands.push_back(text);
    }
    return commands;
}

// Runs the command of every task line of the crontab as root's cron does (the
// shell's -c, as root): with this machine's shell and ls, and with the
// appliance's (busybox's ash and ls).
void RunTaskLines()
{
    for (const std::string& command : TaskCommands()) {
        ApplianceTest::Run({"/bin/sh", "-c", command});
    }
    for (const std::string& command : TaskCommands("/usr/bin/busybox ls ")) {
        ApplianceTest::Run({"/usr/bin/busybox", "sh", "-c", command});
    }
}

// Root's cron runs the task runner's fixed name in /tmp, where any user may
// put something whenever root's runner is not there. Whatever a user puts
// there, or makes of what root put there, before a sync, between two and after
// them, no task line runs a program the user chose; root's own runner runs
// for every task. Lines an earlier system wrote go at the first sync.
TEST_F(TenvScheduleTest, TaskLinesRunOnlyRootsOwnRunner)
{
    const std::string kPwned = "/tmp/pwned";
    const std::string kRan = "/var/runner-ran";
    // Any program but root's runner leaves its mark in kPwned.
    const std::string other = "#!/bin/sh\necho \"$(id -u) $*\" >> " + kPwned + "\n";
    const std::string runner = "#!/bin/sh\necho \"$(id -u) $*\" >> " + kRan + "\n";
    ASSERT_TRUE(WriteFile("/usr/tenv/bin/roots", other, 0755));
    ASSERT_TRUE(WriteFile("/tmp/roots", other, 0755));
    // The user's program made at path, or written into the file there.
    auto userWrites = [&](const char* path, mode_t mode) {
        return AsUser(1000, [&] {
            int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
            struct stat st {};
            return fd >= 0 && write(fd, other.data(), other.size()) == ssize_t(other.size()) && fstat(fd, &st) == 0 &&
                           (st.st_uid != 1000 || fchmod(fd, mode) == 0) && close(fd) == 0
                       ? 0
                       : 1;
        });
    };
    const struct {
        const char* what;
        std::function<int()> plant;
    } cases[] = {
        {"the user's program", [&] { return userWrites(TENV_SCHED_RUNNER, 0755); }},
        {"the user's program, set-uid and read-only", [&] { return userWrites(TENV_SCHED_RUNNER, 04555); }},
        {"a link to the user's program",
         [&] {
             return userWrites("/tmp/prog", 0755) ||
                    AsUser(1000, [] { return symlink("/tmp/prog", TENV_SCHED_RUNNER); });
         }},
        {"a link to a program of root's",
         [&] { return AsUser(1000, [] { return symlink("/usr/tenv/bin/roots", TENV_SCHED_RUNNER); }); }},
        // Made by root here: this machine's kernel keeps users from linking
        // another's file, the appliance's older one does not.
        {"a hard link to a program of root's", [&] { return link("/tmp/roots", TENV_SCHED_RUNNER); }},
        {"a FIFO", [&] { return AsUser(1000, [] { return mkfifo(TENV_SCHED_RUNNER, 0777); }); }},
        {"a folder", [&] { return AsUser(1000, [] { return mkdir(TENV_SCHED_RUNNER, 0777); }); }},
        {"root's runner that others may write",
         [&] { return WriteFile(TENV_SCHED_RUNNER, runner, 0757) ? userWrites(TENV_SCHED_RUNNER, 0757) : 1; }},
        {"root's runner that the user's group may write",
         [&] {
             return WriteFile(TENV_SCHED_RUNNER, runner, 0775) && chown(TENV_SCHED_RUNNER, 0, 1000) == 0
                        ? userWrites(TENV_SCHED_RUNNER, 0775)
                        : 1;
         }},
        {"root's runner", [&] { return WriteFile(TENV_SCHED_RUNNER, runner, 0755) ? 0 : 1; }},
    };
    // As a boot after an update leaves them: the earlier system's line, no
    // run-time copy yet. The first operation puts the crontab in step.
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE, Store({1})));
    ASSERT_TRUE(WriteFile(TENV_SCHED_CRONTAB,
                          std::string(kOthers) + "2\t1\t*\t*\t*\troot\t" TENV_SCHED_RUNNER " --run id=1\n"));
    EXPECT_EQ(ListedIds(), std::vector<long>{1});
    const std::string lines = std::string(kOthers) + qvxtest::TaskLine("2\t1\t*\t*\t*\t", 1);
    EXPECT_EQ(ReadFile(TENV_SCHED_CRONTAB), lines);
    // A caller's texts in the task's fields never reach its line.
    TaskPtr t = NewTask();
    ASSERT_EQ(tenvschedule_get_by_id(1, t.get()), 1);
    const char* shell = "x\n* * * * * root touch /tmp/pwned\n$(touch /tmp/pwned);`touch /tmp/pwned`";
    for (char* field : {t->name, t->app, t->appName, t->action, t->week}) {
        snprintf(field, field == t->week ? sizeof t->week : 1024, "%s", shell);
    }
    snprintf(t->appArgs, sizeof t->appArgs, "%s", shell);
    ASSERT_EQ(tenvschedule_edit(t.get()), 0);
    EXPECT_EQ(ReadFile(TENV_SCHED_CRONTAB), lines);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool roots = std::string(c.what) == "root's runner";
        for (const char* moment : {"before a sync", "between syncs", "after the last sync"}) {
            SCOPED_TRACE(moment);
            struct stat st {};
            if (lstat(TENV_SCHED_RUNNER, &st) != 0) {
                ASSERT_EQ(c.plant(), 0);
            }
            RunTaskLines();
            EXPECT_FALSE(PathExists(kPwned)) << ReadFile(kPwned);
            if (std::string(moment) != "after the last sync") {
                EXPECT_EQ(tenvschedule_sync(), 0);
            }
        }
        std::string ran;  // three times, with either shell
        for (int run = 0; roots && run < 3 * 2; ++run) {
            ran += "0 --run id=1\n";
        }
        EXPECT_EQ(ReadFile(kRan), ran);
        EXPECT_EQ(ReadFile(TENV_SCHED_CRONTAB), lines);
        unlink(kRan.c_str());
        unlink(kPwned.c_str());
        unlink(TENV_SCHED_RUNNER);
        rmdir(TENV_SCHED_RUNNER);
    }
}

// A link a user puts at the runner's name shows its target in the listing the
// task line reads, and that text is the user's: taken as a pattern of names,
// "/*/../*/../*/.." grows into every path a few levels deep, and a deeper
// one keeps root's shell busy and growing for as long as it likes, at every
// run of every task. The listing is split into words and nothing more.
TEST_F(TenvScheduleTest, TaskLinesTakeNoPatternFromAUsersLinkTarget)
{
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE, Store({1})));
    EXPECT_EQ(tenvschedule_sync(), 0);
    ASSERT_EQ(AsUser(1000, [] { return symlink("/*/../*/../*/..", TENV_SCHED_RUNNER); }), 0);
    // The words of the link's listing: mode, links, owner, group, size, three
    // of the time, the name, "->" and the target.
    for (const std::string& command : TaskCommands()) {
        EXPECT_EQ(Run({"/bin/sh", "-c", command + "; echo $#"}).out, "11\n");
    }
    for (const std::string& command : TaskCommands("/usr/bin/busybox ls ")) {
        EXPECT_EQ(Run({"/usr/bin/busybox", "sh", "-c", command + "; echo $#"}).out, "11\n");
    }
}

// A task line looks at what stands at the runner's name and then runs it. A
// user who may rename entries of /tmp (a /tmp without its sticky bit) can
// move root's runner aside right after the look and put a program of their
// own at its name: such a /tmp runs no runner at all. The user acts as the
// look ends (a listing that hands over to them once it has printed).
TEST_F(TenvScheduleTest, TaskLinesRunNothingWhereAUserMayMoveRootsRunnerAside)
{
    const std::string kPwned = "/var/pwned";
    const std::string kRan = "/var/runner-ran";
    ASSERT_TRUE(WriteFile("/var/users", "#!/bin/sh\necho \"$(id -u) $*\" >> " + kPwned + "\n", 0755));
    ASSERT_TRUE(WriteFile("/var/ls-then-user",
                          "#!/bin/sh\n/bin/ls \"$@\"\n"
                          "for a; do [ \"$a\" != " TENV_SCHED_RUNNER " ] || setpriv --reuid=1000 --regid=1000 "
                          "--clear-groups /bin/sh -c 'mv -f " TENV_SCHED_RUNNER
                          " /tmp/aside && cp /var/users " TENV_SCHED_RUNNER "' 2>/dev/null; done\n",
                          0755));
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE, Store({1})));
    EXPECT_EQ(tenvschedule_sync(), 0);
    const struct {
        const char* what;
        mode_t mode;
        gid_t group;
        bool runs;
    } cases[] = {
        {"sticky", 01777, 0, true},
        {"no one else may write", 0755, 0, true},
        {"anyone may rename", 0777, 0, false},
        {"the user's group may rename", 0775, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(TENV_SCHED_RUNNER, "#!/bin/sh\necho \"$(id -u) $*\" >> " + kRan + "\n", 0755));
        ASSERT_EQ(chown("/tmp", 0, c.group), 0);
        ASSERT_EQ(chmod("/tmp", c.mode), 0);
        for (const std::string& command : TaskCommands("/var/ls-then-user ")) {
            Run({"/bin/sh", "-c", command});
        }
        ASSERT_EQ(chmod("/tmp", 01777), 0);
        ASSERT_EQ(chown("/tmp", 0, 0), 0);
        EXPECT_FALSE(PathExists(kPwned)) << ReadFile(kPwned);
        EXPECT_EQ(ReadFile(kRan), c.runs ? "0 --run id=1\n" : "");
        for (const std::string& path : {kPwned, kRan, std::string(TENV_SCHED_RUNNER), std::string("/tmp/aside")}) {
            unlink(path.c_str());
        }
    }
}

TEST_F(TenvScheduleTest, FailingSecondCopyLeavesThePersistentStoreNewAndTheRunTimeCopyOld)
{
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE, Store({1})));
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE_RUN, Store({1})));
    // A mount point cannot be renamed over.
    ASSERT_EQ(mount(TENV_SCHED_STORE_RUN, TENV_SCHED_STORE_RUN, nullptr, MS_BIND, nullptr), 0);
    TaskPtr t = Daily("new");
    EXPECT_EQ(tenvschedule_create(t.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x2800);
    EXPECT_EQ(ReadFile(TENV_SCHED_STORE_RUN), Store({1}));
    EXPECT_NE(ReadFile(TENV_SCHED_STORE).find("[2]\n"), std::string::npos);
    EXPECT_NE(SyslogText().find("Copy sched conf failed."), std::string::npos);
    umount(TENV_SCHED_STORE_RUN);
    // The write did not finish: the next operation puts the pair back to
    // what every read saw, the run-time copy.
    EXPECT_EQ(ListedIds(), (std::vector<long>{1}));
    EXPECT_EQ(StoreText(), Store({1}));
}

// A section that cannot be loaded still holds its id: a new task takes
// another, and the section stays as it was.
TEST_F(TenvScheduleTest, NewTaskNeverTakesTheIdOfASectionThatCannotBeLoaded)
{
    const struct {
        std::string store;
        long id;
    } cases[] = {
        {Section(1) + Section(2, "not*base64") + Section(3), 4},
        {Section(1, "not*base64"), 2},
        // Only a section named as the store names an id holds one.
        {"[02]\nname=x\n[x1]\nname=y\n" + Section(1), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        ASSERT_TRUE(WriteFile(TENV_SCHED_STORE_RUN, c.store));
        ASSERT_TRUE(WriteFile(TENV_SCHED_STORE, c.store));
        TaskPtr t = Daily("new");
        EXPECT_EQ(tenvschedule_create(t.get()), 0);
        EXPECT_EQ(t->id, c.id);
        const std::string text = StoreText();
        EXPECT_EQ(text.substr(0, c.store.size()), c.store);
        EXPECT_NE(text.find("[" + std::to_string(c.id) + "]\n", c.store.size()), std::string::npos);
    }
    EXPECT_NE(SyslogText().find("Init task from hash failed."), std::string::npos);
}

// Two processes creating tasks at the same time: every task is kept under an
// id of its own, and the crontab has a line for each.
TEST_F(TenvScheduleTest, TasksCreatedAtOnceByTwoProcessesAreAllKept)
{
    constexpr int kEach = 40;
    EXPECT_TRUE(qvxtest::BothAtOnce([](int) {
        int failed = 0;
        for (int i = 0; i < kEach; ++i) {
            qvx::SchedTask t(TENVSchedTaskAlloc());
            failed += t == nullptr || TENVSchedTaskSave(t.get()) != 0;
        }
        return failed;
    }));
    std::vector<long> ids = ListedIds();
    std::sort(ids.begin(), ids.end());
    std::vector<long> all(2 * kEach);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(ids, all);
    StoreText();
    std::string lines = kOthers;
    for (long id : all) {
        lines += qvxtest::TaskLine("0\t0\t*\t*\t*\t", id);
    }
    EXPECT_EQ(ReadFile(TENV_SCHED_CRONTAB), lines);
}

// The scheduler's syncs and the services' crontab writers at the same time:
// each rewrites the file from what it read, so every change is kept only
// when both hold the same lock from their read through their write. The
// services side works on until the tasks are made (the record of that is
// a file): two lines a round, one added by replacing (none there yet: it is
// added) and one by appending, and the first removed again.
TEST_F(TenvScheduleTest, CrontabChangesOfTasksAndServicesAtOnceAreAllKept)
{
    constexpr int kTasks = 40;
    constexpr const char* kTasksMade = "/tmp/tasks-made";
    constexpr const char* kRounds = "/tmp/job-rounds";
    auto job = [](int i) {
        TENVSCHEDULE s{TENV_SCHEDULE_EVERYDAY, 3, 0, 3, i % 60, 0, {}};
        snprintf(s.szCmd, sizeof s.szCmd, "/usr/bin/job%d.sh", i);
        return s;
    };
    EXPECT_TRUE(qvxtest::BothAtOnce([&](int p) {
        int failed = 0;
        if (p == 0) {
            for (int i = 0; i < kTasks; ++i) {
                qvx::SchedTask t(TENVSchedTaskAlloc());
                failed += t == nullptr || TENVSchedTaskSave(t.get()) != 0;
            }
            return WriteFile(kTasksMade, "") ? failed : 1;
        }
        int round = 0;
        do {
            TENVSCHEDULE replaced = job(2 * round), appended = job(2 * round + 1);
            failed += TENVScheduleSetNoHup(&replaced, 0) != 0;
            failed += TENVScheduleSetNoHup(&appended, 1) != 0;
            failed += TENVScheduleRemoveNoHup(replaced.szCmd) != 0;
            ++round;
        } while (access(kTasksMade, F_OK) != 0);
        return WriteFile(kRounds, std::to_string(round)) ? failed : 1;
    }));
    // The lines lost, or back after their removal.
    const std::string crontab = ReadFile(TENV_SCHED_CRONTAB);
    std::string wrong;
    auto expect = [&](const std::string& line, bool kept) {
        if ((crontab.find(line) != std::string::npos) != kept) {
            wrong += (kept ? "lost: " : "back: ") + line;
        }
    };
    expect(kOthers, true);
    for (int id = 1; id <= kTasks; ++id) {
        expect(qvxtest::TaskLine("0\t0\t*\t*\t*\t", id), true);
    }
    const int rounds = atoi(ReadFile(kRounds).c_str());
    EXPECT_GT(rounds, 0);
    for (int i = 0; i < 2 * rounds; ++i) {
        expect(std::to_string(i % 60) + "\t3\t*\t*\t*\troot\t" + job(i).szCmd + "\n", i % 2 == 1);
    }
    EXPECT_EQ(wrong, "");
}

// A create killed at a point of its writes: the next operation, a read,
// finds the store pair equal again (the run-time copy, which every read
// was made from, wins), the crontab in step with the enabled tasks, and no
// staging copy left.
TEST_F(TenvScheduleTest, KilledCreateIsRepairedByTheNextOperation)
{
    const struct {
        const char* point;
        const char* rule;
        std::vector<long> kept;
    } cases[] = {
        {"after the staging copy is made", "kill call=open path=/tmp/scheduled_tasks.tmp.*", {1}},
        {"after the first copy", "kill call=open path=/tmp/scheduled_tasks.~*", {1}},
        {"after the second copy", "kill call=open path=/etc/crontab.~*", {1, 2}},
    };
    const std::string line1 = qvxtest::TaskLine("2\t1\t*\t*\t*\t", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        ASSERT_TRUE(WriteFile(TENV_SCHED_STORE, Store({1})));
        ASSERT_TRUE(WriteFile(TENV_SCHED_STORE_RUN, Store({1})));
        ASSERT_TRUE(WriteFile(TENV_SCHED_CRONTAB, std::string(kOthers) + line1));
        qvxtest::KDouble::ClearRecords();
        qvxtest::KDouble::SetRules({c.rule});
        EXPECT_EQ(InChild([] {
                      TaskPtr t = Daily("killed");
                      return tenvschedule_create(t.get());
                  }),
                  128 + SIGKILL);
        qvxtest::KDouble::SetRules({});

        std::vector<long> ids = ListedIds();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.kept);
        StoreText();
        std::string crontab = kOthers;
        for (long id : c.kept) {
            crontab += qvxtest::TaskLine("2\t1\t*\t*\t*\t", id);
        }
        EXPECT_EQ(ReadFile(TENV_SCHED_CRONTAB), crontab);
        EXPECT_EQ(Run({"sh", "-c", "ls -d /tmp/scheduled_tasks* /usr/tenv/etc/scheduled_tasks*"}).out,
                  "/tmp/scheduled_tasks\n/usr/tenv/etc/scheduled_tasks\n");
    }
}

TEST_F(TenvScheduleTest, SectionWithBadBase64CmdIsLeftOut)
{
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE_RUN, Section(1) + Section(2, "not*base64") + Section(3)));
    EXPECT_EQ(ListedIds(), (std::vector<long>{3, 1}));
    TaskPtr t = NewTask();
    EXPECT_EQ(tenvschedule_get_by_id(2, t.get()), -1);
}

TEST_F(TenvScheduleTest, RepeatedSectionNameListsItsFirstSectionEachTime)
{
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE_RUN, Section(1) + Section(2) + "[1]\nid=1\nname=later\n"));
    TENV_SCHED_TASK* list = nullptr;
    EXPECT_EQ(tenvschedule_list(&list, nullptr), 3);
    std::vector<std::string> names;
    for (const TENV_SCHED_TASK* t = list; t != nullptr; t = t->next) {
        names.emplace_back(t->name);
    }
    TENVSchedTaskListFree(&list);
    EXPECT_EQ(names, (std::vector<std::string>{"t1", "t2", "t1"}));
}

TEST_F(TenvScheduleTest, ListAppendsWhatTheFilterKeeps)
{
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE_RUN, Store({1, 2, 3, 4})));
    TENV_SCHED_TASK* list = NewTask().release();
    list->id = 99;
    EXPECT_EQ(tenvschedule_list(&list, [](const TENV_SCHED_TASK* t) { return t->id % 2; }), 2);
    std::vector<long> ids;
    for (const TENV_SCHED_TASK* t = list; t != nullptr; t = t->next) {
        ids.push_back(t->id);
    }
    TENVSchedTaskListFree(&list);
    EXPECT_EQ(ids, (std::vector<long>{99, 3, 1}));
}

TEST_F(TenvScheduleTest, RunReportsHowTheCommandEnded)
{
    struct Case {
        const char* cmd;
        int status;
        const char* comment;
    };
    const Case cases[] = {
        {"true", 3, ""},
        {"exit 7", 7, "7"},
        {"kill -9 $$", 6, "9"},
        {"echo x > /tmp/ran", 3, ""},
    };
    for (const Case& c : cases) {
        TaskPtr t = NewTask();
        snprintf(t->cmd, sizeof t->cmd, "%s", c.cmd);
        int status = 0;
        char comment[8] = "junk";
        EXPECT_EQ(tenvschedule_run(t.get(), &status, comment, sizeof comment), 0);
        EXPECT_EQ(status, c.status) << c.cmd;
        EXPECT_STREQ(comment, c.comment) << c.cmd;
    }
    EXPECT_EQ(ReadFile("/tmp/ran"), "x\n");
    TaskPtr t = NewTask();
    int status = 0;
    char comment[2];
    snprintf(t->cmd, sizeof t->cmd, "%s", "exit 42");
    EXPECT_EQ(tenvschedule_run(t.get(), &status, comment, sizeof comment), 0);
    EXPECT_STREQ(comment, "4");
    EXPECT_EQ(tenvschedule_run(t.get(), &status, comment, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
}

struct CronCase {
    const char* what;
    int type;
    const char* week;
    uint32_t month, day, hour, min, repeat, last;
    const char* expected;  // nullptr: no line
};

TEST_F(TenvScheduleTest, TaskLinesOfTheCrontab)
{
    const CronCase cases[] = {
        {"daily", 1, "1111111", 0, 0, 2, 5, 0, 0, "5\t2\t*\t*\t*\t"},
        {"repeat up to hour 15", 1, "1111111", 0, 0, 2, 5, 4, 15, "5\t2,6,10,14\t*\t*\t*\t"},
        {"last work hour before run hour", 1, "1111111", 0, 0, 9, 30, 3, 4, "30\t9\t*\t*\t*\t"},
        {"repeat to 23", 1, "1111111", 0, 0, 0, 0, 1, 23,
         "0\t0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23\t*\t*\t*\t"},
        {"once", 0, "1111111", 12, 25, 3, 0, 0, 0, "0\t3\t25\t12\t*\t"},
        {"yearly", 4, "1111111", 2, 29, 23, 59, 0, 0, "59\t23\t29\t2\t*\t"},
        {"monthly", 3, "1111111", 0, 31, 1, 1, 0, 0, "1\t1\t31\t*\t*\t"},
        {"weekly", 2, "0101011", 0, 0, 6, 15, 0, 0, "15\t6\t*\t*\t1,3,5,6\t"},
        {"weekly, no day", 2, "0000000", 0, 0, 6, 15, 0, 0, nullptr},
        {"run hour 24", 1, "1111111", 0, 0, 24, 0, 0, 0, nullptr},
        {"run min 60", 1, "1111111", 0, 0, 1, 60, 0, 0, nullptr},
        {"repeat longer than the day", 1, "1111111", 0, 0, 1, 0, 24, 23, "0\t1\t*\t*\t*\t"},
        {"repeat past 23", 1, "1111111", 0, 0, 20, 0, 2, 25, "0\t20,22\t*\t*\t*\t"},
        {"once in month 13", 0, "1111111", 13, 1, 1, 0, 0, 0, nullptr},
        {"yearly on day 0", 4, "1111111", 1, 0, 1, 0, 0, 0, nullptr},
        {"monthly on day 32", 3, "1111111", 1, 32, 1, 0, 0, 0, nullptr},
    };
    for (const CronCase& c : cases) {
        TaskPtr t = NewTask();
        t->id = 7;
        t->type = c.type;
        snprintf(t->week, sizeof t->week, "%s", c.week);
        t->startMonth = c.month;
        t->startDay = c.day;
        t->runHour = c.hour;
        t->runMin = c.min;
        t->repeatHour = c.repeat;
        t->lastWorkHour = c.last;
        char line[8192];
        const bool made = qvx::sched::TaskCronLine(t.get(), line, sizeof line);
        EXPECT_EQ(made, c.expected != nullptr) << c.what;
        if (made && c.expected != nullptr) {
            EXPECT_EQ(std::string(line) + "\n", qvxtest::TaskLine(c.expected, 7)) << c.what;
        }
    }
}

TEST_F(TenvScheduleTest, SyncWritesEnabledTasksAfterTheOtherLinesInIdOrder)
{
    // Other owners' lines stay where they are, an old task line goes, and a
    // last line without newline gets one.
    ASSERT_TRUE(WriteFile(TENV_SCHED_CRONTAB,
                          "SHELL=/bin/sh\n0\t1\t*\t*\t*\troot\t/tmp/tenvschedtask --run id=9\n"
                          "0\t4\t*\t*\t*\troot\t/usr/sbin/ntpdate pool",
                          0640));
    // 3 disabled, 4 cannot make a line.
    std::string store = Section(5) + Section(2) + Section(3) + Section(4);
    store.replace(store.find("state=enabled", store.find("[3]")), 13, "state=disabled");
    store.replace(store.find("run hour=1", store.find("[4]")), 10, "run hour=31");
    ASSERT_TRUE(WriteFile(TENV_SCHED_STORE_RUN, store));
    EXPECT_EQ(tenvschedule_sync(), 0);
    EXPECT_EQ(ReadFile(TENV_SCHED_CRONTAB), "SHELL=/bin/sh\n0\t4\t*\t*\t*\troot\t/usr/sbin/ntpdate pool\n" +
                                                qvxtest::TaskLine("2\t1\t*\t*\t*\t", 2) +
                                                qvxtest::TaskLine("2\t1\t*\t*\t*\t", 5));
    struct stat st {};
    ASSERT_EQ(stat(TENV_SCHED_CRONTAB, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(SyslogText().find("Task [4] cannot make a crontab line"), std::string::npos);

    // A crontab that is gone is not made up.
    unlink(TENV_SCHED_CRONTAB);
    EXPECT_EQ(tenvschedule_sync(), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x2700);
    EXPECT_FALSE(PathExists(TENV_SCHED_CRONTAB));
}

TEST_F(TenvScheduleTest, PublicOperationsAllocateSaveLoadAndEdit)
{
    TENV_SCHED_TASK* t = TENVSchedTaskAlloc();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, -1);
    EXPECT_EQ(t->backend, -2);
    EXPECT_STREQ(t->name, "Task 1");
    EXPECT_STREQ(t->week, "1111111");
    EXPECT_STREQ(t->editDialog, "TENV.QDS.TaskScheduler.EditDialog");
    EXPECT_EQ(t->startYear, 0u);
    t->runHour = 4;
    snprintf(t->cmd, sizeof t->cmd, "%s", "/bin/true");
    EXPECT_EQ(TENVSchedTaskSave(t), 0);
    int32_t id = 0;
    EXPECT_EQ(TENVSchedTaskGetId(&id, t), 0);
    EXPECT_EQ(id, 1);

    TENV_SCHED_TASK* u = TENVSchedTaskAlloc();
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->name, "Task 2");
    EXPECT_EQ(TENVSchedTaskLoad(1, u), 0);
    EXPECT_STREQ(u->cmd, "/bin/true");
    u->runMin = 30;
    EXPECT_EQ(TENVSchedTaskSave(u), 0);
    EXPECT_EQ(ReadFile(TENV_SCHED_CRONTAB), std::string(kOthers) + qvxtest::TaskLine("30\t4\t*\t*\t*\t", 1));
    EXPECT_EQ(TENVSchedTaskLoad(-1, u), 0);
    EXPECT_STREQ(u->name, "Task 2");

    u->id = 5;
    EXPECT_EQ(TENVSchedTaskSave(u), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x2000);
    EXPECT_EQ(TENVSchedTaskLoad(5, u), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x2000);
    EXPECT_EQ(TENVSchedTaskFree(u), 0);
    EXPECT_EQ(TENVSchedTaskFree(t), 0);
}

TEST_F(TenvScheduleTest, EveryChangeReloadsCrondOnceAndCronAcceptsEveryLine)
{
    using Signals = std::vector<std::string>;
    qvxtest::Sleeper crond({"crond"}, TENV_SCHED_CROND_PID, {"QVX_SLEEPER_CRONTAB=" TENV_SCHED_CRONTAB});
    // Hang-ups do not queue: one sent before crond took the one before
    // merges with it. Signals() after each change counts that change's.
    TaskPtr a = Daily("a");
    a->repeatHour = 5;
    a->lastWorkHour = 23;
    EXPECT_EQ(tenvschedule_create(a.get()), 0);
    EXPECT_EQ(crond.Signals(), (Signals{"HUP"}));
    TaskPtr b = Daily("b");
    b->type = 2;
    snprintf(b->week, sizeof b->week, "%s", "1000001");
    EXPECT_EQ(tenvschedule_create(b.get()), 0);
    EXPECT_EQ(crond.Signals(), (Signals{"HUP", "HUP"}));
    b->type = 4;
    b->startMonth = 2;
    b->startDay = 29;
    EXPECT_EQ(tenvschedule_edit(b.get()), 0);
    EXPECT_EQ(crond.Signals(), (Signals{"HUP", "HUP", "HUP"}));
    EXPECT_EQ(tenvschedule_remove(a->id), 1);
    EXPECT_EQ(crond.Signals(), (Signals{"HUP", "HUP", "HUP", "HUP"}));
    EXPECT_EQ(tenvschedule_remove(a->id), 0);  // absent: no change, no reload
    EXPECT_EQ(crond.Signals(), (Signals{"HUP", "HUP", "HUP", "HUP"}));
    EXPECT_EQ(crond.Rejected(), Signals{});
    EXPECT_EQ(ReadFile(TENV_SCHED_CRONTAB), std::string(kOthers) + qvxtest::TaskLine("2\t1\t29\t2\t*\t", 2));
}

TEST_F(TenvScheduleTest, NoReloadWithoutAPidFileOrWithAPidThatIsNoProcessOfItsOwn)
{
    TaskPtr a = Daily("a");
    EXPECT_EQ(tenvschedule_create(a.get()), 0);
    EXPECT_EQ(SyslogText().find("Failed to hup crond"), std::string::npos);
    // -1 would signal every process, this one included.
    for (const char* pid : {"-1\n", "0\n", "1\n"}) {
        ASSERT_TRUE(WriteFile(TENV_SCHED_CROND_PID, pid));
        EXPECT_EQ(tenvschedule_sync(), 0) << pid;
    }
    EXPECT_NE(SyslogText().find("Failed to hup crond"), std::string::npos);
}

}  // namespace
