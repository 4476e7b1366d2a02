// Event plug-in scripts: which are taken, how they run, and that none of it
// disturbs the caller.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "appliance.h"
#include "process_end.h"
#include "core/err.h"
#include "core/plugin.h"

namespace {

using qvxtest::ApplianceTest;
using Clock = std::chrono::steady_clock;

// A script that answers the version question with `version` and otherwise
// appends "its path and phase" to /tmp/plugin.log, after doing `extra`.
std::string Script(const std::string& version, const std::string& extra = "")
{
    // The version is echoed inside single quotes, so the shell passes values such as " 2.0 " or ""
    // unchanged to the caller. Asked with any other first argument, the script runs `extra` and
    // then logs "$0 $1". For example, /usr/libexec/ev_run/a called with --pre logs
    // "/usr/libexec/ev_run/a --pre".
    return "#!/bin/sh\n"
           "if [ \"$1\" = --sdk-mod-ver ]; then echo '" +
           version + "'; exit 0; fi\n" + extra + "\necho \"$0 $1\" >> /tmp/plugin.log\n";
}

// Collects the handle's script list into a set, so order is lost. Tests that check order read
// /tmp/plugin.log instead.
std::set<std::string> Scripts(const TLIBPLUGIN& h)
{
    std::set<std::string> out;
    // The null check lets this run on a handle whose init failed or that was already exited;
    // either case gives an empty set.
    for (int i = 0; h.scripts != nullptr && i < h.scripts->nItem; ++i) {
        out.insert(TLIBCSzListGet(h.scripts, i));
    }
    return out;
}

class PluginTest : public ApplianceTest {
protected:
    void TearDown() override
    {
        TLIBCPluginExit(&h_);
        ApplianceTest::TearDown();
    }
    // Value-initialised, so ready is 0 and both lists are null before any init.
    TLIBPLUGIN h_{};
};

TEST_F(PluginTest, TheModuleVersionDecidesWhichScriptsAreTaken)
{
    struct Case {
        const char* module;
        const char* version;
        bool taken;
    };
    // Per these expectations, share takes only 2.0, with surrounding blanks ignored; "2", "two"
    // and "" are not 2.0. user and dirsvs take 1.0, and task_scheduler refuses 2.0.
    const Case cases[] = {
        {"share", "2.0", true},  {"share", " 2.0 ", true}, {"share", "2.1", false}, {"share", "1.0", false},
        {"share", "3.0", false}, {"share", "2", false},    {"share", "two", false}, {"share", "", false},
        {"user", "1.0", true},   {"user", "1.1", false},   {"dirsvs", "1.0", true}, {"task_scheduler", "2.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " [" + c.version + "]");
        // Each case overwrites the same file, so every init sees exactly one script, with that
        // case's version.
        WriteFile("/usr/libexec/ev_ver/script", Script(c.version), 0755);
        ASSERT_EQ(TLIBCPluginInit(c.module, "ev_ver", &h_), 0);
        // A rejected version leaves the script out but does not fail init: ready is 1 either way.
        EXPECT_EQ(h_.ready, 1);
        EXPECT_EQ(Scripts(h_).size(), c.taken ? 1u : 0u);
        TLIBCPluginExit(&h_);
    }

    // Files that cannot be run, and directories, are left out.
    WriteFile("/usr/libexec/ev_ver/script", Script("2.0"), 0644);
    // This script is executable and answers 2.0, but it sits in a subfolder, and the top script is
    // mode 0644. Neither may be taken.
    WriteFile("/usr/libexec/ev_ver/sub/inner", Script("2.0"), 0755);
    ASSERT_EQ(TLIBCPluginInit("share", "ev_ver", &h_), 0);
    EXPECT_TRUE(Scripts(h_).empty());
}

TEST_F(PluginTest, ScriptsRunInDirectoryOrderWithOnlyTheirArgumentsInTheEnvironment)
{
    // Each script dumps its environment to a file named after its own basename: plugin.env.a and
    // plugin.env.b.
    const std::string dump = "env > /tmp/plugin.env.$(basename $0)";
    WriteFile("/usr/libexec/ev_run/a", Script("1.0", dump), 0755);
    // The second script sits under the other root. The expected log runs /usr/libexec before
    // /usr/local/libexec, and finishes every pre call before any post call.
    WriteFile("/usr/local/libexec/ev_run/b", Script("1.0", dump), 0755);
    ASSERT_EQ(TLIBCPluginInit("service", "ev_run", &h_), 0);
    // The value contains a blank, and it must arrive as one variable: "SERVICE_NAME=smb d".
    ASSERT_EQ(TLIBCPluginSetArg(&h_, "SERVICE_NAME", "smb d"), 0);
    ASSERT_EQ(TLIBCPluginSetIntArg(&h_, "RESULT", 3), 0);
    ASSERT_EQ(TLIBCPluginSetIntArg(&h_, "RESULT", -12), 0);  // set again: the last value counts

    setenv("QVX_MARK", "1", 1);
    int pre = TLIBCPluginAction(TLIBC_PLUGIN_PRE, &h_);
    int post = TLIBCPluginAction(TLIBC_PLUGIN_POST, &h_);
    unsetenv("QVX_MARK");
    EXPECT_EQ(pre, 0);
    EXPECT_EQ(post, 0);
    EXPECT_EQ(ReadFile("/tmp/plugin.log"),
              "/usr/libexec/ev_run/a --pre\n/usr/local/libexec/ev_run/b --pre\n"
              "/usr/libexec/ev_run/a --post\n/usr/local/libexec/ev_run/b --post\n");

    std::set<std::string> names;
    std::istringstream env(ReadFile("/tmp/plugin.env.b"));
    for (std::string line; std::getline(env, line);) {
        names.insert(line.substr(0, line.find('=')));
        if (line.starts_with("PATH=")) {
            EXPECT_EQ(line,
                      "PATH=/sbin:/bin:/usr/sbin:/usr/bin:/usr/tenv/sbin:/usr/tenv/bin:"
                      "/usr/local/sbin:/usr/local/bin");
        }
        if (line.starts_with("RESULT=")) {
            EXPECT_EQ(line, "RESULT=-12");
        }
        if (line.starts_with("SERVICE_NAME=")) {
            EXPECT_EQ(line, "SERVICE_NAME=smb d");
        }
    }
    // PWD is removed because the shell sets it for itself.
    names.erase("PWD");  // set by the shell itself
    // Exactly these three names, so nothing else from the caller's environment is passed on.
    EXPECT_EQ(names, (std::set<std::string>{"PATH", "RESULT", "SERVICE_NAME"}));
}

// A script that overruns loses what it started (its daemon too); one that
// ends in time keeps it.
TEST_F(PluginTest, AHangingScriptIsStoppedAndTheNextStillRuns)
{
    // slow records the pid of a 30-second background sleep, then sleeps 5 s itself. next records
    // its own background sleep and ends at once.
    WriteFile("/usr/libexec/ev_hang/slow", Script("1.0", "sleep 30 & echo $! >/tmp/bg.slow; sleep 5"), 0755);
    WriteFile("/usr/local/libexec/ev_hang/next", Script("1.0", "sleep 30 & echo $! >/tmp/bg.next"), 0755);
    ASSERT_EQ(TLIBCPluginInit("service", "ev_hang", &h_), 0);

    auto t0 = Clock::now();
    EXPECT_EQ(TLIBCPluginAction(TLIBC_PLUGIN_PRE, &h_), 0);
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    // The run lasts between 1.9 and 4.0 s: slow is stopped around two seconds, well before its
    // 5-second sleep would end, and the call still returns 0.
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 4.0);
    // slow never reaches its log line, because it is stopped during its sleep.
    EXPECT_EQ(ReadFile("/tmp/plugin.log"), "/usr/local/libexec/ev_hang/next --pre\n");
    EXPECT_NE(SyslogText().find("Fail to execute service plugin script (/usr/libexec/ev_hang/slow 4) "
                                "[0x2E00"),
              std::string::npos);
    const pid_t slow = atoi(ReadFile("/tmp/bg.slow").c_str());
    const pid_t next = atoi(ReadFile("/tmp/bg.next").c_str());
    ASSERT_GT(slow, 0);
    ASSERT_GT(next, 0);
    EXPECT_TRUE(qvxtest::WaitProcessEnded(slow));
    EXPECT_FALSE(qvxtest::ProcessEnded(next));
    kill(next, SIGKILL);
}

// Asked its version, a script that never ends is killed in time with what
// it started, whether it answered or not.
TEST_F(PluginTest, AScriptThatDoesNotAnswerItsVersionIsLeftOutInTime)
{
    // mute never answers the version question. late answers 1.0 and then hangs with a background
    // child. good answers at once.
    WriteFile("/usr/libexec/ev_mute/mute", "#!/bin/sh\nsleep 30\n", 0755);
    WriteFile("/usr/libexec/ev_mute/late", "#!/bin/sh\necho 1.0\nsleep 30 & echo $! >/tmp/bg\nsleep 30\n", 0755);
    WriteFile("/usr/libexec/ev_mute/good", Script("1.0"), 0755);
    auto t0 = Clock::now();
    ASSERT_EQ(TLIBCPluginInit("net", "ev_mute", &h_), 0);
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    // Two scripts each sleep 30 s, yet init finishes in under 6 s, so the version query is
    // time-limited. late still counts because it answered before it was stopped.
    EXPECT_LT(took, 6.0);
    EXPECT_EQ(Scripts(h_), (std::set<std::string>{"/usr/libexec/ev_mute/good", "/usr/libexec/ev_mute/late"}));
    const pid_t bg = atoi(ReadFile("/tmp/bg").c_str());
    ASSERT_GT(bg, 0);
    // late's background child is stopped with it.
    EXPECT_TRUE(qvxtest::WaitProcessEnded(bg));
}

TEST_F(PluginTest, AScriptNamedLikeACommandRunsNoCommand)
{
    // Through a shell the name would run "touch pwned" in the caller's folder.
    const std::string path = "/usr/libexec/ev_name/x; touch pwned";
    WriteFile(path, Script("2.0"), 0755);
    // Run from /tmp, a shell interpreting this name would create /tmp/pwned.
    ASSERT_EQ(chdir("/tmp"), 0);
    int init = TLIBCPluginInit("share", "ev_name", &h_);
    int action = TLIBCPluginAction(TLIBC_PLUGIN_POST, &h_);
    // The working directory is restored before the EXPECTs, so a failing check cannot leave it in
    // /tmp.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(init, 0);
    EXPECT_EQ(action, 0);
    EXPECT_EQ(Scripts(h_), (std::set<std::string>{path}));
    // $0 is the whole name, semicolon included, so the script ran under its exact path.
    EXPECT_EQ(ReadFile("/tmp/plugin.log"), path + " --post\n");
    EXPECT_FALSE(PathExists("/tmp/pwned"));
}

TEST_F(PluginTest, FailuresShowOnlyInResultsAndLogs)
{
    WriteFile("/usr/libexec/ev_fail/a", Script("1.0"), 0755);
    WriteFile("/usr/libexec/ev_fail/b", Script("1.0"), 0755);

    // Every call, failing or not, leaves the caller's error code alone.
    const int mark = 0x1234;
    // Checks the result, confirms the error code still equals mark, then sets mark again so each
    // call is judged on its own.
    auto keeps = [&](int result, int want, const char* what) {
        EXPECT_EQ(result, want) << what;
        EXPECT_EQ(TLIBCErrGet(), mark) << what;
        TLIBCErrSetCode(mark);
    };
    TLIBCErrSetCode(mark);
    // An unknown module fails init and leaves the handle not ready; the line after checks the
    // syslog entry.
    keeps(TLIBCPluginInit("nosuch", "ev_fail", &h_), -1, "init of an unknown module");
    EXPECT_NE(SyslogText().find("Plugin init Failed (module nosuch envent ev_fail) [0x0D00"), std::string::npos);
    // Not ready: nothing runs, and that is no failure.
    keeps(TLIBCPluginAction(TLIBC_PLUGIN_PRE, &h_), 0, "action on a failed init");
    EXPECT_FALSE(PathExists("/tmp/plugin.log"));
    keeps(TLIBCPluginInit(nullptr, "ev_fail", &h_), -1, "init without module");
    keeps(TLIBCPluginInit("user", nullptr, &h_), -1, "init without event");
    // The handle has no argument list after the failed inits, so setting an argument fails.
    keeps(TLIBCPluginSetArg(&h_, "A", "1"), -1, "set on a handle without arguments");

    keeps(TLIBCPluginInit("user", "ev_fail", &h_), 0, "init");
    keeps(TLIBCPluginSetArg(&h_, "", "1"), -1, "empty name");
    keeps(TLIBCPluginSetArg(&h_, "A", nullptr), -1, "no value");
    keeps(TLIBCPluginSetArg(nullptr, "A", "1"), -1, "no handle");
    // Only the PRE and POST phases are accepted; phase 3 is refused.
    keeps(TLIBCPluginAction(3, &h_), -1, "bad phase");
    keeps(TLIBCPluginAction(TLIBC_PLUGIN_PRE, nullptr), -1, "action without handle");

    // A script that vanished after init is logged; the others still run.
    ASSERT_EQ(unlink("/usr/libexec/ev_fail/a"), 0);
    keeps(TLIBCPluginAction(TLIBC_PLUGIN_PRE, &h_), 0, "action with a vanished script");
    EXPECT_EQ(ReadFile("/tmp/plugin.log"), "/usr/libexec/ev_fail/b --pre\n");
    EXPECT_NE(SyslogText().find("Fail to execute service plugin script (/usr/libexec/ev_fail/a 4) "
                                "[0x0700"),
              std::string::npos);

    // An argument the environment cannot take stops the child before any script.
    keeps(TLIBCPluginSetArg(&h_, "A=B", "1"), 0, "set");
    keeps(TLIBCPluginAction(TLIBC_PLUGIN_POST, &h_), -1, "action with a bad argument");
    EXPECT_NE(SyslogText().find("Plugin action Failed [0x8000"), std::string::npos);
    EXPECT_EQ(ReadFile("/tmp/plugin.log"), "/usr/libexec/ev_fail/b --pre\n");

    // After Exit both lists are null, which is what makes a second Exit in TearDown harmless.
    keeps(TLIBCPluginExit(&h_), 0, "exit");
    EXPECT_EQ(h_.scripts, nullptr);
    EXPECT_EQ(h_.args, nullptr);
    keeps(TLIBCPluginExit(nullptr), -1, "exit without handle");
}

// The event names one folder under each plug-in root: a name that leads out
// of them is refused before any folder is read, and nothing found there runs.
TEST_F(PluginTest, EventNamesThatLeaveThePluginFoldersAreRefused)
{
    // If run, this script touches /tmp/ran.evil.sh. It is copied to the two folders that the
    // traversal names below would reach.
    const std::string evil = Script("2.0", "touch /tmp/ran.$(basename $0)");
    WriteFile("/tmp/t4ev/evil.sh", evil, 0755);
    WriteFile("/tmp/x/evil.sh", evil, 0755);
    WriteFile("/usr/libexec/t4_event/good.sh", Script("2.0"), 0755);
    const int mark = 0x1234;
    // t4_event exists and holds a valid script, so refusing "t4_event/" is a check on the name
    // itself, not on a missing folder.
    for (const char* event : {"../../tmp/t4ev", "t4_event/../../../tmp/x", "t4_event/", ".", "..", ""}) {
        SCOPED_TRACE(event);
        TLIBCErrSetCode(mark);
        EXPECT_EQ(TLIBCPluginInit("share", event, &h_), -1);
        EXPECT_EQ(TLIBCErrGet(), mark);
        EXPECT_EQ(h_.ready, 0);
        // A not-ready handle runs nothing, and the call still returns 0.
        EXPECT_EQ(TLIBCPluginAction(TLIBC_PLUGIN_PRE, &h_), 0);
        EXPECT_NE(SyslogText().find("Plugin init Failed (module share envent " + std::string(event) + ") [0x0D00"),
                  std::string::npos);
        TLIBCPluginExit(&h_);
    }
    EXPECT_FALSE(PathExists("/tmp/ran.evil.sh"));
    EXPECT_FALSE(PathExists("/tmp/plugin.log"));
}

// Root runs the scripts, even to ask their version: one that anyone but root
// may change, in itself, in its folder or on the way through a link, is
// skipped and logged. A plug-in installed as a link to root's own script
// elsewhere still runs.
TEST_F(PluginTest, ScriptsOthersMayChangeAreSkipped)
{
    struct Case {
        const char* what;
        std::function<void()> make;  // puts /usr/libexec/ev_trust/s in place
        bool taken;
    };
    const std::string script = Script("1.0");
    // Writes the script directly at the plug-in path with the given mode.
    auto plain = [&](mode_t mode) { WriteFile("/usr/libexec/ev_trust/s", script, mode); };
    auto linked = [&](const std::string& target) {
        WriteFile(target, script, 0755);
        // symlink does not create folders, so the plug-in folder is made first.
        ASSERT_EQ(system("mkdir -p /usr/libexec/ev_trust"), 0);
        ASSERT_EQ(symlink(target.c_str(), "/usr/libexec/ev_trust/s"), 0);
    };
    // Any group or other write bit (0777, 0757, 0775) rejects the script; 0755 owned by root is
    // accepted.
    const Case cases[] = {
        {"root's 0755", [&] { plain(0755); }, true},
        {"mode 0777", [&] { plain(0777); }, false},
        {"mode 0757", [&] { plain(0757); }, false},
        {"mode 0775", [&] { plain(0775); }, false},
        {"another user's",
         [&] {
             plain(0755);
             ASSERT_EQ(chown("/usr/libexec/ev_trust/s", 1000, 1000), 0);
         },
         false},
        {"in a folder anyone may write",
         [&] {
             plain(0755);
             ASSERT_EQ(chmod("/usr/libexec/ev_trust", 0777), 0);
         },
         false},
        {"in a folder of another user",
         [&] {
             plain(0755);
             ASSERT_EQ(chown("/usr/libexec/ev_trust", 1000, 1000), 0);
         },
         false},
        {"a link to root's script", [&] { linked("/volume1/@appstore/pkg/s"); }, true},
        {"a relative link to root's script",
         [&] {
             WriteFile("/usr/libexec/pkg/s", script, 0755);
             ASSERT_EQ(system("mkdir -p /usr/libexec/ev_trust"), 0);
             // The relative target is resolved from the link's folder: /usr/libexec/ev_trust plus
             // ../pkg/s gives /usr/libexec/pkg/s.
             ASSERT_EQ(symlink("../pkg/s", "/usr/libexec/ev_trust/s"), 0);
         },
         true},
        {"a link into a folder anyone may write",
         [&] {
             linked("/volume1/open/pkg/s");
             // The target file stays 0755, but its folder becomes writable by anyone, and that
             // alone rejects it.
             ASSERT_EQ(chmod("/volume1/open", 0777), 0);
         },
         false},
        {"a link to a script anyone may write",
         [&] {
             linked("/volume1/@appstore/pkg/s");
             ASSERT_EQ(chmod("/volume1/@appstore/pkg/s", 0757), 0);
         },
         false},
        {"a link through a link of another user in /tmp",
         [&] {
             WriteFile("/volume1/@appstore/pkg/s", script, 0755);
             ASSERT_EQ(symlink("/volume1/@appstore/pkg", "/tmp/pkg"), 0);
             // lchown changes the owner of the link itself, not of root's folder it points to. The
             // path therefore passes through a link owned by uid 1000.
             ASSERT_EQ(lchown("/tmp/pkg", 1000, 1000), 0);
             ASSERT_EQ(system("mkdir -p /usr/libexec/ev_trust"), 0);
             ASSERT_EQ(symlink("/tmp/pkg/s", "/usr/libexec/ev_trust/s"), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears everything any case creates, including the log and /tmp/pkg, so each case starts
        // clean and symlink cannot fail on a leftover name.
        ASSERT_EQ(system("rm -rf /usr/libexec/ev_trust /usr/libexec/pkg /volume1/@appstore /volume1/open /tmp/pkg "
                         "/tmp/plugin.log"),
                  0);
        c.make();
        // Counted before init, so each case measures its own increase: exactly one syslog line per
        // skipped script.
        const size_t logged = SyslogCount("not root's alone, skipped");
        ASSERT_EQ(TLIBCPluginInit("net", "ev_trust", &h_), 0);
        EXPECT_EQ(Scripts(h_).size(), c.taken ? 1u : 0u);
        EXPECT_EQ(TLIBCPluginAction(TLIBC_PLUGIN_POST, &h_), 0);
        // The log was removed at the start of the case, so an empty read means no script ran.
        EXPECT_EQ(ReadFile("/tmp/plugin.log"), c.taken ? "/usr/libexec/ev_trust/s --post\n" : "");
        EXPECT_EQ(SyslogCount("not root's alone, skipped"), logged + (c.taken ? 0 : 1));
        TLIBCPluginExit(&h_);
    }
}

TEST_F(PluginTest, MissingDirectoriesGiveAReadyHandleWithoutScripts)
{
    // No folder exists for ev_none under any root, yet init succeeds with a ready, empty handle,
    // and the action is a no-op that returns 0.
    ASSERT_EQ(TLIBCPluginInit("group", "ev_none", &h_), 0);
    EXPECT_EQ(h_.ready, 1);
    EXPECT_TRUE(Scripts(h_).empty());
    EXPECT_EQ(TLIBCPluginAction(TLIBC_PLUGIN_POST, &h_), 0);
}

}  // namespace
