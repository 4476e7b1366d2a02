// The flash-cache layer over the sim's flash-cache library: the cache size,
// the layer made and removed through the framework with its SSD-cache space,
// the change of a cached space's reference and UUID, the clean-up of
// leftovers, and the SSD-cache space of a space.
#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "flash_cache.h"
#include "md.h"
#include "space.h"
#include "storage/err.h"
#include "storage/flash_cache.h"
#include "storage/space.h"
#include "storage/space_block.h"
#include "storage/space_map.h"
#include "storage/vspace.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::FlashCacheSim;
using qvxtest::MdSim;
using qvxtest::SpaceSim;
using Lines = std::vector<std::string>;
using SpaceList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;

const char kStatus[] = "/tmp/vspace_layer.status";
const char kDefaults[] = "/etc.defaults/tenvinfo.conf";
const char kLayerLine[] = "U3=\"SPACE:/dev/md3,FCACHE:/dev/mapper/cachedev1,REFERENCE:/volume2\"\n";
constexpr uint64_t kTiB = 1ull << 40;
// KiB of 512 GiB and 1 TiB.
constexpr uint64_t k512G = 512ull << 20;
constexpr uint64_t k1T = 1ull << 30;

// The configuration of md3 (/volume2) cached by the SSD-cache space md4.
const Lines kVolumeConfig = {"U4", "/dev/md4", "U3", "/dev/md3", "/volume2"};

// Renders a configuration the way the sim's rows are compared here: exactly nine tab-separated
// fields, with any missing field padded with "0". For example, the five-field kVolumeConfig
// becomes "U4\t/dev/md4\tU3\t/dev/md3\t/volume2\t0\t0\t0\t0".
std::string Line(const Lines& fields)
{
    std::string out;
    // Nine fields are always emitted, so a short Lines still matches a full nine-field row, such
    // as the one TENVFlashCacheConfigSet records in the create test.
    for (size_t i = 0; i < 9; i++) {
        out += (i == 0 ? "" : "\t") + (i < fields.size() ? fields[i] : std::string("0"));
    }
    return out;
}

// Tells whether any recorded tool call starts with the given text. rfind(call, 0) == 0 is a prefix
// test, so "mdadm -S /dev/md4" also matches that command when it carries further arguments.
bool Called(const std::string& call)
{
    const auto order = ApplianceTest::ToolCallOrder();
    return std::any_of(order.begin(), order.end(), [&](const std::string& c) { return c.rfind(call, 0) == 0; });
}

// Takes the list by value and returns a sorted copy, so two configuration lists compare equal
// whatever order the sim keeps them in.
Lines Sorted(Lines v)
{
    std::sort(v.begin(), v.end());
    return v;
}

class FlashCacheTest : public ApplianceTest {
protected:
    // md3 the 4 TiB volume /volume2 (U3); md4 a 1 TiB SSD cache (U4) of it,
    // its block on the real disk sde; SSD caches supported; more map lines.
    void Storage(const std::string& moreMap = "")
    {
        // md3 gets 4 TiB and md4 gets 1 TiB. With no cap and enough memory, the cache-size test
        // expects exactly md4's 1 TiB (k1T KiB).
        for (int md : {3, 4}) {
            const uint64_t bytes = md == 3 ? 4 * kTiB : kTiB;
            MdSim::Array(md, {"bytes=" + std::to_string(bytes), "major=1", "minor=2", "level=1", "raid=2", "active=2"});
        }
        MdSim::Member(3, "sdc3", "in_sync", "0");
        MdSim::Member(3, "sdd3", "in_sync", "1");
        MdSim::Member(4, "sde3", "in_sync", "0");
        // member[2] == 'e' sends sde3 to md4 and the other two to md3. Each superblock carries the
        // UUID U<md> that the map's raid lines name.
        for (const char* member : {"sdc3", "sdd3", "sde3"}) {
            const std::string md = member[2] == 'e' ? "4" : "3";
            MdSim::Superblock(member, {"uuid=U" + md, "md=" + md});
        }
        // The map lists md4 as "@ssd_cache:U3", which ties the SSD-cache space to md3's UUID
        // rather than to md3's path.
        SpaceSim::Map(SPACE_MAP_FILE, R"(
space /dev/md3 /volume2
raid /dev/md3 U3 raid1 1.2
volume /volume2 /dev/md3
space /dev/md4 @ssd_cache:U3
raid /dev/md4 U4 raid1 1.2
)" + moreMap);
        // Every Storage call resets the defaults to the untouched file plus SSD-cache support, so
        // an earlier test's cap or factor does not carry over.
        Defaults("");
    }
    // The appliance's defaults with SSD caches supported and more lines.
    static void Defaults(const std::string& more)
    {
        // Held in a function-local static, so the original file is read only on the first call.
        // Each later call rebuilds the file from that original instead of appending to an
        // already-changed one.
        static const std::string fresh = ReadFile(kDefaults);
        ASSERT_TRUE(WriteFile(kDefaults, fresh + "support_ssd_cache=\"yes\"\n" + more));
    }
    // md3 with its cache device over it, as the library and the status file
    // know it.
    void Cached()
    {
        // Cached depends on this order: spaces first, then the library's configuration, then the
        // running cache device, then the status line that names it.
        Storage();
        FlashCacheSim::Config(kVolumeConfig);
        FlashCacheSim::Device("/dev/mapper/cachedev1", "/dev/md3", "/dev/md4", 100);
        ASSERT_TRUE(WriteFile(kStatus, kLayerLine));
    }
    // Looks up one space by path and expects TENVSpaceInfoGet to return 1. The result is wrapped
    // in SpaceList so the list is freed when the test scope ends.
    static SpaceList Space(const char* path)
    {
        SPACE_INFO* raw = nullptr;
        EXPECT_EQ(TENVSpaceInfoGet(path, &raw), 1) << path;
        return SpaceList(raw, TENVSpaceInfoListFree);
    }
    // The FCACHE implementation row. Several tests call its function pointers (pfnCreate, pfnLoad,
    // pfnStatus, pfnCleanup, pfnChange) directly instead of going through TENVVSpaceCreate or
    // TENVVSpaceDelete.
    static const VSPACE_IMPLEMENT* Row() { return TENVVSpaceImplementGet(VSPACE_TYPE_FCACHE); }
};

TEST_F(FlashCacheTest, CacheSizeIsTheSmallestOfDevicesCapAndWhatMemoryServes)
{
    struct Case {
        const char* name;
        std::string defaults;  // beyond support_ssd_cache
        // With memFreeKB 0 the case leaves /proc/meminfo as the sim wrote it, so the memory limit
        // comes out as simMemKiB.
        uint64_t memFreeKB;    // 0: the sim's own counts
        bool memRuleFails;
        const char* ssd;
        uint64_t kib;
    };
    // The sim's counts: (190440 + 20112 + 160284) kB / 4 serve that much
    // memory / 16 * 4096 bytes of cache.
    const uint64_t simMemKiB = (190440ull + 20112 + 160284) * 1024 / 4 / 16 * 4096 / 1024;
    // Worked through the formula above: 8 GiB free / 4 = 2 GiB served, and 2 GiB / 16 * 4096 = 512
    // GiB, exactly k512G. 16 GiB gives 1 TiB, which equals md4. A factor of 8 on 8 GiB gives 256
    // GiB, which is k512G / 2. The sim's own counts give about 22.6 GiB, below the 512 GiB cap.
    const Case cases[] = {
        {"cap below both devices, memory enough", "max_cache_gb=\"512\"\n", 8ull << 20, false, "/dev/md4", k512G},
        {"cap, memory rule failing", "max_cache_gb=\"512\"\n", 0, true, "/dev/md4", k512G},
        {"cap, memory cuts it", "max_cache_gb=\"512\"\n", 0, false, "/dev/md4", simMemKiB},
        {"no cap (0), memory enough for the SSD", "max_cache_gb=\"0\"\n", 16ull << 20, false, "/dev/md4", k1T},
        {"factor 0 counts as 4", "mem_for_cache_factor=\"0\"\n", 8ull << 20, false, "/dev/md4", k512G},
        {"factor -1 counts as 4", "mem_for_cache_factor=\"-1\"\n", 8ull << 20, false, "/dev/md4", k512G},
        {"factor 8", "mem_for_cache_factor=\"8\"\n", 8ull << 20, false, "/dev/md4", k512G / 2},
        {"a device without a size", "", 0, false, "/dev/md9", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset appliance, so a meminfo file or a forced library result
        // from an earlier case cannot leak into this one.
        ResetAppliance();
        Storage();
        Defaults(c.defaults);
        if (c.memFreeKB != 0) {
            // MemTotal is written as twice MemFree, and Buffers and Cached as 0, so the case's
            // memFreeKB is the only memory figure that varies.
            ASSERT_TRUE(WriteFile("/proc/meminfo", "MemTotal: " + std::to_string(c.memFreeKB * 2) +
                                                       " kB\nMemFree: " + std::to_string(c.memFreeKB) +
                                                       " kB\nBuffers: 0 kB\nCached: 0 kB\n"));
        }
        if (c.memRuleFails) {
            // Forces the library's RAM rule to fail. The expected result is then the 512 GiB cap
            // alone, with no memory limit applied.
            FlashCacheSim::SetResult("TENVFlashCacheRamNeedGet", -1);
        }
        // The result is in KiB. /dev/md9 has no array in the sim, so that case expects 0.
        EXPECT_EQ(VSPACEIFlashCacheMaxSize(c.ssd, "/dev/md3"), c.kib);
    }
}

TEST_F(FlashCacheTest, CreateMakesTheCacheWithTheSpacesConfiguration)
{
    Storage();
    Defaults("max_cache_gb=\"1\"\n");
    // A nine-field configuration. The last four fields must come back unchanged, both in the
    // create call and in the configuration that is written.
    FlashCacheSim::Config({"U4", "/dev/md4", "U3", "/dev/md3", "/volume2", "1", "-2", "3", "4"});
    SpaceList vol = Space("/dev/md3");
    char top[128] = "";
    // SyslogText is streamed only on failure, so the log explains a nonzero return.
    ASSERT_EQ(TENVVSpaceCreate(vol.get(), VSPACE_TYPE_FCACHE, nullptr, top, sizeof top), 0) << SyslogText();
    EXPECT_STREQ(top, "/dev/mapper/cachedev1");
    EXPECT_EQ(FlashCacheSim::CallsOf("TENVFlashCacheCreate"),
              Lines{"/dev/md4\t/dev/md3\t0\t0\t1048576\t1\t-2\t3\t4\t128"});
    EXPECT_EQ(FlashCacheSim::Devices(), Lines{"/dev/mapper/cachedev1\t/dev/md3\t/dev/md4\t1048576"});
    EXPECT_EQ(FlashCacheSim::CallsOf("TENVFlashCacheConfigSet"),
              Lines{"U4\t/dev/md4\tU3\t/dev/md3\t/volume2\t1\t-2\t3\t4"});
    // A successful create adds the FCACHE device to the status file's record for the space.
    EXPECT_NE(ReadFile(kStatus).find("FCACHE:/dev/mapper/cachedev1"), std::string::npos) << ReadFile(kStatus);
}

TEST_F(FlashCacheTest, CreateWithoutConfigurationMakesNoDevice)
{
    Storage();
    SpaceList vol = Space("/dev/md3");
    char out[kVSpaceDevLen] = "";
    // The third member is the configuration. With nullptr, pfnCreate still returns 0 but leaves
    // out empty, makes no library call, and only logs.
    VSPACE_CREATE_ARGS args = {"/dev/md3", vol.get(), nullptr};
    EXPECT_EQ(Row()->pfnCreate(&args, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(FlashCacheSim::Calls(), Lines{});
    EXPECT_NE(SyslogText().find("No configuration specified [FlashCache_Create]"), std::string::npos);
}

TEST_F(FlashCacheTest, AConfigurationThatCannotBeWrittenTakesTheNewCacheBack)
{
    Storage();
    // The configuration write fails after the cache device exists, so create must return -1 and
    // remove the device again.
    FlashCacheSim::SetResult("TENVFlashCacheConfigSet", -1);
    SpaceList vol = Space("/dev/md3");
    std::string f[5] = {"U4", "/dev/md4", "U3", "/dev/md3", "/volume2"};
    // The configuration holds pointers into f, so f must stay alive and unchanged while config is
    // in use. The remaining members are zero-filled.
    FLASHCACHE_CONFIG config = {f[0].data(), f[1].data(), f[2].data(), f[3].data(), f[4].data(), {}, nullptr};
    char out[kVSpaceDevLen] = "";
    VSPACE_CREATE_ARGS args = {"/dev/md3", vol.get(), &config};
    EXPECT_EQ(Row()->pfnCreate(&args, out), -1);
    // The delete here records "0" as its second field, whereas the full layer delete records
    // "/dev/md4". The test pins that difference.
    EXPECT_EQ(FlashCacheSim::CallsOf("TENVFlashCacheDelete"), Lines{"/dev/mapper/cachedev1\t0"});
    EXPECT_EQ(FlashCacheSim::Devices(), Lines{});
    EXPECT_FALSE(PathExists("/dev/mapper/cachedev1"));
    EXPECT_NE(SyslogText().find("failed to remove cache config /dev/md3"), std::string::npos);
}

TEST_F(FlashCacheTest, DeletingTheLayerDeletesItsSSDCacheSpaceAndConfiguration)
{
    Cached();
    SpaceList vol = Space("/dev/md3");
    char top[128] = "";
    ASSERT_EQ(TENVVSpaceDelete(vol.get(), VSPACE_TYPE_FCACHE, top, sizeof top), 0) << SyslogText();
    // After the delete, the top device reported back is the backing space itself.
    EXPECT_STREQ(top, "/dev/md3");
    EXPECT_EQ(FlashCacheSim::CallsOf("TENVFlashCacheDelete"), Lines{"/dev/mapper/cachedev1\t/dev/md4"});
    EXPECT_EQ(FlashCacheSim::Devices(), Lines{});
    EXPECT_EQ(FlashCacheSim::Configs(), Lines{});
    // The configuration is deleted with only its reference set; its other string fields are null.
    EXPECT_EQ(FlashCacheSim::CallsOf("TENVFlashCacheConfigDelete"), Lines{"5\t(null)\t(null)\t(null)\t/volume2"});
    // Only the SSD-cache space is stopped. The cached volume md3 must keep running.
    EXPECT_TRUE(Called("mdadm -S /dev/md4"));
    EXPECT_FALSE(Called("mdadm -S /dev/md3"));
    EXPECT_EQ(ReadFile(kStatus).find("U3="), std::string::npos);
}

// md numbers move between boots, so the statistics may name a space that is
// no SSD cache (here md5, the volume /volume9): only an SSD-cache space goes
// with the layer; any other is left running, and the cache's configuration
// still goes, since its cache device is gone.
TEST_F(FlashCacheTest, DeletingTheLayerDeletesNoSpaceButAnSSDCache)
{
    struct Case {
        const char* ssd;      // what the statistics name
        bool ssdGoes;         // md4 stopped
        const char* message;  // logged, or NULL
    };
    const Case cases[] = {
        {"/dev/md4", true, nullptr},
        {"/dev/md5", false, "[/dev/md5] is no SSD cache, left as it is"},
        {"/dev/md3", false, "[/dev/md3] is no SSD cache, left as it is"},
        {"/dev/mapper/cachedev1", false, "[/dev/mapper/cachedev1] is no SSD cache, left as it is"},
        {"", false, "[] is no SSD cache, left as it is"},
        // Another cache's SSD now at the number the statistics name.
        {"/dev/md6", false, "space /dev/md6 is not the recorded U4: its UUID is U6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ssd);
        ResetAppliance();
        // md6 is a one-disk array with UUID U6. The map names it "@ssd_cache:U9", so it is an SSD
        // cache, but not the U4 this configuration records.
        MdSim::Array(6, {"bytes=" + std::to_string(kTiB), "major=1", "minor=2", "level=1", "raid=1", "active=1"});
        MdSim::Member(6, "sdh3", "in_sync", "0");
        MdSim::Superblock("sdh3", {"uuid=U6", "md=6"});
        MdSim::Array(5, {"bytes=" + std::to_string(kTiB), "major=1", "minor=2", "level=1", "raid=2", "active=2"});
        MdSim::Member(5, "sdf3", "in_sync", "0");
        MdSim::Member(5, "sdg3", "in_sync", "1");
        MdSim::Superblock("sdf3", {"uuid=U5", "md=5"});
        // md5 is a plain volume (/volume9). Together with md6, it gives the statistics a non-cache
        // space and a foreign cache to name.
        Storage(
            "space /dev/md5 /volume9\nraid /dev/md5 U5 raid1 1.2\nvolume /volume9 /dev/md5\n"
            "space /dev/md6 @ssd_cache:U9\nraid /dev/md6 U6 raid1 1.2\n");
        FlashCacheSim::Config(kVolumeConfig);
        // The running device claims c.ssd as its SSD, which is the path the delete has to judge.
        FlashCacheSim::Device("/dev/mapper/cachedev1", "/dev/md3", c.ssd, 100);
        ASSERT_TRUE(WriteFile(kStatus, kLayerLine));
        SpaceList vol = Space("/dev/md3");
        // The delete succeeds in every case. The cases differ only in whether md4 is stopped and
        // in what is logged.
        EXPECT_EQ(TENVVSpaceDelete(vol.get(), VSPACE_TYPE_FCACHE, nullptr, 0), 0) << SyslogText();
        EXPECT_EQ(FlashCacheSim::Devices(), Lines{});
        EXPECT_EQ(FlashCacheSim::Configs(), Lines{});
        EXPECT_EQ(ReadFile(kStatus).find("U3="), std::string::npos);
        EXPECT_EQ(Called("mdadm -S /dev/md4"), c.ssdGoes);
        // No space other than the recorded SSD is stopped, and no member's superblock is wiped.
        EXPECT_TRUE(MdSim::Exists(3));
        EXPECT_TRUE(MdSim::Exists(5));
        EXPECT_TRUE(MdSim::Exists(6));
        EXPECT_TRUE(MdSim::HasSuperblock("sdf3"));
        EXPECT_TRUE(MdSim::HasSuperblock("sdh3"));
        if (c.message != nullptr) {
            EXPECT_NE(SyslogText().find(c.message), std::string::npos) << SyslogText();
        }
    }
}

TEST_F(FlashCacheTest, ACacheThatCannotBeRemovedKeepsItsSSDAndConfiguration)
{
    Cached();
    // With the device removal failing, the test expects nothing after it to run: the
    // configuration, md4 and the status line all stay as they were.
    FlashCacheSim::SetResult("TENVFlashCacheDelete", -1);
    SpaceList vol = Space("/dev/md3");
    EXPECT_EQ(TENVVSpaceDelete(vol.get(), VSPACE_TYPE_FCACHE, nullptr, 0), -1);
    EXPECT_EQ(FlashCacheSim::Configs(), Lines{Line(kVolumeConfig)});
    EXPECT_EQ(FlashCacheSim::CallsOf("TENVFlashCacheConfigDelete"), Lines{});
    EXPECT_FALSE(Called("mdadm -S /dev/md4"));
    EXPECT_EQ(ReadFile(kStatus), kLayerLine);
    EXPECT_NE(SyslogText().find("failed to remove flashcache [/dev/mapper/cachedev1]"), std::string::npos);
}

TEST_F(FlashCacheTest, LoadFindsTheSSDCacheSpaceByUUID)
{
    Storage();
    SpaceList vol = Space("/dev/md3");
    // The recorded SSD path is stale, but the UUID U4 still matches md4. Load must find md4 by
    // UUID and build the cache on it.
    std::string f[5] = {"U4", "/dev/md7", "U3", "/dev/md3", "/volume2"};  // the SSD moved to md4 since
    FLASHCACHE_CONFIG config = {f[0].data(), f[1].data(), f[2].data(), f[3].data(), f[4].data(), {}, nullptr};
    char out[kVSpaceDevLen] = "";
    VSPACE_CREATE_ARGS args = {"/dev/md3", vol.get(), &config};
    ASSERT_EQ(Row()->pfnLoad(&args, out), 0) << SyslogText();
    EXPECT_STREQ(out, "/dev/mapper/cachedev1");
    ASSERT_EQ(FlashCacheSim::Devices().size(), 1u);
    EXPECT_EQ(FlashCacheSim::Devices()[0].rfind("/dev/mapper/cachedev1\t/dev/md3\t/dev/md4\t", 0), 0u);
    // Load reuses the stored configuration and writes none back.
    EXPECT_EQ(FlashCacheSim::CallsOf("TENVFlashCacheConfigSet"), Lines{});
    // pfnStatus takes the delete-args type holding the device name and the space, and reports
    // through alive.
    VSPACE_DELETE_ARGS status = {out, vol.get()};
    int alive = 0;
    EXPECT_EQ(Row()->pfnStatus(&status, &alive), 0);
    EXPECT_EQ(alive, 1);

    // No space carries U7. Load must fail with TENV_ERR_VSPACE_STEP and log the UUID it looked
    // for.
    f[0] = "U7";
    // The pointer is re-taken after the assignment so config points at the string's current
    // buffer.
    config.szSSDUUID = f[0].data();
    EXPECT_EQ(Row()->pfnLoad(&args, out), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_VSPACE_STEP);
    EXPECT_NE(SyslogText().find("No SSD Cache space found, UUID: U7"), std::string::npos);
    // A device the sim does not know makes pfnStatus return -1.
    status.szDev = "/dev/mapper/cachedev9";
    EXPECT_EQ(Row()->pfnStatus(&status, &alive), -1);
}

TEST_F(FlashCacheTest, SpaceFindTellsAMovedSpaceFromAGoneOne)
{
    // A single-disk volume and SSD cache are named by their path; md5 has no
    // array to name it by.
    SPACE_INFO* raw = nullptr;
    // Builds a three-space list by hand. Each space's path doubles as its pool path, so it can be
    // looked up under either name.
    for (const auto& [path, type, deviceType] :
         {std::tuple{"/dev/sdc3", SPACE_TYPE_VOLUME, 3}, std::tuple{"/dev/md5", SPACE_TYPE_VOLUME, 2},
          std::tuple{"/dev/sde3", SPACE_TYPE_SSD_CACHE, 3}}) {
        SPACE_INFO* s = TENVSpaceInfoAlloc();
        ASSERT_NE(s, nullptr);
        snprintf(s->szPath, sizeof s->szPath, "%s", path);
        snprintf(s->szPoolPath, sizeof s->szPoolPath, "%s", path);
        s->type = type;
        s->deviceType = deviceType;
        ASSERT_EQ(TENVSpaceInfoPush(&raw, s), 0);
    }
    SpaceList list(raw, TENVSpaceInfoListFree);
    struct Case {
        uint32_t mask;
        const char* path;
        const char* uuid;
        int result;
        const char* found;
    };
    // As these cases pin them: 0 means found at the given path; 2 means found at another path by
    // UUID; 1 means the path holds a space whose UUID differs; -1 means it cannot be decided.
    const Case cases[] = {
        {SPACE_TYPE_SSD_CACHE, "/dev/sde3", "/dev/sde3", 0, "/dev/sde3"},
        {SPACE_TYPE_SSD_CACHE, "/dev/md7", "/dev/sde3", 2, "/dev/sde3"},
        {SPACE_TYPE_SSD_CACHE, "/dev/sde3", "/dev/sdc3", 1, nullptr},  // another type has it
        {SPACE_TYPE_VOLUME, "/dev/md9", "/dev/sdc3", 2, "/dev/sdc3"},
        {SPACE_TYPE_VOLUME, "/dev/md9", "U9", -1, nullptr},   // md5 may be it
        {SPACE_TYPE_SSD_CACHE, "/dev/md9", "", -1, nullptr},  // no UUID: no proof that it is gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.uuid);
        SPACE_INFO* found = nullptr;
        EXPECT_EQ(VSPACEIFlashCacheSpaceFind(list.get(), c.mask, c.path, c.uuid, &found), c.result);
        EXPECT_STREQ(found != nullptr ? found->szPath : nullptr, c.found);
    }
    // The -1 in the "U9" case comes from md5, a volume whose real UUID cannot be read, so md5
    // might still be the space sought.
    EXPECT_NE(SyslogText().find("Failed to find real UUID of space [/dev/md5]/[U9]"), std::string::npos);
}

TEST_F(FlashCacheTest, CleanupRemovesLeftoversAndKeepsWhatItCannotTell)
{
    struct Case {
        const char* name;
        std::vector<Lines> configs;
        std::vector<std::pair<std::string, int>> control;
        int result;
        Lines configsAfter;
        const char* message;
        bool ssdDeleted;
    };
    // The moved case expects this row to be rewritten to md3's current path and reference, so the
    // configuration afterwards equals kVolumeConfig.
    const Lines moved = {"U4", "/dev/md4", "U3", "/dev/md5", "/volume5"};
    // Per these cases, the return is 1 when all is in place, when the SSD's query fails, or when a
    // delete fails. The other outcomes return 0.
    const Case cases[] = {
        {"cached volume deleted",
         {{"U4", "/dev/md4", "U9", "/dev/md9", "/volume9"}},
         {},
         0,
         {},
         "[INFO] Space [/dev/md9][U9] not found, remove flashcache config",
         true},
        {"SSD-cache space gone",
         {{"U7", "/dev/md7", "U3", "/dev/md3", "/volume2"}},
         {},
         0,
         {},
         "[INFO] SSD RAID [/dev/md7][U7] not found, remove flashcache config",
         true},
        {"cached volume moved", {moved}, {}, 0, {Line(kVolumeConfig)}, "", false},
        {"all in place", {kVolumeConfig}, {}, 1, {Line(kVolumeConfig)}, "", false},
        {"no configuration, SSD unused", {}, {}, 0, {}, "[INFO] Delete ssd cache space [/dev/md4] ", true},
        {"the SSD's query fails", {}, {{"TENVFlashCacheConfigGet#2", -1}}, 1, {}, "", false},
        {"configurations unreadable",
         {kVolumeConfig},
         {{"TENVFlashCacheConfigGet", -1}},
         0,
         {Line(kVolumeConfig)},
         "Failed to enum all flashcache config",
         false},
        {"a failed delete keeps the SSD",
         {{"U4", "/dev/md4", "U9", "/dev/md9", "/volume9"}},
         {{"TENVFlashCacheConfigDelete", -1}},
         1,
         {Line({"U4", "/dev/md4", "U9", "/dev/md9", "/volume9"})},
         "Failed to remove flashcache config of [/dev/md9]",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        Storage();
        // Configurations are loaded before the forced results, so the sim holds them even when
        // reading them is then made to fail.
        for (const Lines& config : c.configs) {
            FlashCacheSim::Config(config);
        }
        for (const auto& [symbol, result] : c.control) {
            FlashCacheSim::SetResult(symbol, result);
        }
        EXPECT_EQ(Row()->pfnCleanup(), c.result);
        EXPECT_EQ(FlashCacheSim::Configs(), c.configsAfter);
        // An empty message is always found, so those cases check nothing in the log.
        EXPECT_NE(SyslogText().find(c.message), std::string::npos) << SyslogText();
        // md4 is stopped only when no configuration still uses it. md3 is never stopped.
        EXPECT_EQ(Called("mdadm -S /dev/md4"), c.ssdDeleted);
        EXPECT_FALSE(Called("mdadm -S /dev/md3"));
    }
}

TEST_F(FlashCacheTest, ChangeFollowsTheSpacesReferenceAndUUID)
{
    struct Case {
        const char* name;
        // Bit 1 asks for a reference change and bit 2 for a UUID change. With no flags the call
        // fails; bit 4 alone succeeds and changes nothing.
        long flags;
        const char* oldUUID;
        const char* newUUID;
        const char* newRef;
        int result;
        Lines volumeConfig;  // md3's configuration afterwards (only it)
        const char* blockRef;
    };
    const Case cases[] = {
        {"no flags", 0, nullptr, nullptr, "/volume7", -1, kVolumeConfig, "U3"},
        {"no flag it knows", 4, "U3", "U8", "/volume7", 0, kVolumeConfig, "U3"},
        {"reference", 1, nullptr, nullptr, "/volume7", 0, {"U4", "/dev/md4", "U3", "/dev/md3", "/volume7"}, "U3"},
        {"reference missing", 1, nullptr, nullptr, nullptr, -1, kVolumeConfig, "U3"},
        {"UUID", 2, "U3", "U8", nullptr, 0, {"U4", "/dev/md4", "U8", "/dev/md3", "/volume2"}, "U8"},
        {"UUID missing", 2, "U3", nullptr, nullptr, -1, kVolumeConfig, "U3"},
        {"new UUID empty", 2, "U3", "", nullptr, -1, kVolumeConfig, "U3"},
        {"old UUID empty", 2, "", "U8", nullptr, -1, kVolumeConfig, "U3"},
        {"both", 3, "U3", "U8", "/volume7", 0, {"U4", "/dev/md4", "U8", "/dev/md3", "/volume7"}, "U8"},
    };
    // A second cache's configuration that no case may touch. It is compared alongside md3's row
    // every time.
    const Lines other = {"U6", "/dev/md6", "U5", "/dev/md5", "/volume5"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        auto sde = qvxtest::MakeDisk("/dev/sde");
        Cached();
        FlashCacheSim::Config(other);
        // The SSD disk's block records the cached volume's UUID as its reference. A UUID change
        // must rewrite it to the new UUID, and nothing else may.
        SpaceSim::Block(sde->Path(), {"type=8", "reference=U3"});
        // A member path of the SSD's array that is another disk by now,
        // carrying another space's block: its bytes are left as they are.
        auto sdf = qvxtest::MakeDisk("/dev/sdf");
        MdSim::Member(4, "sdf3", "in_sync", "1");
        SpaceSim::Block(sdf->Path(), {"type=1", "reference=/volume9"});
        // Snapshot of sdf's block bytes, so the test can prove that the change left a stale
        // member's block untouched.
        const std::string sdfBlock = SpaceSim::Bytes(sdf->Path(), TENV_BLOCK_OFFSET, 4096);
        SpaceList vol = Space("/dev/md3");
        // The old UUID, the new UUID and the new reference travel as pointers cast to long inside
        // the flags array.
        VSPACE_CHANGE_ARGS args = {vol.get(),
                                   {c.flags, reinterpret_cast<long>(c.oldUUID), reinterpret_cast<long>(c.newUUID),
                                    reinterpret_cast<long>(c.newRef)}};
        EXPECT_EQ(Row()->pfnChange(&args), c.result) << SyslogText();
        // Both lists are sorted because the change may rewrite md3's row and so alter the order of
        // rows.
        EXPECT_EQ(Sorted(FlashCacheSim::Configs()), Sorted({Line(c.volumeConfig), Line(other)}));
        std::unique_ptr<TENV_BLOCK, decltype(&TENVSpaceBlockFree)> block(TENVSpaceBlockAlloc(), TENVSpaceBlockFree);
        // The sde block is read back to check that its reference followed the UUID change or
        // stayed U3.
        ASSERT_EQ(TENVSpaceDiskBlockGet("/dev/sde", block.get()), 1) << SyslogText();
        EXPECT_STREQ(block->szReference, c.blockRef);
        EXPECT_EQ(SpaceSim::Bytes(sdf->Path(), TENV_BLOCK_OFFSET, 4096), sdfBlock);
    }
}

TEST_F(FlashCacheTest, SSDCacheInfoBySelector)
{
    Cached();
    FlashCacheSim::Config({"U6", "/dev/md6", "U5", "/dev/md5", "/volume5"});
    struct Case {
        SPACE_SSD_CACHE_SELECTOR sel;
        int result;
        int err;
    };
    // Any one field of the selector picks the cache, whether reference, space path or SSD path.
    // All-empty strings fail with TLIBC_ERR_BAD_PARAM.
    const Case cases[] = {
        {{"/volume2", nullptr, nullptr}, 0, 0},  {{nullptr, "/dev/md3", nullptr}, 0, 0},
        {{nullptr, nullptr, "/dev/md4"}, 0, 0},  {{"", "", ""}, -1, TLIBC_ERR_BAD_PARAM},
        {{"/volume5", nullptr, nullptr}, -1, 0},  // a configuration, but no cache runs
        {{nullptr, nullptr, "/dev/md9"}, -1, 0}, {{nullptr, nullptr, "/dev/md3"}, -1, 0},  // a volume, no SSD cache
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sel.szReference ? c.sel.szReference : "-") + " " +
                     (c.sel.szSpacePath ? c.sel.szSpacePath : "-") + " " + (c.sel.szSSDPath ? c.sel.szSSDPath : "-"));
        // The error is cleared first, so an expected error code can only come from this case's
        // call.
        TLIBCErrSet(0, "", 0);
        SPACE_INFO* raw = nullptr;
        EXPECT_EQ(TENVSpaceSSDCacheInfoGet(&c.sel, &raw), c.result);
        SpaceList list(raw, TENVSpaceInfoListFree);
        if (c.result == 0) {
            ASSERT_NE(list, nullptr);
            EXPECT_STREQ(list->szPath, "/dev/md4");
            EXPECT_EQ(list->type, SPACE_TYPE_SSD_CACHE);
        } else {
            // On failure the output list must stay null, not hold an empty entry.
            EXPECT_EQ(list, nullptr);
        }
        if (c.err != 0) {
            EXPECT_EQ(TLIBCErrGet(), c.err);
        }
    }
}

}  // namespace
