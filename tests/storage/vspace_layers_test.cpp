// The high-availability and snapshot-origin layers: their operations by
// slot over the sim's dmsetup and HA library, and through the framework on
// the appliance's own volume.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "ha.h"
#include "md.h"
#include "qvx/raii.h"
#include "space.h"
#include "storage/err.h"
#include "storage/ha.h"
#include "storage/space.h"
#include "storage/space_map.h"
#include "storage/vspace.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::HaSim;
using Calls = std::vector<std::string>;
using SpaceList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;

// Tests the snapshot-origin and HA storage layers, first by calling each layer's implementation
// table directly over the simulated dmsetup and HA library, then through the framework functions
// on the appliance's volume1 on md2. The fixture fetches both tables in SetUp, and small helpers
// build a bare volume record, check for a block node and compute a table's sector count. Layer
// state is checked through the tool call and input logs, syslog, and the status file named here,
// which holds one line per space keyed by its UUID and lists each layer's device from the bottom
// up.
const char kStatus[] = "/tmp/vspace_layer.status";

// Builds a one-element volume record on /dev/sdc3 with only the fields the layers read; the
// reference decides the origin's name, and the list free releases it together with any records
// chained on next.
SpaceList Volume(const char* reference)
{
    SpaceList s(TENVSpaceInfoAlloc(), TENVSpaceInfoListFree);
    s->type = SPACE_TYPE_VOLUME;
    s->deviceType = 3;
    snprintf(s->szPath, sizeof s->szPath, "/dev/sdc3");
    snprintf(s->szPoolPath, sizeof s->szPoolPath, "/dev/sdc3");
    snprintf(s->szReference, sizeof s->szReference, "%s", reference);
    return s;
}

// stat follows links, so this is true only when the path ends at a block device node, which is how
// the sim's dmsetup shows a created device.
bool IsBlock(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

class VSpaceLayersTest : public ApplianceTest {
protected:
    // An ASSERT failing in SetUp skips the test body, so every test may use snap_ and ha_ without
    // checking them.
    void SetUp() override
    {
        ApplianceTest::SetUp();
        snap_ = TENVVSpaceImplementGet(VSPACE_TYPE_SNAPSHOT_ORG);
        ha_ = TENVVSpaceImplementGet(VSPACE_TYPE_HA);
        ASSERT_NE(snap_, nullptr);
        ASSERT_NE(ha_, nullptr);
    }
    // Snapshot origins need both settings: support in the defaults file and enabling in the live
    // file, as the settings table below checks.
    static void EnableSnapshots()
    {
        WriteFile("/etc.defaults/tenvinfo.conf", "supportsnapshot=\"yes\"\n");
        WriteFile("/etc/tenvinfo.conf", "enable_snapshot_origin=\"yes\"\n");
    }
    // The size a table gives a device: 0 for one that cannot be asked (the
    // replicated device is a node of md2's numbers, which only the kernel
    // double answers for md2's own name).
    static std::string Sectors(const char* dev)
    {
        // A failed size lookup counts as 0 bytes, giving a table length of 0; a 1073741824-byte
        // device gives 2097152 sectors.
        uint64_t bytes = 0;
        if (TENVSpaceDeviceSizeGet(dev, &bytes) != 0) {
            bytes = 0;
        }
        return std::to_string(bytes / 512);
    }
    // The first argument is the device the origin goes on; out receives the origin's device path
    // and must hold at least 128 bytes, as the callers give it.
    int SnapCreate(SPACE_INFO* s, const char* below, char* out)
    {
        VSPACE_CREATE_ARGS args = {below, s, nullptr};
        return snap_->pfnCreate(&args, out);
    }
    // The device to remove is the one the record names, so changing szOriginDev changes what the
    // delete is asked to take down.
    int SnapDelete(SPACE_INFO* s)
    {
        VSPACE_DELETE_ARGS args = {s->szOriginDev, s};
        return snap_->pfnDelete(&args);
    }
    // The appliance's volume1 on md2, as the enumeration gives it.
    static SpaceList Md2()
    {
        // The enumeration must report exactly one space for md2; on failure raw stays null and the
        // caller's ASSERT_NE catches it.
        SPACE_INFO* raw = nullptr;
        EXPECT_EQ(TENVSpaceInfoGet("/dev/md2", &raw), 1);
        return SpaceList(raw, TENVSpaceInfoListFree);
    }

    const VSPACE_IMPLEMENT* snap_ = nullptr;
    const VSPACE_IMPLEMENT* ha_ = nullptr;
};

TEST_F(VSpaceLayersTest, SnapshotOriginIsNamedAfterTheVolume)
{
    struct Case {
        const char* reference;
        const char* dev;  // NULL: no name, no device
    } cases[] = {
        {"/volume3", "/dev/mapper/vol3-origin"},
        {"/volume12", "/dev/mapper/vol12-origin"},
        {"/volume0", nullptr},
        {"/volumeUSB1", nullptr},
        {"iqn.lun4", nullptr},
    };
    // Every case sits on md2, so the expected table is the same for each: start 0, md2's sectors,
    // the target and the device below.
    const std::string table = "0 " + Sectors("/dev/md2") + " snapshot-origin /dev/md2\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        // Clears the sim between cases, so each case's dmsetup log holds only its own calls.
        ResetAppliance();
        SpaceList s = Volume(c.reference);
        char out[128] = {};
        // Only /volumeN with N from 1 up gets a name; volume0, a USB volume and an iSCSI name are
        // refused before any dmsetup call.
        if (c.dev == nullptr) {
            EXPECT_EQ(SnapCreate(s.get(), "/dev/md2", out), -1);
            EXPECT_EQ(ToolCalls("dmsetup"), Calls{});
            continue;
        }
        ASSERT_EQ(SnapCreate(s.get(), "/dev/md2", out), 0);
        EXPECT_STREQ(out, c.dev);
        EXPECT_STREQ(s->szOriginDev, c.dev);
        // dmsetup is given the bare mapper name, so the expected call drops the /dev/mapper/
        // prefix.
        const std::string name = std::string(c.dev).substr(strlen("/dev/mapper/"));
        EXPECT_EQ(ToolCalls("dmsetup"), Calls{"create " + name});
        EXPECT_EQ(ToolInputs("dmsetup"), Calls{table});
        EXPECT_TRUE(IsBlock(c.dev));
    }
}

TEST_F(VSpaceLayersTest, SnapshotOriginCreateOnceAndItsFailures)
{
    SpaceList s = Volume("/volume3");
    char out[128] = {};
    ASSERT_EQ(SnapCreate(s.get(), "/dev/md2", out), 0);
    // The recorded origin device stays: no second dmsetup create.
    char again[128] = {};
    // The record already names an origin, so the create returns that device again instead of
    // making another one.
    EXPECT_EQ(SnapCreate(s.get(), "/dev/md2", again), 0);
    EXPECT_STREQ(again, "/dev/mapper/vol3-origin");
    EXPECT_EQ(ToolCalls("dmsetup").size(), 1u);

    // The device below and the name reach dmsetup as they are, through no shell.
    SpaceList odd = Volume("/volume4");
    // A lower device with spaces, a quote and a command substitution must reach dmsetup's table
    // word for word; if a shell ran it, a file named pwned would appear.
    const char* below = "/volume1/upd@te it's $(:>pwned)";
    ASSERT_EQ(SnapCreate(odd.get(), below, out), 0);
    // The odd path is no device, so its size reads as 0 and the table length is 0.
    EXPECT_EQ(ToolInputs("dmsetup").back(), std::string("0 0 snapshot-origin ") + below + "\n");
    EXPECT_FALSE(PathExists("pwned"));
    EXPECT_FALSE(PathExists("/pwned"));

    SpaceList failing = Volume("/volume5");
    // dmsetup answers with exit status 1 for this exact command line only, so earlier creates are
    // unaffected.
    SetToolAnswer("dmsetup", "", 1, "create vol5-origin");
    // Clears the error code so the check below sees only what this failing create sets.
    TLIBCErrSetCode(0);
    EXPECT_EQ(SnapCreate(failing.get(), "/dev/md2", out), -1);
    // A failed create leaves no origin recorded on the space.
    EXPECT_STREQ(failing->szOriginDev, "");
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_CHILD);
    EXPECT_NE(SyslogText().find("Failed to create snapshot-origin of /dev/md2 is failed"), std::string::npos);

    // A null lower device is refused as a bad parameter before anything runs.
    VSPACE_CREATE_ARGS args = {nullptr, s.get(), nullptr};
    EXPECT_EQ(snap_->pfnCreate(&args, out), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(VSpaceLayersTest, SnapshotOriginDeleteOnlyItsOwnDevice)
{
    SpaceList s = Volume("/volume3");
    // With no origin recorded there is nothing to remove, and success is returned without calling
    // dmsetup.
    EXPECT_EQ(SnapDelete(s.get()), 0);  // none recorded: nothing to do
    EXPECT_EQ(ToolCalls("dmsetup"), Calls{});

    char out[128] = {};
    ASSERT_EQ(SnapCreate(s.get(), "/dev/md2", out), 0);
    // Pointing the record at another volume's origin makes the delete refuse: only the name
    // derived from the space's own reference is removed, and the record is left as it was.
    snprintf(s->szOriginDev, sizeof s->szOriginDev, "/dev/mapper/vol4-origin");
    EXPECT_EQ(SnapDelete(s.get()), -1);
    EXPECT_STREQ(s->szOriginDev, "/dev/mapper/vol4-origin");
    EXPECT_EQ(ToolCalls("dmsetup"), Calls{"create vol3-origin"});

    snprintf(s->szOriginDev, sizeof s->szOriginDev, "/dev/mapper/vol3-origin");
    // A failing remove keeps the recorded device, so the delete can be tried again later.
    SetToolAnswer("dmsetup", "", 1, "remove vol3-origin");
    EXPECT_EQ(SnapDelete(s.get()), -1);
    EXPECT_STREQ(s->szOriginDev, "/dev/mapper/vol3-origin");
    // The reset clears the call log and the device nodes, so the origin is made again on a fresh
    // record before the successful delete below.
    ResetAppliance();
    ASSERT_EQ(SnapCreate(Volume("/volume3").get(), "/dev/md2", out), 0);
    EXPECT_EQ(SnapDelete(s.get()), 0);
    EXPECT_STREQ(s->szOriginDev, "");
    EXPECT_FALSE(PathExists("/dev/mapper/vol3-origin"));
    EXPECT_EQ(ToolCalls("dmsetup"), (Calls{"create vol3-origin", "remove vol3-origin"}));
}

TEST_F(VSpaceLayersTest, SnapshotOriginOnlineResize)
{
    SpaceList s = Volume("/volume3");
    VSPACE_RESIZE_ARGS args = {s.get(), "/dev/md2"};
    // Without an origin there is nothing to resize, so the call succeeds with no dmsetup calls.
    EXPECT_EQ(snap_->pfnOnlineResize(&args), 0);  // no origin: nothing to follow
    EXPECT_EQ(ToolCalls("dmsetup"), Calls{});

    char out[128] = {};
    ASSERT_EQ(SnapCreate(s.get(), "/dev/md2", out), 0);
    ASSERT_EQ(snap_->pfnOnlineResize(&args), 0);
    // A resize loads the new table, then suspends and resumes the device so the table takes
    // effect; index 1 of the input log is the reload's table.
    EXPECT_EQ(ToolCalls("dmsetup"),
              (Calls{"create vol3-origin", "reload vol3-origin", "suspend vol3-origin", "resume vol3-origin"}));
    EXPECT_EQ(ToolInputs("dmsetup")[1], "0 " + Sectors("/dev/md2") + " snapshot-origin /dev/md2\n");

    // The first failing command ends it.
    SetToolAnswer("dmsetup", "", 1, "suspend vol3-origin");
    EXPECT_EQ(snap_->pfnOnlineResize(&args), -1);
    EXPECT_EQ(ToolCalls("dmsetup").back(), "suspend vol3-origin");
    EXPECT_NE(SyslogText().find(" in executing: dmsetup suspend "), std::string::npos);

    // The origin name is derived again from the reference on each resize, so an unparseable
    // reference fails even with an origin recorded.
    snprintf(s->szReference, sizeof s->szReference, "/volumeX");
    EXPECT_EQ(snap_->pfnOnlineResize(&args), -1);
    EXPECT_NE(SyslogText().find("Can't parse Volume /volumeX"), std::string::npos);
}

// The origin devices left from before the boot go once per boot, at the
// first start-up stage that finds no marker of root's. What another user put
// at the marker's name goes aside first; a marker that cannot be made at all
// ends start-up without the removal, so no later stage takes origin devices
// made since for leftovers.
TEST_F(VSpaceLayersTest, SnapshotOriginStartUpCleansOncePerMarker)
{
    // Start-up stages are passed as numbers; in these cases only stage 1 removes leftovers, and
    // stages 3 and 2 leave them in place.
    const char kMarker[] = "/tmp/snap-origin-module-init";
    struct Case {
        const char* name;
        std::function<bool()> plant;
        bool user;     // the user's (else root's, or nothing)
        bool removed;  // the leftovers go, and root's marker is made
    } cases[] = {
        {"nothing there", [] { return true; }, false, true},
        {"a user's folder with a file in it",
         [&] { return mkdir(kMarker, 0777) == 0 && WriteFile(std::string(kMarker) + "/x", ""); }, true, true},
        {"a user's FIFO", [&] { return mkfifo(kMarker, 0666) == 0; }, true, true},
        {"a user's file", [&] { return WriteFile(kMarker, ""); }, true, true},
        {"a user's link to a file of root's",
         [&] { return WriteFile("/etc/keep.conf", "k\n") && symlink("/etc/keep.conf", kMarker) == 0; }, true, true},
        {"root's own folder", [&] { return mkdir(kMarker, 0755) == 0; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        // Two leftover origin devices and one mapper device of another kind; only the -origin ones
        // may go.
        for (const char* f : {"/dev/mapper/vol1-origin", "/dev/mapper/vol2-origin", "/dev/mapper/vg1-lv1"}) {
            WriteFile(f, "");
        }
        ASSERT_TRUE(c.plant());
        if (c.user) {
            ASSERT_EQ(lchown(kMarker, 1000, 1000), 0);
        }
        // Read before start-up so the link case can show that the file of root's it points at is
        // never written through the link.
        const std::string keep = ReadFile("/etc/keep.conf");
        // Stage 3 comes first and must leave the leftovers.
        EXPECT_EQ(snap_->pfnStartup(3), 0);
        EXPECT_TRUE(PathExists("/dev/mapper/vol1-origin"));
        EXPECT_EQ(snap_->pfnStartup(1), 0);
        // After stage 1, vol1 and vol2 are gone exactly when the marker could be made.
        EXPECT_EQ(PathExists("/dev/mapper/vol1-origin"), !c.removed);
        EXPECT_EQ(PathExists("/dev/mapper/vol2-origin"), !c.removed);
        EXPECT_TRUE(PathExists("/dev/mapper/vg1-lv1"));
        struct stat st {};
        ASSERT_EQ(lstat(kMarker, &st), 0);
        // Success leaves a regular file owned by root at the marker's name, whatever a user had
        // put there.
        EXPECT_EQ(S_ISREG(st.st_mode) && st.st_uid == 0, c.removed);
        EXPECT_EQ(ReadFile("/etc/keep.conf"), keep);
        // A device made after the marker exists must outlive a later stage, since the marker shows
        // the cleanup has run.
        WriteFile("/dev/mapper/vol1-origin", "");
        EXPECT_EQ(snap_->pfnStartup(2), 0);
        EXPECT_TRUE(PathExists("/dev/mapper/vol1-origin"));
    }
}

TEST_F(VSpaceLayersTest, WhatEachLayerAllowsAndWhenItIsSupported)
{
    struct Case {
        uint32_t type;
        int ha;
        int snap;
    } allowed[] = {{SPACE_TYPE_VOLUME, 1, 1}, {SPACE_TYPE_ISCSI, 1, 0}, {SPACE_TYPE_POOL, 0, 0}};
    for (const Case& c : allowed) {
        SCOPED_TRACE(c.type);
        const VSPACE_ALLOW_ARGS args = {c.type, 0, VSPACE_ACTION_CREATE, 1};
        EXPECT_EQ(ha_->pfnAllowed(&args) != 0, c.ha != 0);
        EXPECT_EQ(snap_->pfnAllowed(&args) != 0, c.snap != 0);
    }
    struct Setting {
        const char* support;
        const char* enable;
        int want;
    } settings[] = {{"yes", "yes", 1}, {"yes", "no", 0}, {"no", "yes", 0}, {nullptr, "yes", 0}, {"yes", nullptr, 0}};
    for (const Setting& c : settings) {
        WriteFile("/etc.defaults/tenvinfo.conf",
                  c.support ? std::string("supportsnapshot=\"") + c.support + "\"\n" : "");
        WriteFile("/etc/tenvinfo.conf", c.enable ? std::string("enable_snapshot_origin=\"") + c.enable + "\"\n" : "");
        EXPECT_EQ(snap_->pfnSupported() != 0, c.want != 0)
            << (c.support ? c.support : "-") << "/" << (c.enable ? c.enable : "-");
    }
    // HA is supported only while the simulated HA service runs.
    EXPECT_EQ(ha_->pfnSupported(), 0);
    HaSim::SetRunning();
    EXPECT_EQ(ha_->pfnSupported(), 1);
}

TEST_F(VSpaceLayersTest, SnapshotOriginOnTheAppliancesVolume)
{
    SpaceList md2 = Md2();
    ASSERT_NE(md2, nullptr);
    WriteFile("/etc.defaults/tenvinfo.conf", "supportsnapshot=\"yes\"\n");
    WriteFile("/etc/tenvinfo.conf", "enable_snapshot_origin=\"no\"\n");
    TLIBCErrSetCode(0);
    // With the origin switched off in the live settings, the framework refuses before calling
    // dmsetup and reports it as unsupported.
    EXPECT_EQ(TENVSpaceSnapshotOriginCreate(md2.get()), -1);  // switched off
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_VSPACE_UNSUPPORTED);

    EnableSnapshots();
    ASSERT_EQ(TENVSpaceSnapshotOriginCreate(md2.get()), 0);
    qvx::Malloced<char> uuid(TENVSpaceUUIDGet(md2.get()));
    ASSERT_NE(uuid, nullptr);
    // The status line is keyed by the space's UUID and lists the layers from the bottom up, ending
    // with the volume's reference.
    const std::string line =
        std::string(uuid.get()) + "=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n";
    EXPECT_EQ(ReadFile(kStatus), line);
    // The same record is written to the file under /etc/space as well as to the status file.
    EXPECT_EQ(ReadFile("/etc/space/vspace_layer.conf"), line);
    EXPECT_STREQ(md2->szOriginDev, "/dev/mapper/vol1-origin");
    // With only this layer, the origin is also the space's top device.
    EXPECT_STREQ(md2->szTopDev, "/dev/mapper/vol1-origin");
    EXPECT_TRUE(IsBlock("/dev/mapper/vol1-origin"));

    // A fresh record of the volume knows its layer: a second create is refused.
    SpaceList again = Md2();
    EXPECT_STREQ(again->szOriginDev, "/dev/mapper/vol1-origin");
    EXPECT_EQ(TENVSpaceSnapshotOriginCreate(again.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_VSPACE_PRESENT);
    EXPECT_EQ(ToolCalls("dmsetup"), Calls{"create vol1-origin"});

    ASSERT_EQ(TENVSpaceSnapshotOriginDelete(again.get()), 0);
    // Deleting the only layer leaves the status file empty.
    EXPECT_EQ(ReadFile(kStatus), "");
    EXPECT_FALSE(PathExists("/dev/mapper/vol1-origin"));
    EXPECT_STREQ(again->szOriginDev, "");

    // Records made before the device existed learn of it.
    ASSERT_EQ(TENVSpaceSnapshotOriginCreate(again.get()), 0);
    // Records built by hand know nothing of the layer until the fill matches them by reference:
    // volume1 gets the device and volume2 stays empty.
    SpaceList list = Volume("/volume1");
    list->next = Volume("/volume2").release();
    SPACEISnapshotOriginFill(list.get());
    EXPECT_STREQ(list->szOriginDev, "/dev/mapper/vol1-origin");
    EXPECT_STREQ(list->next->szOriginDev, "");
}

TEST_F(VSpaceLayersTest, CreateAllKeepsTheSettingWhileOneVolumeSucceeds)
{
    // volume1 on md2 as out of the box, and volume2 on md3.
    SpaceList md2 = Md2();
    qvx::Malloced<char> uuid(TENVSpaceUUIDGet(md2.get()));
    ASSERT_NE(uuid, nullptr);
    // Adds a second array, md3, and a space map where volume2 sits on it, so create-all has two
    // volumes to work on.
    qvxtest::MdSim::Array(3, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
    qvxtest::MdSim::Member(3, "sdc3", "in_sync", "0");
    qvxtest::SpaceSim::Map(SPACE_MAP_FILE, "space /dev/md2 /volume1\nraid /dev/md2 " + std::string(uuid.get()) +
                                               " raid1 1.2\nvolume /volume1 /dev/md2\n"
                                               "space /dev/md3 /volume2\nraid /dev/md3 U3 raid1 1.2\n"
                                               "volume /volume2 /dev/md3\n");
    WriteFile("/etc.defaults/tenvinfo.conf", "supportsnapshot=\"yes\"\n");
    WriteFile("/etc/tenvinfo.conf", "enable_snapshot_origin=\"no\"\n");
    // Only volume2's create fails, so one success out of two must be enough to switch the setting
    // on.
    SetToolAnswer("dmsetup", "", 1, "create vol2-origin");
    EXPECT_EQ(TENVSpaceSnapshotOriginCreateAll(), 0);
    EXPECT_EQ(ReadFile("/etc/tenvinfo.conf"), "enable_snapshot_origin=\"yes\"\n");
    EXPECT_EQ(ToolCalls("dmsetup"), (Calls{"create vol1-origin", "create vol2-origin"}));
    EXPECT_NE(SyslogText().find("failed to create snapshot-origin on [/volume2]"), std::string::npos);

    ASSERT_EQ(TENVSpaceSnapshotOriginDeleteAll(), 0);
    EXPECT_FALSE(PathExists("/dev/mapper/vol1-origin"));
    EXPECT_EQ(ReadFile(kStatus), "");

    // Once volume1's create fails, the call returns -1 and the setting reads "no".
    SetToolAnswer("dmsetup", "", 1, "create vol1-origin");
    EXPECT_EQ(TENVSpaceSnapshotOriginCreateAll(), -1);
    EXPECT_EQ(ReadFile("/etc/tenvinfo.conf"), "enable_snapshot_origin=\"no\"\n");
}

TEST_F(VSpaceLayersTest, HighAvailabilityUnderTheSnapshotOrigin)
{
    HaSim::SetRunning();
    EnableSnapshots();
    SpaceList md2 = Md2();
    char top[128] = {};
    // The HA layer goes on md2 and reports the replicated device as the new top.
    ASSERT_EQ(TENVVSpaceCreate(md2.get(), VSPACE_TYPE_HA, nullptr, top, sizeof top), 0);
    EXPECT_STREQ(top, "/dev/drbd1");
    // The library's path setup runs before each library call, and the library is unloaded
    // afterwards.
    EXPECT_EQ(HaSim::Calls(), (Calls{"HAEnvPathInit", "TENVHASpaceCreate\t/dev/md2\t/dev/md2", "HAEnvPathInit",
                                     "TENVDrbdNameGet\t/dev/md2\t128"}));
    EXPECT_FALSE(HaSim::Loaded());

    // The snapshot origin goes on the replicated device.
    ASSERT_EQ(TENVSpaceSnapshotOriginCreate(md2.get()), 0);
    // The origin is built on the replicated device, with that device's size as its length.
    EXPECT_EQ(ToolInputs("dmsetup"), Calls{"0 " + Sectors("/dev/drbd1") + " snapshot-origin /dev/drbd1\n"});
    qvx::Malloced<char> uuid(TENVSpaceUUIDGet(md2.get()));
    ASSERT_NE(uuid, nullptr);
    const std::string key = uuid.get();
    EXPECT_EQ(ReadFile(kStatus),
              key + "=\"SPACE:/dev/md2,HA:/dev/drbd1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n");

    // A reload of HA only names the device again.
    VSPACE_CREATE_ARGS load = {"/dev/md2", md2.get(), nullptr};
    char dev[128] = {};
    ASSERT_EQ(ha_->pfnLoad(&load, dev), 0);
    EXPECT_STREQ(dev, "/dev/drbd1");
    EXPECT_EQ(HaSim::Calls().back(), "TENVDrbdNameGet\t/dev/md2\t128");

    // Removing HA takes the origin down and makes it again on the volume's own device.
    ASSERT_EQ(TENVVSpaceDelete(md2.get(), VSPACE_TYPE_HA, top, sizeof top), 0);
    EXPECT_STREQ(top, "/dev/mapper/vol1-origin");
    EXPECT_EQ(HaSim::Calls().back(), "TENVHASpaceDelete\t/dev/md2");
    EXPECT_FALSE(PathExists("/dev/drbd1"));
    EXPECT_EQ(ToolCalls("dmsetup"), (Calls{"create vol1-origin", "remove vol1-origin", "create vol1-origin"}));
    EXPECT_EQ(ToolInputs("dmsetup").back(), "0 " + Sectors("/dev/md2") + " snapshot-origin /dev/md2\n");
    // The record loses its HA entry and keeps the origin, now directly on md2.
    EXPECT_EQ(ReadFile(kStatus), key + "=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n");

    // The library's failure fails the delete and leaves the record.
    ASSERT_EQ(TENVVSpaceCreate(md2.get(), VSPACE_TYPE_HA, nullptr, top, sizeof top), 0);
    // Making the library's delete return -1 must fail the whole delete and keep HA in the status
    // record.
    HaSim::SetResult("TENVHASpaceDelete", -1);
    EXPECT_EQ(TENVVSpaceDelete(md2.get(), VSPACE_TYPE_HA, top, sizeof top), -1);
    EXPECT_NE(ReadFile(kStatus).find("HA:/dev/drbd1"), std::string::npos);
    EXPECT_NE(SyslogText().find("failed to remove drbd /dev/md2"), std::string::npos);
}

TEST_F(VSpaceLayersTest, LibraryFunctionsOverTheStack)
{
    HaSim::SetRunning();
    EnableSnapshots();
    SpaceList md2 = Md2();
    qvx::Malloced<char> uuid(TENVSpaceUUIDGet(md2.get()));
    ASSERT_NE(uuid, nullptr);
    qvx::SzHash hash(1024);
    // Fills the hash from the space's status record; it starts empty here, since no layer exists
    // yet.
    ASSERT_EQ(TENVVSpaceLayerInit(md2.get(), hash.addr()), 0);
    char dev[128] = {};

    // HA exists already (as after a reboot): loaded; the origin on top of it.
    ASSERT_EQ(HAISpaceCreate("/dev/md2", "/dev/md2"), 0);
    ASSERT_EQ(VSPACEILayerLoadOne(VSPACE_TYPE_HA, md2.get(), "/dev/md2", nullptr, hash.addr(), dev, sizeof dev), 0);
    EXPECT_STREQ(dev, "/dev/drbd1");
    // The origin is created because none exists, on the device HA returned; dev is both input and
    // output.
    ASSERT_EQ(VSPACEILayerLoadOrCreate(snap_, dev, md2.get(), nullptr, hash.addr(), dev, sizeof dev), 0);
    EXPECT_STREQ(dev, "/dev/mapper/vol1-origin");
    // Writes the hash to the status record under the UUID and copies the origin into the space
    // record.
    ASSERT_EQ(VSPACEILayerSetAndFill(uuid.get(), hash.get(), md2.get(), dev, sizeof dev), 0);
    EXPECT_STREQ(dev, "/dev/mapper/vol1-origin");
    EXPECT_STREQ(md2->szOriginDev, "/dev/mapper/vol1-origin");
    EXPECT_EQ(ReadFile(kStatus), std::string(uuid.get()) +
                                     "=\"SPACE:/dev/md2,HA:/dev/drbd1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,"
                                     "REFERENCE:/volume1\"\n");

    // The origin follows the replicated device's size; HA has no resize.
    // (The space has no flash cache, which every layer of the mask must be.)
    const int stack = VSPACE_TYPE_HA | VSPACE_TYPE_SNAPSHOT_ORG;
    // Each layer in the mask is asked to resize in order; only the origin runs dmsetup, loading a
    // table of drbd1's size.
    ASSERT_EQ(VSPACEILayersOnlineResize(md2.get(), stack, hash.get(), dev, sizeof dev), 0);
    EXPECT_EQ(ToolCalls("dmsetup"),
              (Calls{"create vol1-origin", "reload vol1-origin", "suspend vol1-origin", "resume vol1-origin"}));
    EXPECT_EQ(ToolInputs("dmsetup")[1], "0 " + Sectors("/dev/drbd1") + " snapshot-origin /dev/drbd1\n");
    EXPECT_EQ(VSPACEILayersChange(md2.get(), 1, 2, 3, 4, stack), 0);  // neither changes

    // Unloading is refused where the layer does not allow it (an iSCSI space).
    SpaceList lun = Volume("/volume1");
    lun->type = SPACE_TYPE_ISCSI;
    TLIBCErrSetCode(0);
    // The snapshot origin does not allow an iSCSI space, so the checked unload refuses with a
    // permission error before removing anything.
    EXPECT_EQ(VSPACEILayerUnloadChecked(snap_, md2->szOriginDev, lun.get(), hash.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_PERM);

    int mask = 0;
    // Unloads every layer from the top down, reports in the mask which were present and returns
    // md2 as the device left on top.
    ASSERT_EQ(VSPACEILayersUnloadAll(md2.get(), hash.addr(), dev, sizeof dev, &mask), 0);
    EXPECT_EQ(mask, VSPACE_TYPE_HA | VSPACE_TYPE_SNAPSHOT_ORG);
    EXPECT_STREQ(dev, "/dev/md2");
    EXPECT_EQ(ToolCalls("dmsetup").back(), "remove vol1-origin");

    ASSERT_EQ(
        VSPACEILayerLoadOne(VSPACE_TYPE_SNAPSHOT_ORG, md2.get(), "/dev/drbd1", nullptr, hash.addr(), dev, sizeof dev),
        0);
    // Unloading one layer returns the device beneath it and removes that layer's key from the
    // hash.
    ASSERT_EQ(VSPACEILayerUnloadOne(VSPACE_TYPE_SNAPSHOT_ORG, dev, md2.get(), hash.addr(), dev, sizeof dev), 0);
    EXPECT_STREQ(dev, "/dev/drbd1");
    EXPECT_EQ(TLIBCSzHashGetValue(hash.get(), "SNAPSHOT_ORG"), nullptr);
    // A null lower device fails the load, and the log names which parameters were null.
    EXPECT_EQ(VSPACEILayerLoadOne(VSPACE_TYPE_HA, md2.get(), nullptr, nullptr, hash.addr(), dev, sizeof dev), -1);
    EXPECT_NE(SyslogText().find("Bad Parameters, space(Not NULL), under(NULL), hash(Not NULL), hash content(Not NULL)"),
              std::string::npos);
}

TEST_F(VSpaceLayersTest, StageChecks)
{
    struct Case {
        int kind;
        long a, b;
        // want is the return value; flagAfter and outAfter are what the call leaves in the two
        // outputs.
        int flag;  // before
        int want, flagAfter, outAfter;
    } cases[] = {
        {1, 1, 2, 0, 1, 0, 0}, {1, 2, 2, 0, 0, 1, 1}, {2, 1, 2, 1, 1, 1, 0}, {2, 2, 2, 0, 0, 1, 0},
        {2, 1, 2, 0, 0, 0, 0}, {3, 2, 2, 0, 1, 1, 0}, {3, 1, 2, 1, 0, 1, 1}, {3, 1, 2, 0, 0, 0, 0},
        {4, 1, 1, 0, 0, 0, 0}, {5, 1, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << ": " << c.a << "/" << c.b << " flag " << c.flag);
        // The flag starts at each case's value because several kinds read it as well as write it.
        int flag = c.flag;
        int out = 0;
        EXPECT_EQ(VSPACEIStageCheck(c.kind, c.a, c.b, &flag, &out), c.want);
        EXPECT_EQ(flag, c.flagAfter);
        EXPECT_EQ(out, c.outAfter);
    }
    EXPECT_NE(SyslogText().find("Unknown stage"), std::string::npos);
}

}  // namespace
