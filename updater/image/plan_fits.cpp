/*
 * Checks a patch plan against the flash before anything is erased. FlashBounds takes the flash as
 * running from the RedBoot entry's base to the end of the FIS Directory entry. PlanFits requires
 * each written row's planned and present windows to lie on erase blocks inside those bounds, then
 * refuses overlapping windows in the resulting layout.
 */
#include <strings.h>
#include <syslog.h>

#include <algorithm>
#include <vector>

#include "image_util.h"
#include "updater/image.h"

namespace qvx::image {

namespace {

struct Span {
    uint64_t start;
    uint64_t size;
    int entry;  // the FIS entry the window stands for
};

// Needs a nonzero gEraseBlockSize, which PlanFits checks first; with 0x10000 blocks, start 0x20000
// with size 0x30000 passes, while size 0x28000 fails.
bool OnBlocks(uint64_t start, uint64_t size) { return start % gEraseBlockSize == 0 && size % gEraseBlockSize == 0; }

}  // namespace

bool FlashBounds(const FIS_DIR_ENTRY* pEntries, int nEntries, uint64_t* lo, uint64_t* hi)
{
    // Entries not found stay 0, and a name found twice takes its last entry.
    uint32_t dirBase = 0;
    uint32_t dirSize = 0;
    uint32_t bootBase = 0;
    for (int i = 0; i < nEntries; ++i) {
        const std::string name = FisName(pEntries[i]);
        if (strcasecmp(name.c_str(), "FIS Directory") == 0) {
            dirBase = pEntries[i].flash_base;
            dirSize = pEntries[i].size;
        } else if (strcasecmp(name.c_str(), "RedBoot") == 0) {
            bootBase = pEntries[i].flash_base;
        }
    }
    *lo = bootBase;
    *hi = uint64_t(dirBase) + dirSize;
    // A missing directory fails through dirSize 0; RedBoot at 0 and the directory at 0x7E0000 with
    // size 0x10000 give lo 0 and hi 0x7F0000.
    if (dirBase <= bootBase || dirSize == 0) {
        syslog(LOG_ERR, "%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", "UPDTInitPatchInfo", __LINE__,
               (unsigned long)dirBase, (unsigned long)bootBase, (unsigned long)dirSize);
        syslog(LOG_ERR, "%s(%d): flashsize == 0", "UPDTInitPatchInfo", __LINE__);
        return false;
    }
    return true;
}

bool PlanFits(const UPDT_PATCH_ENTRY* pTable, int nRows, const FIS_DIR_ENTRY* pEntries, int nEntries, const char* func)
{
    uint64_t lo = 0;
    uint64_t hi = 0;
    if (gEraseBlockSize == 0 || !FlashBounds(pEntries, nEntries, &lo, &hi)) {
        return false;
    }
    const auto inside = [&](uint64_t start, uint64_t size) {
        return size > 0 && OnBlocks(start, size) && start >= lo && start + size <= hi;
    };
    // Each entry's window in the layout the plan leaves: a written row's
    // planned one, every other entry's own.
    std::vector<Span> layout;
    for (int i = 0; i < nEntries; ++i) {
        layout.push_back({pEntries[i].flash_base, pEntries[i].size, i});
    }
    // A row with no part name ends the table, even before nRows.
    for (int r = 0; r < nRows && pTable[r].pszPartName != nullptr; ++r) {
        const UPDT_PATCH_ENTRY& row = pTable[r];
        if (!row.fneedupdate) {
            continue;
        }
        const int idx = GetIdxByName(row.pszPartName, pEntries, nEntries);
        // An unknown partition fails without a message of its own.
        if (idx < 0) {
            return false;
        }
        // Both windows must be the flash's: the planned one is erased and
        // written, the earlier one is where a rollback puts the image back.
        const FIS_DIR_ENTRY& e = pEntries[idx];
        if (!inside(row.ulStart, row.ulSize) || !inside(e.flash_base, e.size)) {
            syslog(LOG_ERR,
                   "%s(%d): [%s] would be written at 0x%08X size 0x%08X, from 0x%08lX size 0x%08lX: outside the "
                   "flash 0x%08llX-0x%08llX or off its erase blocks",
                   func, __LINE__, row.pszPartName, row.ulStart, row.ulSize, (unsigned long)e.flash_base,
                   (unsigned long)e.size, (unsigned long long)lo, (unsigned long long)hi);
            return false;
        }
        // If two rows name one entry, the later row's window is the one checked for overlap.
        layout[size_t(idx)].start = row.ulStart;
        layout[size_t(idx)].size = row.ulSize;
    }
    // A window of size 0 holds nothing and takes no room.
    std::erase_if(layout, [](const Span& s) { return s.size == 0; });
    // Once sorted by start, any overlap shows between neighbours: if a reaches past c, it also
    // reaches past b, which starts no later than c.
    std::sort(layout.begin(), layout.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (size_t i = 1; i < layout.size(); ++i) {
        const Span& a = layout[i - 1];
        const Span& b = layout[i];
        // Touching windows pass: 0x20000 with size 0x20000 ends at 0x40000, clear of a window
        // starting there but over one starting at 0x30000.
        if (a.start + a.size > b.start) {
            syslog(LOG_ERR, "%s(%d): the plan lays [%s] over [%s]", func, __LINE__, FisName(pEntries[a.entry]).c_str(),
                   FisName(pEntries[b.entry]).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace qvx::image
