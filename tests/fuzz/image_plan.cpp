// The flash image plan of an 8-partition appliance over FIS directories and
// package files the fuzzer lays out: partitions back to back from address 0
// in an order of its choosing, each a whole number of erase blocks or
// zeroed (base, size and data 0: taking no room), image files of any length
// (RedBoot.msys aside: its comparison runs programs, not a parser). The plan
// is made as the run makes it: planned, then re-laid when an image does not
// fit. An accepted plan writes only rows whose windows hold something, keeps
// every partition on the flash, block-aligned, apart from the others (windows
// of size 0 take no room) and large enough for its data, with no block made
// or lost.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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
    // The plan opens the images through the folder the run holds.
    static const int dirFd = open(kUpdateDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        qvxfuzz::Fail("cannot open the update folder");
    }
    qvx::updater::gUpdateDirFd = dirFd;
    memcpy(gMtdDevices, gMtdDevicesOther, sizeof(gMtdDevicesOther));
    gnPatchInfo = 8;
    memcpy(gPatchInfo, gPatchInfoOther, sizeof(gPatchInfoOther));

    qvxfuzz::Input in(data, size);
    FIS_DIR_ENTRY fis[8];
    memset(fis, 0, sizeof(fis));
    uint32_t blocks[8];
    for (int i = 0; i < gnPatchInfo; ++i) {
        const UPDT_PATCH_ENTRY& row = gPatchInfo[i];
        const bool fixed = UPDTIsFixedPartition(row.pszPartName) != 0;
        const uint8_t b = in.Byte();
        // A zeroed entry: what a damaged or hand-made directory may hold.
        blocks[i] = b >= 0xF0 ? 0 : 1 + b % (fixed ? 4 : 64);
        FIS_DIR_ENTRY& e = fis[i];
        memcpy(e.name, row.pszPartName, strnlen(row.pszPartName, sizeof(e.name) - 1));
        e.size = blocks[i] * kBlock;
        e.data_length = in.U32() % (e.size + 1);
        // The file: absent, or of a length up to twice the partition (a
        // zeroed one's up to two blocks).
        const std::string file = std::string(kUpdateDir) + "/" + row.pszFileName;
        const uint32_t length = in.U32();
        unlink(file.c_str());
        if (i > 0 && (length & 1)) {
            qvxfuzz::WriteFile(file, "");
            if (truncate(file.c_str(), (length >> 1) % (2 * std::max(e.size, kBlock) + 1)) != 0) {
                qvxfuzz::Fail("cannot size an image file");
            }
        }
    }
    // The order on the flash: by a key per entry, device order among equal
    // keys (an input that ends here keeps the device order).
    uint8_t key[8];
    int order[8];
    for (int i = 0; i < gnPatchInfo; ++i) {
        key[i] = in.Byte();
        order[i] = i;
    }
    std::stable_sort(order, order + gnPatchInfo, [&](int a, int b) { return key[a] < key[b]; });
    uint32_t at = 0;
    for (int i : order) {
        if (blocks[i] != 0) {
            fis[i].flash_base = at;
            at += fis[i].size;
        }
    }
    const uint64_t chipEnd = at;

    if (UPDTInitPatchInfo(fis, 8) != 0) {
        return 0;
    }
    if (UPDTHasNegativeBalance(gPatchInfo, gnPatchInfo) && ErrUPDTAdjustPartitionSize(gPatchInfo, gnPatchInfo) != 0) {
        return 0;
    }
    // The flash as the plan measures it: the bootloader's base to the end of
    // the directory's partition.
    uint64_t flashLo = 0;
    uint64_t flashHi = 0;
    for (const FIS_DIR_ENTRY& e : fis) {
        if (strcmp(e.name, "RedBoot") == 0) {
            flashLo = e.flash_base;
        } else if (strcmp(e.name, "FIS Directory") == 0) {
            flashHi = uint64_t(e.flash_base) + e.size;
        }
    }
    if (gEraseBlockSize != kBlock) {
        qvxfuzz::Fail("the erase block is not the flash's");
    }
    auto fail = [&](int row, const char* what) {
        const UPDT_PATCH_ENTRY& r = gPatchInfo[row];
        fprintf(stderr, "flash 0x%llx-0x%llx; row %d (%s): start 0x%x size 0x%x data 0x%x update %d backup %d\n",
                static_cast<unsigned long long>(flashLo), static_cast<unsigned long long>(flashHi), row, r.pszPartName,
                r.ulStart, r.ulSize, r.ulDataLen, r.fneedupdate, r.fFromBackup);
        qvxfuzz::Fail(what);
    };
    std::vector<Planned> plan;
    uint64_t total = 0;
    for (int i = 0; i < gnPatchInfo; ++i) {
        const UPDT_PATCH_ENTRY& row = gPatchInfo[i];
        total += row.ulSize / kBlock;
        if (row.ulStart % kBlock != 0 || row.ulSize % kBlock != 0) {
            fail(i, "a partition off the erase-block grid");
        }
        if (uint64_t(row.ulStart) + row.ulSize > chipEnd) {
            fail(i, "a partition off the flash");
        }
        if (row.ulDataLen > row.ulSize) {
            fail(i, "a partition too small for its data");
        }
        if (row.fneedupdate) {
            // Written where it had room, and where it goes now, both on the flash.
            if (row.ulSize == 0 || fis[i].size == 0) {
                fail(i, "a row written into or from a window of size 0");
            }
            if (row.ulStart < flashLo || uint64_t(row.ulStart) + row.ulSize > flashHi) {
                fail(i, "a row written outside the flash the plan measures");
            }
        }
        if (row.ulSize != 0) {
            plan.push_back({row.ulStart, row.ulSize, row.ulDataLen});
        }
    }
    if (total != chipEnd / kBlock) {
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
