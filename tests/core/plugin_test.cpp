// Event plug-in scripts: which are taken, how they run, and that none of it
// disturbs the caller.
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "core/plugin.h"

namespace {

using qvxtest::ApplianceTest;
using Clock = std::chrono::steady_clock;

// A script that answers the version question with `version` and otherwise
// appends "its path and phase" to /tmp/plugin.log, after doing `extra`.
std::string Script(const std::string& version, const std::string& extra = "")
{
    return "#!/bin/sh\n"
           "if [ \"$1\" = --sdk-mod-ver ]; then echo '" +
           version + "'; exit 0; fi\n" + extra + "\necho \"$0 $1\" >> /tmp/plugin.log\n";
}

std::set<std::string> Scripts(const TLIBPLUGIN& h)
{
    std::set<std::string> out;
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
    TLIBPLUGIN h_{};
};

TEST_F(PluginTest, TheModuleVersionDecidesWhichScriptsAreTaken)
{
    struct Case {
        const char* module;
        const char* version;
        bool taken;
    };
    const Case cases[] = {
        {"share", "2.0", true},  {"share", " 2.0 ", true}, {"share", "2.1", false}, {"share", "1.0", false},
        {"share", "3.0", false}, {"share", "2", false},    {"share", "two", false}, {"share", "", false},
        {"user", "1.0", true},   {"user", "1.1", false},   {"dirsvs", "1.0", true}, {"task_scheduler", "2.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " [" + c.version + "]");
        WriteFile("/usr/libexec/ev_ver/script", Script(c.version), 0755);
        ASSERT_EQ(TLIBCPluginInit(c.module, "ev_ver", &h_), 0);
        EXPECT_EQ(h_.ready, 1);
        EXPECT_EQ(Scripts(h_).size(), c.taken ? 1u : 0u);
        TLIBCPluginExit(&h_);
    }

    // Files that cannot be run, and directories, are left out.
    WriteFile("/usr/libexec/ev_ver/script", Script("2.0"), 0644);
    WriteFile("/usr/libexec/ev_ver/sub/inner", Script("2.0"), 0755);
    ASSERT_EQ(TLIBCPluginInit("share", "ev_ver", &h_), 0);
    EXPECT_TRUE(Scripts(h_).empty());
}

TEST_F(PluginTest, ScriptsRunInDirectoryOrderWithOnlyTheirArgumentsInTheEnvironment)
{
    const std::string dump = "env > /tmp/plugin.env.$(basename $0)";
    WriteFile("/usr/libexec/ev_run/a", Script("1.0", dump), 0755);
    WriteFile("/usr/local/libexec/ev_run/b", Script("1.0", dump), 0755);
    ASSERT_EQ(TLIBCPluginInit("service", "ev_run", &h_), 0);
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
    names.erase("PWD");  // set by the shell itself
    EXPECT_EQ(names, (std::set<std::string>{"PATH", "RESULT", "SERVICE_NAME"}));
}

TEST_F(PluginTest, AHangingScriptIsStoppedAndTheNextStillRuns)
{
    WriteFile("/usr/libexec/ev_hang/slow", Script("1.0", "sleep 5"), 0755);
    WriteFile("/usr/local/libexec/ev_hang/next", Script("1.0"), 0755);
    ASSERT_EQ(TLIBCPluginInit("service", "ev_hang", &h_), 0);

    auto t0 = Clock::now();
    EXPECT_EQ(TLIBCPluginAction(TLIBC_PLUGIN_PRE, &h_), 0);
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 4.0);
    EXPECT_EQ(ReadFile("/tmp/plugin.log"), "/usr/local/libexec/ev_hang/next --pre\n");
    EXPECT_NE(SyslogText().find("Fail to execute service plugin script (/usr/libexec/ev_hang/slow 4) "
                                "[0x2E00"),
              std::string::npos);
}

TEST_F(PluginTest, AScriptThatDoesNotAnswerItsVersionIsLeftOutInTime)
{
    WriteFile("/usr/libexec/ev_mute/mute", "#!/bin/sh\nsleep 30\n", 0755);
    WriteFile("/usr/libexec/ev_mute/good", Script("1.0"), 0755);
    auto t0 = Clock::now();
    ASSERT_EQ(TLIBCPluginInit("net", "ev_mute", &h_), 0);
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_LT(took, 4.0);
    EXPECT_EQ(Scripts(h_), (std::set<std::string>{"/usr/libexec/ev_mute/good"}));
}

TEST_F(PluginTest, AScriptNamedLikeACommandRunsNoCommand)
{
    // Through a shell the name would run "touch pwned" in the caller's folder.
    const std::string path = "/usr/libexec/ev_name/x; touch pwned";
    WriteFile(path, Script("2.0"), 0755);
    ASSERT_EQ(chdir("/tmp"), 0);
    int init = TLIBCPluginInit("share", "ev_name", &h_);
    int action = TLIBCPluginAction(TLIBC_PLUGIN_POST, &h_);
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(init, 0);
    EXPECT_EQ(action, 0);
    EXPECT_EQ(Scripts(h_), (std::set<std::string>{path}));
    EXPECT_EQ(ReadFile("/tmp/plugin.log"), path + " --post\n");
    EXPECT_FALSE(PathExists("/tmp/pwned"));
}

TEST_F(PluginTest, FailuresShowOnlyInResultsAndLogs)
{
    WriteFile("/usr/libexec/ev_fail/a", Script("1.0"), 0755);
    WriteFile("/usr/libexec/ev_fail/b", Script("1.0"), 0755);

    // Every call, failing or not, leaves the caller's error code alone.
    const int mark = 0x1234;
    auto keeps = [&](int result, int want, const char* what) {
        EXPECT_EQ(result, want) << what;
        EXPECT_EQ(TLIBCErrGet(), mark) << what;
        TLIBCErrSetCode(mark);
    };
    TLIBCErrSetCode(mark);
    keeps(TLIBCPluginInit("nosuch", "ev_fail", &h_), -1, "init of an unknown module");
    EXPECT_NE(SyslogText().find("Plugin init Failed (module nosuch envent ev_fail) [0x0D00"), std::string::npos);
    // Not ready: nothing runs, and that is no failure.
    keeps(TLIBCPluginAction(TLIBC_PLUGIN_PRE, &h_), 0, "action on a failed init");
    EXPECT_FALSE(PathExists("/tmp/plugin.log"));
    keeps(TLIBCPluginInit(nullptr, "ev_fail", &h_), -1, "init without module");
    keeps(TLIBCPluginInit("user", nullptr, &h_), -1, "init without event");
    keeps(TLIBCPluginSetArg(&h_, "A", "1"), -1, "set on a handle without arguments");

    keeps(TLIBCPluginInit("user", "ev_fail", &h_), 0, "init");
    keeps(TLIBCPluginSetArg(&h_, "", "1"), -1, "empty name");
    keeps(TLIBCPluginSetArg(&h_, "A", nullptr), -1, "no value");
    keeps(TLIBCPluginSetArg(nullptr, "A", "1"), -1, "no handle");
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

    keeps(TLIBCPluginExit(&h_), 0, "exit");
    EXPECT_EQ(h_.scripts, nullptr);
    EXPECT_EQ(h_.args, nullptr);
    keeps(TLIBCPluginExit(nullptr), -1, "exit without handle");
}

TEST_F(PluginTest, MissingDirectoriesGiveAReadyHandleWithoutScripts)
{
    ASSERT_EQ(TLIBCPluginInit("group", "ev_none", &h_), 0);
    EXPECT_EQ(h_.ready, 1);
    EXPECT_TRUE(Scripts(h_).empty());
    EXPECT_EQ(TLIBCPluginAction(TLIBC_PLUGIN_POST, &h_), 0);
}

}  // namespace
