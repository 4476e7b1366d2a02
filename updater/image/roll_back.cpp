#include <sys/stat.h>
#include <syslog.h>

#include <string>

#include "image_util.h"
#include "updater/image.h"
#include "updater/state.h"

namespace {

constexpr int kRestoreChunk = 131072;

// Puts one partition back: its earlier place, erased, its backup, its FIS
// entry. Stops at the first step that fails. 0 or -1.
int RestoreRow(int r, const UPDT_PATCH_ENTRY& row, const FIS_DIR_ENTRY* pEntries, int nEntries)
{
    static const char kFunc[] = "UPDTRollBack";
    int idx = GetIdxByName(row.pszPartName, pEntries, nEntries);
    if (idx < 0) {
        syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", kFunc, __LINE__, r, row.pszPartName);
        return -1;
    }
    const FIS_DIR_ENTRY& entry = pEntries[idx];
    const char* dev = SzUPDTGetDeviceByName(row.pszPartName);
    if (dev == nullptr) {
        syslog(LOG_ERR, "%s(%d): fail to get device path", kFunc, __LINE__);
        return -1;
    }
    // Only a backup that still holds what the record says goes back onto
    // the flash, and that is known before the partition is erased.
    const std::string name = qvx::image::FisName(entry);
    qvx::Fd backup = qvx::image::OpenRecordedBackup(name);
    if (!backup) {
        return -1;
    }
    if (TENVMTDModifyPartitionSize(dev, entry.flash_base, entry.size) != 0) {
        syslog(LOG_ERR, "%s: TENVMTDModifyPartitionSize() fail", kFunc);
        return -1;
    }
    if (TENVMTDUnlockPartition(dev) != 0) {
        syslog(LOG_ERR, "%s: unlock [%s] fail", kFunc, dev);
        return -1;
    }
    syslog(LOG_ERR, "%s:%d(%s) TENVMTDErasePartition(%s)...", __FILE_NAME__, __LINE__, kFunc, dev);
    if (TENVMTDErasePartition(dev) != 0) {
        syslog(LOG_ERR, "%s: TENVMTDErasePartition() fail", kFunc);
        return -1;
    }
    // Written by the run itself, as dd would (131072 bytes a write): a child
    // writing the flash could outlive a run that is killed, and go on beside
    // the next run, which the update lock lets in once this one is gone.
    const std::string from = std::string(gszUpdateDir) + "/" UPDT_BACKUP_DIR "/" + qvx::image::BackupName(name);
    syslog(LOG_ERR, "%s(%d): writing [%s] back onto [%s]", kFunc, __LINE__, from.c_str(), dev);
    struct stat st {};
    if (fstat(backup.get(), &st) != 0 ||
        qvx::image::ImagePass(qvx::image::Pass::kRestore, backup.get(), from.c_str(), dev, int64_t(st.st_size),
                              kRestoreChunk, qvx::image::Source::kWholeFile) != 0) {
        return -1;
    }
    FIS_ENTRY_UPDATE fis{};
    name.copy(fis.name, FIS_NAME_LEN - 1);
    fis.flash_base = entry.flash_base;
    fis.size = entry.size;
    fis.data_length = entry.data_length;
    if (TENVMTDModifyFISEntry(gszDevMtdPartition, &fis) != 0) {
        syslog(LOG_ERR, "%s: TENVMTDModifyFISEntry() fail", kFunc);
        return -1;
    }
    return 0;
}

}  // namespace

int UPDTRollBack(const FIS_DIR_ENTRY* pEntries, int nEntries)
{
    if (pEntries == nullptr || nEntries < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    // A partition that cannot be put back must not leave those after it
    // half-written: every marked row is tried, and any failure fails the whole.
    int ret = 0;
    for (int r = 0; r < gnPatchInfo; ++r) {
        const UPDT_PATCH_ENTRY& row = gPatchInfo[r];
        if (!row.fneedupdate) {
            syslog(LOG_ERR, "%s: skip recoverying [%s]", __func__, row.pszPartName);
            continue;
        }
        if (RestoreRow(r, row, pEntries, nEntries) != 0) {
            ret = -1;
        }
    }
    return ret;
}
