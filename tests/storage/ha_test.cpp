// The high-availability library: whether HA runs, the reference-counted
// handle, and the wrappers over the sim's stand-in library.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "ha.h"
#include "storage/ha.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::HaSim;
using Calls = std::vector<std::string>;

// Fixture with the appliance's file, syslog and reset helpers; HaSim controls the simulated HA
// library.
class HaTest : public ApplianceTest {};

TEST_F(HaTest, RunningFromMarkersAndSettings)
{
    // running and notRunning plant the markers. supportHa and runha fill the default and user
    // settings files, which stay empty when null. notRunningAfter says whether the not-running
    // marker exists after the call.
    struct Case {
        const char* name;
        bool running;     // "/tmp/.ha.running"
        bool notRunning;  // "/tmp/.ha.not.running"
        const char* supportHa;
        const char* runha;
        int want;
        bool notRunningAfter;
    } cases[] = {
        {"running marker wins", true, true, nullptr, nullptr, 1, true},
        {"not-running marker before the settings", false, true, "yes", "yes", 0, true},
        {"both settings yes", false, false, "yes", "yes", 1, false},
        {"settings ignore case", false, false, "YES", "Yes", 1, false},
        {"runha no", false, false, "yes", "no", 0, true},
        {"runha absent", false, false, "yes", nullptr, 0, true},
        {"no support", false, false, nullptr, "yes", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so that one case's markers and settings do not leak into the next.
        ResetAppliance();
        if (c.running) {
            WriteFile("/tmp/.ha.running", "");
        }
        if (c.notRunning) {
            WriteFile("/tmp/.ha.not.running", "kept");
        }
        WriteFile("/etc.defaults/tenvinfo.conf",
                  c.supportHa ? std::string("support_ha=\"") + c.supportHa + "\"\n" : "");
        WriteFile("/etc/tenvinfo.conf", c.runha ? std::string("runha=\"") + c.runha + "\"\n" : "");
        // The running marker beats everything, and the not-running marker beats the settings.
        // Otherwise both settings must be yes, in any case of letters. Each 0 decided by the
        // settings writes the not-running marker, and a marker already there keeps its content.
        EXPECT_EQ(TENVHAIsRunning(), c.want);
        EXPECT_EQ(PathExists("/tmp/.ha.not.running"), c.notRunningAfter);
        if (c.notRunning) {
            EXPECT_EQ(ReadFile("/tmp/.ha.not.running"), "kept");
        }
    }
}

TEST_F(HaTest, LinkAtTheNotRunningMarkerIsNotFollowed)
{
    // A link stands at the marker's name. With no settings the answer is 0, and nothing is written
    // through the link to its target.
    ASSERT_EQ(symlink("/tmp/victim", "/tmp/.ha.not.running"), 0);
    EXPECT_EQ(TENVHAIsRunning(), 0);
    EXPECT_FALSE(PathExists("/tmp/victim"));
}

// A marker in /tmp counts only as root's own file: another user's (or a link
// to one of root's) says nothing, and the settings decide.
TEST_F(HaTest, AMarkerAnotherPlantedSaysNothing)
{
    WriteFile("/etc.defaults/tenvinfo.conf", "support_ha=\"yes\"\n");
    // For each expected answer the opposite marker is planted, first owned by uid 1000, then as a
    // link to a root-only file; either way the settings alone decide.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running);
        WriteFile("/etc/tenvinfo.conf", running ? "runha=\"yes\"\n" : "runha=\"no\"\n");
        const char* planted = running ? "/tmp/.ha.not.running" : "/tmp/.ha.running";
        unlink("/tmp/.ha.running");
        unlink("/tmp/.ha.not.running");
        WriteFile(planted, "");
        ASSERT_EQ(chown(planted, 1000, 1000), 0);
        EXPECT_EQ(TENVHAIsRunning(), running ? 1 : 0);
        unlink(planted);
        WriteFile("/etc/secret", "", 0600);
        ASSERT_EQ(symlink("/etc/secret", planted), 0);
        EXPECT_EQ(TENVHAIsRunning(), running ? 1 : 0);
    }
}

TEST_F(HaTest, WrappersLoadTheLibraryForOneCallEach)
{
    // Each wrapper loads the library, runs HAEnvPathInit, makes its one call and unloads. Three
    // calls therefore log three inits, and nothing stays loaded.
    HaSim::SetRunning();
    HaSim::SetResult("HANodeRoleGet", 2);
    EXPECT_EQ(TENVHANodeRoleGet(), 2);
    EXPECT_FALSE(HaSim::Loaded());
    EXPECT_EQ(TENVHALogMessageSend(1, 3, "Volume 1 it's \"full\"", "admin"), 0);
    HaSim::SetResult("HALogMessageWrite", -5);
    EXPECT_EQ(TENVHALogMessageWrite(2, 1, "text", "root"), -5);
    // Calls are recorded with tab-separated arguments, and quotes and apostrophes pass through as
    // given.
    EXPECT_EQ(HaSim::Calls(), (Calls{"HAEnvPathInit", "HANodeRoleGet", "HAEnvPathInit",
                                     "HALogMessageSend\t1\t3\tVolume 1 it's \"full\"\tadmin", "HAEnvPathInit",
                                     "HALogMessageWrite\t2\t1\ttext\troot"}));

    // The replicated device of a space: made, named, removed.
    EXPECT_EQ(HAISpaceCreate("/dev/md2", "/dev/md2"), 0);
    // Creating the space makes /dev/drbd1 and deleting it removes it; the name lookup then fails.
    char dev[128] = {};
    EXPECT_EQ(HAIDrbdNameGet("/dev/md2", dev, sizeof dev), 0);
    EXPECT_STREQ(dev, "/dev/drbd1");
    EXPECT_TRUE(PathExists("/dev/drbd1"));
    EXPECT_EQ(HAISpaceDelete("/dev/md2"), 0);
    EXPECT_FALSE(PathExists("/dev/drbd1"));
    EXPECT_LT(HAIDrbdNameGet("/dev/md2", dev, sizeof dev), 0);
    EXPECT_FALSE(HaSim::Loaded());
    // No space has an empty path: the library is not asked to delete one.
    const size_t before = HaSim::Calls().size();
    // Empty and null paths return -1 without calling the library.
    EXPECT_EQ(HAISpaceDelete(""), -1);
    EXPECT_EQ(HAISpaceDelete(nullptr), -1);
    EXPECT_EQ(HaSim::Calls().size(), before);
}

TEST_F(HaTest, ReferencesNestAndTheLastCloses)
{
    HaSim::SetRunning();
    // DlInit holds one reference and GetFP a second. The wrapper call in between runs inside them
    // without a second HAEnvPathInit.
    ASSERT_EQ(TENVHADlInit(), 0);
    void* fp = nullptr;
    ASSERT_EQ(TENVHADlGetFP("HANodeRoleGet", &fp), 0);
    EXPECT_NE(fp, nullptr);
    EXPECT_EQ(TENVHANodeRoleGet(), 1);  // a call inside keeps the library open
    EXPECT_EQ(HaSim::Calls(), (Calls{"HAEnvPathInit", "HANodeRoleGet"}));
    // The first close leaves one reference, so the library stays loaded; the second unloads it.
    TENVHADlClose();
    EXPECT_TRUE(HaSim::Loaded());
    TENVHADlClose();
    EXPECT_FALSE(HaSim::Loaded());
    TENVHADlClose();  // nothing open: ignored
}

TEST_F(HaTest, UnavailableLibraryOrSymbol)
{
    void* fp = &fp;
    // High availability does not run: nothing is loaded or called.
    EXPECT_EQ(TENVHADlInit(), -2);
    // -2 means HA is not running, and fp is cleared even then.
    EXPECT_EQ(TENVHADlGetFP("HANodeRoleGet", &fp), -2);
    EXPECT_EQ(fp, nullptr);
    EXPECT_EQ(TENVHANodeRoleGet(), 0);
    EXPECT_EQ(HAISpaceDelete("/dev/md2"), -1);
    EXPECT_EQ(HaSim::Calls(), Calls{});

    HaSim::SetRunning();
    // A symbol the library lacks: no address, but a reference to drop.
    ASSERT_EQ(TENVHADlGetFP("NoSuchSymbol", &fp), 0);
    // Finding no symbol still takes a reference, so one close unloads the library.
    EXPECT_EQ(fp, nullptr);
    TENVHADlClose();
    EXPECT_FALSE(HaSim::Loaded());
    TLIBCErrSetCode(0);
    // A null out pointer gives -1 with BAD_PARAM.
    EXPECT_EQ(TENVHADlGetFP("HANodeRoleGet", nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);

    // The library's set-up fails: closed again, nothing else called.
    HaSim::SetResult("HAEnvPathInit", -1);
    // A failing HAEnvPathInit closes the library again, and the wrapper then returns 0, as when HA
    // is off.
    EXPECT_EQ(TENVHADlInit(), -1);
    EXPECT_EQ(TENVHANodeRoleGet(), 0);
    EXPECT_FALSE(HaSim::Loaded());
    EXPECT_NE(SyslogText().find("Failed to HAEnvPathInit."), std::string::npos);

    // No library at all.
    ASSERT_EQ(unlink("/usr/tenv/tenvha/lib/libtenvha.so"), 0);
    // With the file gone, dlopen fails. Wrappers return 0 or -1 and leave their outputs untouched.
    EXPECT_EQ(TENVHADlInit(), -1);
    EXPECT_EQ(TENVHANodeRoleGet(), 0);
    EXPECT_EQ(TENVHALogMessageSend(1, 1, "text", "admin"), -1);
    char dev[128] = "untouched";
    EXPECT_EQ(HAIDrbdNameGet("/dev/md2", dev, sizeof dev), -1);
    EXPECT_STREQ(dev, "untouched");
    const std::string log = SyslogText();
    EXPECT_NE(log.find("Failed to dlopen."), std::string::npos);
    EXPECT_NE(log.find("Failed to TENVHADlGetFP: HANodeRoleGet."), std::string::npos);
    // The three inits are the missing-symbol lookup, the failing DlInit and the role call after
    // it. The null-pointer call and every call after the library is gone add none.
    EXPECT_EQ(HaSim::Calls(), (Calls{"HAEnvPathInit", "HAEnvPathInit", "HAEnvPathInit"}));
}

}  // namespace
