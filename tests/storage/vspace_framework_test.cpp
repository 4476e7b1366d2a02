// The virtual-layer framework driven through a table of recording rows: the
// order in which layers go down and come back, the records it leaves in the
// layer status file, and which actions a space's layers allow.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "qvx/vspace_tables.h"
#include "storage/err.h"
#include "storage/space.h"
#include "storage/vspace.h"

namespace {

using qvxtest::ApplianceTest;
using Calls = std::vector<std::string>;

// The file where the framework keeps its layer records. Tests write it directly to set up a
// starting stack, then read it back to see what was recorded.
const char kStatus[] = "/tmp/vspace_layer.status";

// What the recording rows do, set by each test.
struct RowState {
    const char* name;
    const char* dev;  // the device its create and load give
    int createResult = 0;
    int deleteResult = 0;
    int loadResult = 0;
    int unloadResult = 0;
};
RowState gRows[3] = {{"HA", "/dev/ha"}, {"SNAPSHOT_ORG", "/dev/snap"}, {"FCACHE", "/dev/fcache"}};
// Each row callback appends one line here, so a test can compare the whole ordered sequence of
// calls the framework made.
Calls gCalls;
int gSupported = 1;
int gAllowed = 1;
// Copy of the last arguments any row's Allowed received, kept for inspection after CanDoInTable or
// CreateInTable returns.
VSPACE_ALLOW_ARGS gAllowArgs;
int gConfigList;  // FCACHE's configuration list
int gConfig;      // the space's configuration in it

// Records "NAME create BELOW", with " config" appended when a configuration was passed. It writes
// the row's fixed device into out and returns the row's createResult. Load does the same for
// loading. Example: FCACHE loaded over /dev/snap with a configuration records "FCACHE load
// /dev/snap config" and yields "/dev/fcache".
template <int I>
int Create(VSPACE_CREATE_ARGS* a, char* out)
{
    gCalls.push_back(std::string(gRows[I].name) + " create " + a->szDevBelow + (a->pConfig ? " config" : ""));
    snprintf(out, kVSpaceDevLen, "%s", gRows[I].dev);
    return gRows[I].createResult;
}
template <int I>
int Load(VSPACE_CREATE_ARGS* a, char* out)
{
    gCalls.push_back(std::string(gRows[I].name) + " load " + a->szDevBelow + (a->pConfig ? " config" : ""));
    snprintf(out, kVSpaceDevLen, "%s", gRows[I].dev);
    return gRows[I].loadResult;
}
// Delete and Unload record the layer's own device and return the result set for that row.
template <int I>
int Delete(VSPACE_DELETE_ARGS* a)
{
    gCalls.push_back(std::string(gRows[I].name) + " delete " + a->szDev);
    return gRows[I].deleteResult;
}
template <int I>
int Unload(VSPACE_DELETE_ARGS* a)
{
    gCalls.push_back(std::string(gRows[I].name) + " unload " + a->szDev);
    return gRows[I].unloadResult;
}
// Only SNAPSHOT_ORG's row has this slot. Its presence, against FCACHE's null slot, is what the
// resize cases in ActionsTheLayersAllow turn on.
int Resize(VSPACE_RESIZE_ARGS*) { return 0; }
int Supported() { return gSupported; }
int Allowed(const VSPACE_ALLOW_ARGS* a)
{
    gAllowArgs = *a;
    return gAllowed;
}
void* ConfigList() { return &gConfigList; }
// Always reports a match and hands back gConfig. So every FCACHE create or load gets a
// configuration and shows " config" in its record. It also checks that the list searched is the
// one ConfigList returned.
int ConfigSearch(VSPACE_CONFIG_ARGS* a, void** found)
{
    EXPECT_EQ(a->pConfigList, &gConfigList);
    *found = &gConfig;
    return 1;
}
void ConfigFree(void* list)
{
    EXPECT_EQ(list, &gConfigList);
    // Recording each release lets tests count the lists the framework took and then freed.
    gCalls.push_back("FCACHE config free");
}

// HA and SNAPSHOT_ORG as the real rows have their slots; FCACHE lacks the
// online resize and keeps configurations.
const VSPACE_IMPLEMENT kRows[] = {
    {VSPACE_TYPE_HA, "HA", Create<0>, Delete<0>, Load<0>, Unload<0>, nullptr, nullptr, nullptr, nullptr, Allowed,
     Supported, nullptr, nullptr, nullptr, nullptr},
    {VSPACE_TYPE_SNAPSHOT_ORG, "SNAPSHOT_ORG", Create<1>, Delete<1>, Load<1>, Unload<1>, nullptr, Resize, nullptr,
     nullptr, Allowed, Supported, nullptr, nullptr, nullptr, nullptr},
    {VSPACE_TYPE_FCACHE, "FCACHE", Create<2>, Delete<2>, Load<2>, Unload<2>, nullptr, nullptr, nullptr, nullptr,
     Allowed, Supported, ConfigSearch, ConfigList, ConfigFree, nullptr},
    {},
};

using SpaceList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;

// Each test starts with fresh row results and an empty call log. It also gets a SPACE_INFO for
// /dev/md2, whose UUID keys the volume's line in the status file.
class VSpaceFrameworkTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        gRows[0] = {"HA", "/dev/ha"};
        gRows[1] = {"SNAPSHOT_ORG", "/dev/snap"};
        gRows[2] = {"FCACHE", "/dev/fcache"};
        gCalls.clear();
        gSupported = 1;
        gAllowed = 1;
        SPACE_INFO* raw = nullptr;
        // One space is expected for /dev/md2; list_ takes ownership and frees it with
        // TENVSpaceInfoListFree.
        ASSERT_EQ(TENVSpaceInfoGet("/dev/md2", &raw), 1);
        list_.reset(raw);
        // The UUID comes back malloc'd; Malloced frees it when SetUp ends, after the copy into
        // uuid_.
        qvx::Malloced<char> uuid(TENVSpaceUUIDGet(raw));
        ASSERT_NE(uuid, nullptr);
        uuid_ = uuid.get();
    }
    SPACE_INFO* Space() { return list_.get(); }
    // The volume's line with these layer items between SPACE and REFERENCE,
    // beside another space's line that no action may touch.
    std::string Status(const std::string& layers)
    {
        // The other space's line comes first and must come back byte for byte, which shows that
        // only the volume's own line is rewritten. Empty layers mean the volume has no line at
        // all. Status("HA:/dev/ha") gives the other line followed by
        // uuid="SPACE:/dev/md2,HA:/dev/ha,REFERENCE:/volume1".
        return "other=\"SPACE:/dev/md9,HA:/dev/drbd9,REFERENCE:/volume9\"\n" +
               (layers.empty() ? "" : uuid_ + "=\"SPACE:/dev/md2," + layers + ",REFERENCE:/volume1\"\n");
    }
    void WriteStatus(const std::string& layers) { ASSERT_TRUE(WriteFile(kStatus, Status(layers))); }

    SpaceList list_{nullptr, TENVSpaceInfoListFree};
    std::string uuid_;
};

// SNAPSHOT_ORG goes between HA and FCACHE. Only the layer above, FCACHE, is unloaded. The new
// layer is created on HA's device /dev/ha, and FCACHE is reloaded on the new /dev/snap.
TEST_F(VSpaceFrameworkTest, CreateTakesTheUpperLayersDownAndBringsThemBackOnTheNewOne)
{
    WriteStatus("HA:/dev/ha,FCACHE:/dev/fcache");
    char top[128] = {};
    // No configuration is passed here; FCACHE still shows " config" because its configuration
    // comes from ConfigSearch.
    ASSERT_EQ(qvx::vspace::CreateInTable(kRows, Space(), VSPACE_TYPE_SNAPSHOT_ORG, nullptr, top, sizeof top), 0);
    EXPECT_EQ(gCalls, (Calls{"FCACHE unload /dev/fcache", "SNAPSHOT_ORG create /dev/ha", "FCACHE load /dev/snap config",
                             "FCACHE config free"}));
    EXPECT_STREQ(top, "/dev/fcache");
    EXPECT_EQ(ReadFile(kStatus), Status("HA:/dev/ha,SNAPSHOT_ORG:/dev/snap,FCACHE:/dev/fcache"));
    // The SPACE_INFO is updated in place: its top device is now the top layer's, and its origin
    // device is the snapshot layer's.
    EXPECT_STREQ(Space()->szTopDev, "/dev/fcache");
    EXPECT_STREQ(Space()->szOriginDev, "/dev/snap");
    EXPECT_EQ(gAllowArgs.action, VSPACE_ACTION_CREATE);
    EXPECT_EQ(gAllowArgs.creating, 1);
    EXPECT_EQ(gAllowArgs.spaceType, SPACE_TYPE_VOLUME);

    // The lowest layer on a space without a line: its own device below, the
    // configuration of the layer's list found for it.
    gCalls.clear();
    WriteStatus("");
    // With no layers at all, the create goes straight onto the space device /dev/md2.
    ASSERT_EQ(qvx::vspace::CreateInTable(kRows, Space(), VSPACE_TYPE_FCACHE, nullptr, top, sizeof top), 0);
    // (The first list is the one asked whether the space is configured.)
    EXPECT_EQ(gCalls, (Calls{"FCACHE config free", "FCACHE create /dev/md2 config", "FCACHE config free"}));
    EXPECT_EQ(ReadFile(kStatus), Status("FCACHE:/dev/fcache"));
}

// After a failed create, the upper layers are loaded again on the device they sat on before. The
// line is kept unchanged and the code is TENV_ERR_VSPACE_STEP.
TEST_F(VSpaceFrameworkTest, AFailedCreateReloadsWhereTheLayersWere)
{
    WriteStatus("HA:/dev/ha,FCACHE:/dev/fcache");
    gRows[1].createResult = -1;
    char top[128] = {};
    TLIBCErrSetCode(0);
    EXPECT_EQ(qvx::vspace::CreateInTable(kRows, Space(), VSPACE_TYPE_SNAPSHOT_ORG, nullptr, top, sizeof top), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_VSPACE_STEP);
    EXPECT_EQ(gCalls, (Calls{"FCACHE unload /dev/fcache", "SNAPSHOT_ORG create /dev/ha", "FCACHE load /dev/ha config",
                             "FCACHE config free"}));
    EXPECT_STREQ(top, "/dev/fcache");
    EXPECT_EQ(ReadFile(kStatus), Status("HA:/dev/ha,FCACHE:/dev/fcache"));

    // A row without a create: -99, and the same recovery.
    VSPACE_IMPLEMENT rows[4] = {kRows[0], kRows[1], kRows[2], {}};
    // A copy of the table with the create slot emptied. The log shows ret=-99 for it, and no row
    // callback is made for the create.
    rows[1].pfnCreate = nullptr;
    gCalls.clear();
    EXPECT_EQ(qvx::vspace::CreateInTable(rows, Space(), VSPACE_TYPE_SNAPSHOT_ORG, nullptr, top, sizeof top), -1);
    EXPECT_EQ(gCalls, (Calls{"FCACHE unload /dev/fcache", "FCACHE load /dev/ha config", "FCACHE config free"}));
    EXPECT_NE(SyslogText().find("Failed to create layer on device [/dev/ha] of space [/dev/md2], ret=-99"),
              std::string::npos);

    // An upper layer that does not go down stops the create before it.
    gRows[2].unloadResult = -1;
    gCalls.clear();
    // FCACHE's unload fails, so nothing after it is called: no create and no reload.
    EXPECT_EQ(qvx::vspace::CreateInTable(kRows, Space(), VSPACE_TYPE_SNAPSHOT_ORG, nullptr, top, sizeof top), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_VSPACE_STEP);
    EXPECT_EQ(gCalls, (Calls{"FCACHE unload /dev/fcache"}));
}

TEST_F(VSpaceFrameworkTest, CreatingAPresentTypeIsRefused)
{
    WriteStatus("HA:/dev/ha");
    TLIBCErrSetCode(0);
    // The refusal comes before any row callback and leaves the file as it was.
    EXPECT_EQ(qvx::vspace::CreateInTable(kRows, Space(), VSPACE_TYPE_HA, nullptr, nullptr, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_VSPACE_PRESENT);
    EXPECT_EQ(gCalls, Calls{});
    EXPECT_EQ(ReadFile(kStatus), Status("HA:/dev/ha"));
}

// A middle layer is deleted: FCACHE is unloaded, SNAPSHOT_ORG deleted, and FCACHE reloaded on HA's
// device. With no snapshot origin left, szOriginDev is cleared.
TEST_F(VSpaceFrameworkTest, DeleteRemovesOneLayerAndItsLineWhenItWasTheOnlyOne)
{
    WriteStatus("HA:/dev/ha,SNAPSHOT_ORG:/dev/snap,FCACHE:/dev/fcache");
    char top[128] = {};
    ASSERT_EQ(qvx::vspace::DeleteInTable(kRows, Space(), VSPACE_TYPE_SNAPSHOT_ORG, top, sizeof top), 0);
    EXPECT_EQ(gCalls, (Calls{"FCACHE unload /dev/fcache", "SNAPSHOT_ORG delete /dev/snap", "FCACHE load /dev/ha config",
                             "FCACHE config free"}));
    EXPECT_STREQ(top, "/dev/fcache");
    EXPECT_EQ(ReadFile(kStatus), Status("HA:/dev/ha,FCACHE:/dev/fcache"));
    EXPECT_STREQ(Space()->szOriginDev, "");

    gCalls.clear();
    // The deleted layer is the only one, so nothing is unloaded or reloaded. top falls back to the
    // space device, and the volume's line is removed.
    WriteStatus("SNAPSHOT_ORG:/dev/snap");
    ASSERT_EQ(qvx::vspace::DeleteInTable(kRows, Space(), VSPACE_TYPE_SNAPSHOT_ORG, top, sizeof top), 0);
    EXPECT_EQ(gCalls, Calls{"SNAPSHOT_ORG delete /dev/snap"});
    EXPECT_STREQ(top, "/dev/md2");
    EXPECT_EQ(ReadFile(kStatus), Status(""));

    // A failed delete keeps the line and brings the upper layers back on it.
    gCalls.clear();
    WriteStatus("HA:/dev/ha,FCACHE:/dev/fcache");
    gRows[0].deleteResult = -1;
    TLIBCErrSetCode(0);
    // HA is the bottom layer, so FCACHE comes back on HA's own device, which is still there after
    // the failure.
    EXPECT_EQ(qvx::vspace::DeleteInTable(kRows, Space(), VSPACE_TYPE_HA, top, sizeof top), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_VSPACE_STEP);
    EXPECT_EQ(gCalls, (Calls{"FCACHE unload /dev/fcache", "HA delete /dev/ha", "FCACHE load /dev/ha config",
                             "FCACHE config free"}));
    EXPECT_EQ(ReadFile(kStatus), Status("HA:/dev/ha,FCACHE:/dev/fcache"));
}

TEST_F(VSpaceFrameworkTest, DeleteAllGoesTopDownAndStopsAtTheFirstFailure)
{
    WriteStatus("HA:/dev/ha,SNAPSHOT_ORG:/dev/snap,FCACHE:/dev/fcache");
    gRows[1].deleteResult = -1;
    char dev[128] = "untouched";
    // Each layer is deleted from the top down, never unloaded. The run stops at the first failing
    // row, so HA is not reached.
    EXPECT_EQ(qvx::vspace::DeleteAllInTable(kRows, Space(), dev, sizeof dev), -1);
    EXPECT_EQ(gCalls, (Calls{"FCACHE delete /dev/fcache", "SNAPSHOT_ORG delete /dev/snap"}));
    // dev is written only on success; after the failure it keeps its seed.
    EXPECT_STREQ(dev, "untouched");
    // The layers still there stay on record; the one deleted goes.
    EXPECT_EQ(ReadFile(kStatus), Status("HA:/dev/ha,SNAPSHOT_ORG:/dev/snap"));

    gRows[1].deleteResult = 0;
    gCalls.clear();
    // The second run starts from what the first left behind, SNAPSHOT_ORG and HA, so FCACHE is not
    // called again.
    EXPECT_EQ(qvx::vspace::DeleteAllInTable(kRows, Space(), dev, sizeof dev), 0);
    EXPECT_EQ(gCalls, (Calls{"SNAPSHOT_ORG delete /dev/snap", "HA delete /dev/ha"}));
    EXPECT_STREQ(dev, "/dev/md2");
    EXPECT_EQ(ReadFile(kStatus), Status(""));
}

TEST_F(VSpaceFrameworkTest, ActionsTheLayersAllow)
{
    // want is CanDoInTable's return value, and out is what it writes through its last argument.
    // The two resize cases with a layer differ only in whether FCACHE, whose row has no resize
    // slot, is in the line; that turns out from 0 to 1.
    struct Case {
        const char* name;
        const char* layers;
        int action;
        int mask;
        int want;
        int out;   // -1: left as it was
        int code;  // 0: none of the framework's own
    } cases[] = {
        {"create, absent", "HA:/dev/ha", 0, VSPACE_TYPE_SNAPSHOT_ORG, 1, 1, 0},
        {"create, present", "SNAPSHOT_ORG:/dev/snap", 0, VSPACE_TYPE_SNAPSHOT_ORG, 0, 0, TENV_ERR_VSPACE_PRESENT},
        {"load, present", "SNAPSHOT_ORG:/dev/snap", 2, VSPACE_TYPE_SNAPSHOT_ORG, 0, 0, TENV_ERR_VSPACE_PRESENT},
        {"8 with any of all", "FCACHE:/dev/fcache", 8, VSPACE_TYPE_ALL, 0, 0, TENV_ERR_VSPACE_PRESENT},
        {"5 without layers", "", 5, VSPACE_TYPE_ALL, 1, 1, 0},
        {"delete with layers", "HA:/dev/ha", 1, VSPACE_TYPE_SNAPSHOT_ORG, 1, 1, 0},
        {"10 without layers", "", 10, 0, 1, 0, 0},
        {"change, present", "FCACHE:/dev/fcache", 4, VSPACE_TYPE_FCACHE, 1, 1, 0},
        {"change, absent", "HA:/dev/ha", 4, VSPACE_TYPE_FCACHE, 0, 1, 0},
        {"resize, snapshot origin only", "SNAPSHOT_ORG:/dev/snap", 11, 0, 1, 0, 0},
        {"resize, flash cache lacks it", "SNAPSHOT_ORG:/dev/snap,FCACHE:/dev/fcache", 11, 0, 1, 1, 0},
        {"resize, no layers", "", 11, 0, 1, 0, 0},
        {"12", "HA:/dev/ha", 12, 0, 1, 0, 0},
        {"13 is no action", "", 13, 0, 0, -1, TLIBC_ERR_BAD_PARAM},
        {"no row for a mask of two", "", 0, 3, 0, -1, TENV_ERR_VSPACE_NO_ROW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteStatus(c.layers);
        TLIBCErrSetCode(0);
        // Seeded with -1 so that a case which leaves out unwritten can be told apart.
        int out = -1;
        EXPECT_EQ(qvx::vspace::CanDoInTable(kRows, Space(), c.action, c.mask, &out), c.want);
        EXPECT_EQ(out, c.out);
        if (c.code != 0) {
            EXPECT_EQ(TLIBCErrGet(), c.code);
        }
    }
    // The row's own say comes first.
    WriteStatus("");
    // When the row's support check returns 0, the action is refused with
    // TENV_ERR_VSPACE_UNSUPPORTED. A null out pointer is accepted.
    gSupported = 0;
    EXPECT_EQ(qvx::vspace::CanDoInTable(kRows, Space(), 0, VSPACE_TYPE_HA, nullptr), 0);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_VSPACE_UNSUPPORTED);
    gSupported = 1;
    // When Allowed returns 0, the code is TLIBC_ERR_PERM. configured comes out 1 because
    // ConfigSearch finds gConfig for FCACHE.
    gAllowed = 0;
    EXPECT_EQ(qvx::vspace::CanDoInTable(kRows, Space(), 3, VSPACE_TYPE_FCACHE, nullptr), 0);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_PERM);
    EXPECT_EQ(gAllowArgs.configured, 1);
    EXPECT_EQ(gAllowArgs.action, 3);
    EXPECT_EQ(gAllowArgs.creating, 0);
    // A null space gives -1, which is distinct from the 0 of a refused action.
    EXPECT_EQ(qvx::vspace::CanDoInTable(kRows, nullptr, 0, 0, nullptr), -1);
}

TEST_F(VSpaceFrameworkTest, LayerLibrarySymbolsThroughOneHandle)
{
    const char* lib = "/usr/tenv/tenvha/lib/libtenvha.so";
    // In a child: a library opened here stays loaded for the life of the
    // process, and other tests want this one loaded only while they call it.
    EXPECT_EQ(InChild([lib] {
                  // A null handle makes the first lookup open the library at lib and store the
                  // handle.
                  void* handle = nullptr;
                  EXPECT_NE(TENVVSpaceLibFuncGet(&handle, lib, "HANodeRoleGet"), nullptr);
                  if (handle == nullptr) {
                      return 1;
                  }
                  void* const first = handle;
                  // The open handle serves the next lookup, with or without the path.
                  EXPECT_NE(TENVVSpaceLibFuncGet(&handle, nullptr, "TENVDrbdNameGet"), nullptr);
                  EXPECT_EQ(handle, first);
                  TLIBCErrSetCode(0);
                  // An unknown symbol returns null with TLIBC_ERR_OPERATION. The handle stays
                  // open, so it is closed explicitly below.
                  EXPECT_EQ(TENVVSpaceLibFuncGet(&handle, nullptr, "NoSuchSymbol"), nullptr);
                  EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPERATION);
                  dlclose(handle);
                  return 0;
              }),
              0);

    void* none = nullptr;
    // A library that cannot be opened gives TLIBC_ERR_OPEN and leaves the handle null.
    EXPECT_EQ(TENVVSpaceLibFuncGet(&none, "/usr/tenv/none/libnone.so", "f"), nullptr);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    EXPECT_EQ(none, nullptr);
    // With no open handle and no path, there is nothing to look in: TLIBC_ERR_BAD_PARAM.
    EXPECT_EQ(TENVVSpaceLibFuncGet(&none, nullptr, "f"), nullptr);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TENVVSpaceLibFuncGet(nullptr, lib, "f"), nullptr);
    // VSPACE_TYPE_ALL has no implementation of its own. The log names it by its number, 7.
    EXPECT_EQ(TENVVSpaceImplementGet(VSPACE_TYPE_ALL), nullptr);
    EXPECT_NE(SyslogText().find("Not found implementation of 7"), std::string::npos);
}

}  // namespace
