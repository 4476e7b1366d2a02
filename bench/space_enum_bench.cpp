// Space enumeration against reading the space map alone, over 4, 32 and 128
// volume spaces (one array each, every other one with a layer line) and a
// pool of 32 logical volumes. Writes the appliance's /tmp and the md and LVM
// models: run it in the sim only.
//
//   Enum          TENVSpaceInfoEnum with no filter
//   EnumNoLayers  the same with an empty layer status file: the difference
//                 is the layer file, read once per record
//   MapParse      TENVSpaceMapFileParse of the same map file
//
// "records" counts the spaces listed (the volumes, the pool and its
// volumes); time per record is the time over it.
//
// Arrays md3 and up carry the volumes; from md101 on the appliance counts an
// array as a pool member, which changes the records' device type but not the
// work per record.
//
//   sim/appliance -- $PWD/build/bench/bench/bench_space_enum_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "appliance.h"
#include "lvm.h"
#include "md.h"
#include "space.h"
#include "storage/space.h"
#include "storage/space_map.h"
#include "storage/vspace_layer.h"

namespace {

constexpr int kFirstMd = 3;
constexpr int kMaxSpaces = 128;
constexpr int kPoolMd = 200;
constexpr int kPoolVolumes = 32;

int g_spaces = -1;
bool g_layers = true;
qvxtest::LvmSim* g_lvm = nullptr;

std::string Md(int i) { return "/dev/md" + std::to_string(kFirstMd + i); }

// Arrays for the largest size and the pool once; the map and the layer
// lines for n spaces.
void Storage(int n, bool withLayers = true)
{
    if (g_spaces == n && g_layers == withLayers) {
        return;
    }
    if (g_lvm == nullptr) {
        qvxtest::ApplianceTest::RequireAppliance();
        for (int i = 0; i < kMaxSpaces; i++) {
            const int md = kFirstMd + i;
            qvxtest::MdSim::Array(md, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
            qvxtest::MdSim::Member(md, "sdc" + std::to_string(i + 1), "in_sync", "0");
            qvxtest::MdSim::Member(md, "sdd" + std::to_string(i + 1), "in_sync", "1");
        }
        qvxtest::MdSim::Array(kPoolMd, {"bytes=1073741824", "major=1", "minor=2", "level=1", "raid=2", "active=2"});
        qvxtest::MdSim::Member(kPoolMd, "sde1", "in_sync", "0");
        qvxtest::MdSim::Member(kPoolMd, "sdf1", "in_sync", "1");
        g_lvm = new qvxtest::LvmSim();
        qvxtest::LvmSim::Group(9, {"/dev/md" + std::to_string(kPoolMd)}, 64ULL << 30);
        for (int i = 0; i < kPoolVolumes; i++) {
            g_lvm->Volume(9, "volume_" + std::to_string(i), 1ULL << 30, false);
        }
    }
    std::string map;
    std::string layers;
    for (int i = 0; i < n; i++) {
        const std::string vol = "/volume" + std::to_string(i + 10);
        const std::string uuid = "U" + std::to_string(i);
        map += "space " + Md(i) + " " + vol + "\nraid " + Md(i) + " " + uuid + " raid1 1.2\nvolume " + vol + " " +
               Md(i) + "\n";
        if (withLayers && i % 2 == 0) {
            layers += uuid + "=\"SPACE:" + Md(i) + ",FCACHE:/dev/mapper/cachedev_" + std::to_string(i) +
                      ",REFERENCE:" + vol + "\"\n";
        }
    }
    map += "space /dev/vg9 @storage_pool\nlvm /dev/vg9 VGU9 1 normal 1000 500 4096\nraid /dev/md" +
           std::to_string(kPoolMd) + " UP raid1 1.2\n";
    for (int i = 0; i < kPoolVolumes; i++) {
        map += "volume /volume" + std::to_string(200 + i) + " /dev/vg9/volume_" + std::to_string(i) + "\n";
    }
    qvxtest::SpaceSim::Map(SPACE_MAP_FILE, map);
    if (!qvxtest::ApplianceTest::WriteFile(kVSpaceLayerStatusFile, layers)) {
        abort();
    }
    g_spaces = n;
    g_layers = withLayers;
}

void EnumOver(benchmark::State& state, bool withLayers)
{
    const int n = static_cast<int>(state.range(0));
    Storage(n, withLayers);
    const SPACE_FILTER all{};
    int count = 0;
    for (auto _ : state) {
        SPACE_INFO* list = nullptr;
        count = TENVSpaceInfoEnum(&all, &list);
        if (count < n) {
            state.SkipWithError("TENVSpaceInfoEnum failed");
        }
        TENVSpaceInfoListFree(list);
    }
    state.counters["records"] = count;
}

void Enum(benchmark::State& state) { EnumOver(state, true); }
void EnumNoLayers(benchmark::State& state) { EnumOver(state, false); }

void MapParse(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Storage(n);
    for (auto _ : state) {
        SPACE_INFO* list = nullptr;
        if (TENVSpaceMapFileParse(SPACE_MAP_FILE, &list) < n) {
            state.SkipWithError("TENVSpaceMapFileParse failed");
        }
        TENVSpaceInfoListFree(list);
    }
}

BENCHMARK(Enum)->Arg(4)->Arg(32)->Arg(kMaxSpaces)->Unit(benchmark::kMillisecond);
BENCHMARK(EnumNoLayers)->Arg(4)->Arg(32)->Arg(kMaxSpaces)->Unit(benchmark::kMillisecond);
BENCHMARK(MapParse)->Arg(4)->Arg(32)->Arg(kMaxSpaces)->Unit(benchmark::kMillisecond);

}  // namespace
