// Settings access: the settings file under its lock, and the defaults.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "appliance.h"
#include "lock_holder.h"
#include "core/conf.h"
#include "core/err.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::FreeForOthers;
using qvxtest::Holder;

// Settings file that TLIBCINFOSetKeyValue rewrites in place; the defaults file below is read by
// the TLIBCConf helpers and the get_key_value tool.
const char* const kInfo = "/etc/tenvinfo.conf";
const char* const kDefaults = "/etc.defaults/tenvinfo.conf";

class InfoTest : public ApplianceTest {};

TEST_F(InfoTest, SetKeyValueWritesUnderTheLock)
{
    ASSERT_TRUE(WriteFile(kInfo, "hostname=\"qvx\"\na=\"old\"\n"));
    EXPECT_EQ(TLIBCINFOSetKeyValue("a", "b c"), 0);
    EXPECT_EQ(ReadFile(kInfo), "hostname=\"qvx\"\na=\"b c\"\n");
    // 0x806 is the settings lock; it must be released after a successful write.
    EXPECT_TRUE(FreeForOthers(0x806));

    // The error code is cleared first, so each check sees only the code set by the calls that
    // follow.
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCINFOSetKeyValue("a", nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    // A value holding a quote and a newline would add a second key line to the file, so it is
    // refused with the same code, and the file is left unchanged.
    EXPECT_EQ(TLIBCINFOSetKeyValue("a", "x\"\nadmin_pw=\"y"), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_EQ(ReadFile(kInfo), "hostname=\"qvx\"\na=\"b c\"\n");
    // The lock must also be released after a refused write.
    EXPECT_TRUE(FreeForOthers(0x806));
}

TEST_F(InfoTest, SetKeyValueGivesUpAfterFiveSeconds)
{
    ASSERT_TRUE(WriteFile(kInfo, "a=\"1\"\n"));
    // The holder keeps lock 0x806 taken for as long as it lives; rc 0 confirms it was taken before
    // the timing starts.
    auto holder = std::make_unique<Holder>(0x806);
    ASSERT_EQ(holder->rc(), 0);

    auto t0 = std::chrono::steady_clock::now();
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCINFOSetKeyValue("a", "2"), -1);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(TLIBCErrGet(), 0x0400);
    // The call waits about five seconds before failing with 0x0400; the upper bound leaves room
    // for a slow machine.
    EXPECT_GT(waited, 4.9);
    EXPECT_LT(waited, 7.0);
    EXPECT_EQ(ReadFile(kInfo), "a=\"1\"\n");

    // Dropping the holder frees the lock, so the same write now succeeds.
    holder.reset();
    EXPECT_EQ(TLIBCINFOSetKeyValue("a", "2"), 0);
}

// Builds a per-process key, e.g. proc 2, k 7 gives "p2_7".
std::string KeyName(int proc, int k)
{
    char name[32];
    snprintf(name, sizeof(name), "p%d_%d", proc, k);
    return name;
}

// Several processes, each setting its own keys many times under the settings
// lock: every update must survive the others' rewrites.
TEST_F(InfoTest, ConcurrentWritersLoseNoUpdate)
{
    // Each child cycles 40 writes over 10 keys, so key k gets k, k+10, k+20 and finally k+30,
    // which is kKeys - 10 + k.
    constexpr int kProcs = 4;
    constexpr int kKeys = 40;
    ASSERT_TRUE(WriteFile(kInfo, "base=\"1\"\n"));
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; p++) {
        pid_t pid = fork();
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kKeys; i++) {
                std::string key = KeyName(p, i % 10);
                // The exit status carries the failure count (at most 40), so a nonzero status
                // means a lost write.
                failures += TLIBCINFOSetKeyValue(key.c_str(), std::to_string(i).c_str()) != 0;
            }
            // _exit skips the atexit handlers and the stdio flush that the child inherited from
            // the test process.
            _exit(failures);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    char buf[16];
    for (int p = 0; p < kProcs; p++) {
        for (int k = 0; k < 10; k++) {
            std::string key = KeyName(p, k);
            ASSERT_GT(TLIBCFileGetKeyValue(kInfo, key.c_str(), buf, sizeof(buf), 0), 0) << key;
            EXPECT_EQ(std::string(buf), std::to_string(kKeys - 10 + k)) << key;
        }
    }
    // All final values are two digits, so every key line is 10 bytes: 9 + 4*10*10 = 409, and any
    // leftover or duplicate line changes the size.
    EXPECT_EQ(ReadFile(kInfo).size(),
              std::string("base=\"1\"\n").size() + kProcs * 10 * std::string("p0_0=\"30\"\n").size());
}

TEST_F(InfoTest, Defaults)
{
    ASSERT_TRUE(WriteFile(kDefaults, "upper=\"YES\"\nfour=\"yes1\"\nfive=\"yesss\"\nno=\"no\"\nmaxdisks=\"12\"\n"));
    struct {
        const char* key;
        int yes;
    } cases[] = {{"upper", 1}, {"four", 0}, {"five", 0}, {"no", 0}, {"absent", 0}, {nullptr, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.key ? c.key : "NULL");
        EXPECT_EQ(TLIBCConfKeyIsYes(c.key), c.yes);
    }
    EXPECT_EQ(TLIBCConfMaxDisksGet(), 12);
    // An empty maxdisks value gives 0 and logs the lookup failure.
    ASSERT_TRUE(WriteFile(kDefaults, "maxdisks=\n"));
    EXPECT_EQ(TLIBCConfMaxDisksGet(), 0);
    EXPECT_NE(SyslogText().find("Failed to TLIBCFileGetKeyValue(/etc.defaults/tenvinfo.conf,maxdisks)"),
              std::string::npos);
}

// The support answers are asked once per process: each case runs in a fresh one.
TEST_F(InfoTest, SupportAnswersAreAskedOncePerProcess)
{
    // The tool answer "yesterday" is counted as supported. Changing the answer later in the same
    // child still returns 1, because the first answer is cached, and the tool runs only once.
    SetToolAnswer("get_key_value", "yesterday\n");
    EXPECT_EQ(InChild([] {
                  int first = TLIBCConfSupportRaid();
                  SetToolAnswer("get_key_value", "no\n");
                  return first * 10 + TLIBCConfSupportRaid();
              }),
              11);
    EXPECT_EQ(ToolCalls("get_key_value"), std::vector<std::string>{"/etc.defaults/tenvinfo.conf supportraid"});

    // Without a test answer the tool reads the defaults file, as on the appliance.
    ResetAppliance();
    ASSERT_TRUE(WriteFile(kDefaults, "supportraid=\"no\"\nsupportraidgroup=\"YES\"\n"));
    // supportraid "no" gives 0 and supportraidgroup "YES" gives 1, so the result is 0*10+1.
    EXPECT_EQ(InChild([] { return TLIBCConfSupportRaid() * 10 + TLIBCConfSupportRaidGroup(); }), 1);
    EXPECT_EQ(InChild([] {
                  int first = TLIBCConfSupportRaidGroup();
                  WriteFile(kDefaults, "supportraidgroup=\"no\"\n");
                  return first * 10 + TLIBCConfSupportRaidGroup();
              }),
              11);
    // With the key absent, the answer is 0.
    ASSERT_TRUE(WriteFile(kDefaults, "other=1\n"));
    EXPECT_EQ(InChild([] { return TLIBCConfSupportRaid(); }), 0);
}

}  // namespace
