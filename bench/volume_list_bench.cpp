// Volume lists against the file-system reads under them. Writes the
// appliance's /tmp, /dev and mounts: run it in the sim only.
//
//   VolInfoGet   TENVMountVolInfoGet of a path on /volume1 (share code asks
//                this once per share)
//   FSInfoGet    FSInfoGet of /volume1 alone
//   InternalEnum TENVMountVolInfoEnum over 4 internal volumes
//   AllEnum/N    TENVMountVolAllEnum(0, 15) over the same 4 volumes and N
//                USB disks of two mounted ext4 partitions each
//
// The USB disks are real loop devices (tests/storage/support/
// external_disk.h), made once for the largest N; a smaller N lists only the
// first N in "/tmp/usbtab".
//
//   sim/appliance -- $PWD/build/bench/bench/bench_volume_list_bench
#include <benchmark/benchmark.h>

#include <sys/mount.h>

#include <memory>
#include <string>
#include <vector>

#include "appliance.h"
#include "external_disk.h"
#include "space.h"
#include "storage/fs.h"
#include "storage/space_map.h"
#include "storage/volume.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::ExternalDisk;

constexpr int kMaxDisks = 8;
constexpr uint32_t kPart = 8 * 2048;

std::vector<std::unique_ptr<ExternalDisk>>* g_disks = nullptr;
int g_listed = -1;

// /volume1 (the appliance's md2) and three tmpfs volumes; the disks once.
void Storage(int usbDisks)
{
    if (g_disks == nullptr) {
        ApplianceTest::RequireAppliance();
        ApplianceTest::ResetAppliance();
        std::string map =
            "space /dev/md2 /volume1\nraid /dev/md2 5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d raid1 1.2\n"
            "volume /volume1 /dev/md2\n";
        for (int i = 2; i <= 4; ++i) {
            const std::string vol = "/volume" + std::to_string(i);
            map += "space /dev/md" + std::to_string(i + 1) + " " + vol + "\nvolume " + vol + " /dev/md" +
                   std::to_string(i + 1) + "\n";
            ApplianceTest::RunChecked({"mkdir", "-p", vol});
            mount("tmpfs", vol.c_str(), "tmpfs", 0, "size=1m");
        }
        qvxtest::SpaceSim::Map(SPACE_MAP_FILE, map);
        g_disks = new std::vector<std::unique_ptr<ExternalDisk>>();
        for (int i = 0; i < kMaxDisks; ++i) {
            const std::string name = std::string("sd") + static_cast<char>('q' + i);
            const std::string dir = "/volumeUSB" + std::to_string(i + 1) + "/usbshare" + std::to_string(i + 1);
            auto d = std::make_unique<ExternalDisk>();
            d->Make(name, 20 * 2048,
                    {{.num = 1, .start = 2048, .sectors = kPart, .mountPoint = dir + "-1"},
                     {.num = 2, .start = 2048 + kPart, .sectors = kPart, .mountPoint = dir + "-2"}});
            g_disks->push_back(std::move(d));
        }
    }
    if (g_listed == usbDisks) {
        return;
    }
    for (const char* f : {"/tmp/usbtab", "/tmp/usbguidtab", "/usr/tenv/etc/usbno_guid.map",
                          "/var/lib/qvx-kdouble/usb_devices", TENV_USB_DISK_APPLYING}) {
        ApplianceTest::WriteFile(f, "");
    }
    for (int i = 0; i < usbDisks; ++i) {
        const std::string name = std::string("sd") + static_cast<char>('q' + i);
        ExternalDisk::AnnounceUsb(name, 1, i + 2, "G-" + name, i + 1);
        ExternalDisk::AppendLine(TENV_USB_DISK_APPLYING, name + "=idle");
    }
    g_listed = usbDisks;
}

int Count(TENVVOLINFOLIST* list)
{
    int n = 0;
    for (const TENVVOLINFOLIST* v = list; v != nullptr; v = v->next) {
        ++n;
    }
    TENVVolInfoListFree(list);
    return n;
}

void VolInfoGet(benchmark::State& state)
{
    Storage(0);
    TENVVOLINFOLIST v{};
    for (auto _ : state) {
        if (TENVMountVolInfoGet("/volume1/share/dir", &v) != 0) {
            state.SkipWithError("TENVMountVolInfoGet failed");
            break;
        }
    }
}
BENCHMARK(VolInfoGet);

void FSInfoGetAlone(benchmark::State& state)
{
    Storage(0);
    for (auto _ : state) {
        FS_INFO* fs = nullptr;
        if (FSInfoGet("/volume1", &fs) != 1) {
            state.SkipWithError("FSInfoGet failed");
            break;
        }
        FSInfoFree(fs);
    }
}
BENCHMARK(FSInfoGetAlone);

void InternalEnum(benchmark::State& state)
{
    Storage(0);
    for (auto _ : state) {
        if (Count(TENVMountVolInfoEnum(0)) != 4) {
            state.SkipWithError("not 4 internal volumes");
            break;
        }
    }
}
BENCHMARK(InternalEnum);

void AllEnum(benchmark::State& state)
{
    const int disks = static_cast<int>(state.range(0));
    Storage(disks);
    for (auto _ : state) {
        if (Count(TENVMountVolAllEnum(0, 15)) != 4 + 2 * disks) {
            state.SkipWithError("wrong number of volumes");
            break;
        }
    }
    state.counters["disks"] = disks;
}
BENCHMARK(AllEnum)->Arg(2)->Arg(4)->Arg(8);

}  // namespace
