// The flash image plan of an 8-partition appliance over FIS directories and
// package files the fuzzer lays out: partitions back to back from address 0
// in device order, each a whole number of erase blocks, image files of any
// length (RedBoot.msys aside: its comparison runs programs, not a parser).
// An accepted plan keeps every partition on the flash, block-aligned, apart
// from the others and large enough for its data, with no block made or lost.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fuzz_input.h"
#include "updater/image.h"
#include "updater/state.h"

namespace {

const char kUpdateDir[] = "/tmp/fuzz-update";
constexpr uint32_t kBlock = 0x10000;  // the sim's flash: 64 KiB erase blocks

struct Planned {
    uint64_t start;
    uint64_t size;
    uint64_t data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    mkdir(kUpdateDir, 0755);
    snprintf(gszUpdateDir, sizeof(gszUpdateDir), "%s", kUpdateDir);
    memcpy(gMtdDevices, gMtdDevicesOther, sizeof(gMtdDevicesOther));
    gnPatchInfo = 8;
    memcpy(gPatchInfo, gPatchInfoOther, sizeof(gPatchInfoOther));

    qvxfuzz::Input in(data, size);
    FIS_DIR_ENTRY fis[8];
    memset(fis, 0, sizeof(fis));
    uint32_t at = 0;
    for (int i = 0; i < gnPatchInfo; ++i) {
        const UPDT_PATCH_ENTRY& row = gPatchInfo[i];
        const bool fixed = UPDTIsFixedPartition(row.pszPartName) != 0;
        const uint32_t blocks = 1 + in.Byte() % (fixed ? 4 : 64);
        FIS_DIR_ENTRY& e = fis[i];
        memcpy(e.name, row.pszPartName, strnlen(row.pszPartName, sizeof(e.name) - 1));
        e.flash_base = at;
        e.size = blocks * kBlock;
        e.data_length = in.U32() % (e.size + 1);
        at += e.size;
        // The file: absent, or of a length up to twice the partition.
        const std::string file = std::string(kUpdateDir) + "/" + row.pszFileName;
        const uint32_t length = in.U32();
        unlink(file.c_str());
        if (i > 0 && (length & 1)) {
            qvxfuzz::WriteFile(file, "");
            if (truncate(file.c_str(), (length >> 1) % (2 * e.size + 1)) != 0) {
                qvxfuzz::Fail("cannot size an image file");
            }
        }
    }
    const uint64_t flashEnd = at;

    if (UPDTInitPatchInfo(fis, 8) != 0 || ErrUPDTAdjustPartitionSize(gPatchInfo, gnPatchInfo) != 0) {
        return 0;
    }
    if (gEraseBlockSize != kBlock) {
        qvxfuzz::Fail("the erase block is not the flash's");
    }
    auto fail = [&](int row, const char* what) {
        const UPDT_PATCH_ENTRY& r = gPatchInfo[row];
        fprintf(stderr, "flash end 0x%llx; row %d (%s): start 0x%x size 0x%x data 0x%x update %d backup %d\n",
                static_cast<unsigned long long>(flashEnd), row, r.pszPartName, r.ulStart, r.ulSize, r.ulDataLen,
                r.fneedupdate, r.fFromBackup);
        qvxfuzz::Fail(what);
    };
    std::vector<Planned> plan;
    uint64_t blocks = 0;
    for (int i = 0; i < gnPatchInfo; ++i) {
        const UPDT_PATCH_ENTRY& row = gPatchInfo[i];
        plan.push_back({row.ulStart, row.ulSize, row.ulDataLen});
        blocks += row.ulSize / kBlock;
        if (row.ulStart % kBlock != 0 || row.ulSize % kBlock != 0) {
            fail(i, "a partition off the erase-block grid");
        }
        if (uint64_t(row.ulStart) + row.ulSize > flashEnd) {
            fail(i, "a partition off the flash");
        }
        if (row.ulDataLen > row.ulSize) {
            fail(i, "a partition too small for its data");
        }
    }
    if (blocks != flashEnd / kBlock) {
        qvxfuzz::Fail("the plan made or lost erase blocks");
    }
    std::sort(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) { return a.start < b.start; });
    for (size_t i = 1; i < plan.size(); ++i) {
        if (plan[i - 1].start + plan[i - 1].size > plan[i].start) {
            qvxfuzz::Fail("two partitions overlap");
        }
    }
    return 0;
}
