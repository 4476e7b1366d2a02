// The flash stage of an update on the simulated appliance: plan, backup of
// every partition, then writing and reading back a package of a 2 MiB kernel,
// an 8 MiB ramdisk and 16 MiB of other images (bootloader, libraries, vendor
// and configuration images). The profiles' 16 MiB chips cannot hold that, so
// the benchmark lays out a 27 MiB chip of the same eight partitions first.
//
// It writes /dev/mtdN, /var and /volume1: run it inside the sim only.
//   make bench && sim/appliance -- build/bench/bench/bench_image_flash_stage
//
// Counters: CPU seconds per MiB written and verified, for the writing step
// alone (this process: the updater and the kernel double preloaded into it)
// and for the whole stage (children too: cp, cksum, dd); the passes over the
// flash counted from the kernel double's record (1 = each byte once).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../sim/kdouble/flash_chip.h"
#include "updater/image.h"
#include "updater/state.h"

namespace {

struct Layout {
    const char* name;
    const char* file;  // nullptr: no image in the package
    uint32_t start;
    uint32_t size;
    uint32_t imageLen;
};

const uint32_t kChipSize = 0x1B00000;
const Layout kParts[] = {
    {"RedBoot", "RedBoot.msys", 0x0000000, 0x0080000, 0x0040000},
    {"zImage", "zImage", 0x0080000, 0x0200000, 0x0200000},
    {"rd.gz", "rd.bin", 0x0280000, 0x0800000, 0x0800000},
    {"AllLib.tgz", "AllLib.tgz", 0x0A80000, 0x1000000, 0x0F80000},
    {"vendor", "vendor", 0x1A80000, 0x0010000, 0x0008000},
    {"tenvcfg", "tenvcfg", 0x1A90000, 0x0050000, 0x0038000},
    {"RedBoot Config", nullptr, 0x1AE0000, 0x0010000, 0},
    {"FIS Directory", nullptr, 0x1AF0000, 0x0010000, 0},
};
const int kNumParts = 8;
const char kUpdateDir[] = "/volume1/upd@te";

std::vector<unsigned char> Bytes(uint32_t seed, size_t len)
{
    std::vector<unsigned char> v(len);
    uint32_t x = seed | 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return v;
}

void PutLe32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// A fresh chip: every partition holds an old image of half its size.
bool LayOutChip()
{
    kdflash::Chip chip;
    chip.size = kChipSize;
    chip.erasesize = 0x10000;
    chip.fis = kNumParts - 1;
    for (int i = 0; i < kNumParts; ++i) {
        chip.part[i] = kdflash::Part{true, kParts[i].start, kParts[i].size, 0, 0, -1};
    }
    kdflash::Flash f;
    if (!f.Create(chip)) {
        return false;
    }
    std::vector<unsigned char> dir;
    for (int i = 0; i < kNumParts; ++i) {
        const Layout& l = kParts[i];
        unsigned char e[256] = {};
        strncpy(reinterpret_cast<char*>(e), l.name, 16);
        PutLe32(e + 16, l.start);
        PutLe32(e + 24, l.size);
        PutLe32(e + 32, i + 1 < kNumParts ? l.size / 2 : l.size);
        if (i + 1 < kNumParts) {
            std::vector<unsigned char> old = Bytes(0x1000 + i, l.size / 2);
            if (!f.WriteImage(l.start, old.data(), old.size())) {
                return false;
            }
        }
        dir.insert(dir.end(), e, e + sizeof e);
    }
    return f.WriteImage(kParts[kNumParts - 1].start, dir.data(), dir.size()) && f.Flush();
}

bool WritePackage()
{
    mkdir(kUpdateDir, 0755);
    for (int i = 0; i < kNumParts; ++i) {
        if (kParts[i].file == nullptr) {
            continue;
        }
        std::vector<unsigned char> data = Bytes(0x2000 + i, kParts[i].imageLen);
        std::ofstream out(std::string(kUpdateDir) + "/" + kParts[i].file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (!out) {
            return false;
        }
    }
    return true;
}

void Truncate(const char* path) { std::ofstream(path, std::ios::trunc); }

double CpuSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Totals of the kernel double's record, MTD calls that succeeded only.
struct RecordTotals {
    long lines = 0;
    long erases = 0;
    long written = 0;
    long read = 0;
    long readMtd0 = 0;
};

// From line `from` on.
RecordTotals ReadRecord(long from)
{
    RecordTotals t;
    std::ifstream in(KD_RECORD_FILE);
    std::string line;
    while (std::getline(in, line)) {
        if (t.lines++ < from) {
            continue;
        }
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) {
            f.push_back(field);
        }
        if (f.size() < 6 || f[1].rfind("/dev/mtd", 0) != 0 || std::stol(f[5]) < 0) {
            continue;
        }
        t.erases += f[2] == "MEMERASE";
        if (f[0] == "write") {
            t.written += std::stol(f[3]);
        } else if (f[0] == "read") {
            t.read += std::stol(f[4]);
            t.readMtd0 += f[1] == "/dev/mtd0" ? std::stol(f[4]) : 0;
        }
    }
    return t;
}

void BM_FlashStage(benchmark::State& state)
{
    if (getenv("QVX_SIM_ID") == nullptr) {
        state.SkipWithError("run inside the simulated appliance (sim/appliance -- ...)");
        return;
    }
    if (!WritePackage()) {
        state.SkipWithError("cannot write the package");
        return;
    }
    uint64_t imageBytes = 0;
    int images = 0;
    for (const Layout& l : kParts) {
        imageBytes += l.imageLen;
        images += l.file != nullptr;
    }
    double patchCpu = 0;
    double stageCpu = 0;
    RecordTotals plan{}, backup{}, patch{};
    for (auto _ : state) {
        state.PauseTiming();
        if (!LayOutChip()) {
            state.SkipWithError("cannot lay out the chip");
            return;
        }
        Truncate(KD_CONTROL_FILE);
        Truncate(KD_RECORD_FILE);
        memcpy(gMtdDevices, gMtdDevicesOther, sizeof(gMtdDevicesOther));
        memset(gPatchInfo, 0, sizeof(gPatchInfo));
        memcpy(gPatchInfo, gPatchInfoOther, sizeof(gPatchInfoOther));
        gnPatchInfo = 8;
        snprintf(gszDevMtdPartition, sizeof(gszDevMtdPartition), "/dev/mtd7");
        snprintf(gszUpdateDir, sizeof(gszUpdateDir), "%s", kUpdateDir);
        gProgressDone = gProgressTotal = 0;
        FIS_DIR_ENTRY fis[16];
        int used = 0;
        const int n = TENVMTDGetPartitionInfo(gszDevMtdPartition, fis, sizeof(fis), &used);
        state.ResumeTiming();

        const double stage0 = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
        if (UPDTInitPatchInfo(fis, n) != 0) {
            state.SkipWithError("plan failed");
            return;
        }
        const long afterPlan = ReadRecord(0).lines;
        if (UPDTBackupOldPartition(fis, n) != 0) {
            state.SkipWithError("backup failed");
            return;
        }
        const long afterBackup = ReadRecord(0).lines;
        const double patch0 = CpuSeconds(RUSAGE_SELF);
        if (UPDTDoPatch(fis, n) != 0) {
            state.SkipWithError("writing failed");
            return;
        }
        patchCpu += CpuSeconds(RUSAGE_SELF) - patch0;
        stageCpu += CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN) - stage0;

        state.PauseTiming();
        const RecordTotals all = ReadRecord(0);
        const RecordTotals fromBackup = ReadRecord(afterPlan);
        patch = ReadRecord(afterBackup);
        plan = all;
        plan.read -= fromBackup.read;
        plan.readMtd0 -= fromBackup.readMtd0;
        backup = fromBackup;
        backup.read -= patch.read;
        state.ResumeTiming();
    }
    const double mib = double(imageBytes) / (1 << 20);
    const double iters = double(state.iterations());
    state.counters["MiB"] = mib;
    state.counters["write_cpu_s_per_MiB"] = patchCpu / iters / mib;
    state.counters["stage_cpu_s_per_MiB"] = stageCpu / iters / mib;
    state.counters["erase_per_image"] = double(patch.erases) / images;
    state.counters["write_passes"] = double(patch.written) / double(imageBytes);
    state.counters["readback_passes"] = double(patch.read) / double(imageBytes);
    state.counters["backup_passes"] = double(backup.read) / double(kChipSize);
    state.counters["mtd0_passes_in_plan"] = double(plan.readMtd0) / double(kParts[0].size);
}
BENCHMARK(BM_FlashStage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
