#include <cstring>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

#include "image_util.h"
#include "qvx/raii.h"
#include "updater/image.h"
#include "updater/state.h"

namespace {

const int kAttempts = 3;
const int kWriteChunk = 16384;
const int kVerifyChunk = 8192;

// Where a row's image comes from, opened: the package file the plan took, or
// for a partition the re-layout moved without a new image, this run's backup
// of it (checked against the record). -1 when there is none; name names it
// in messages.
int ImageSource(int r, const FIS_DIR_ENTRY* pEntries, int nEntries, qvx::Fd* owned, std::string* name)
{
    const UPDT_PATCH_ENTRY& row = gPatchInfo[r];
    if (!row.fFromBackup) {
        *name = qvx::image::PackagePath(row.pszFileName);
        return qvx::image::HeldImage(r);
    }
    int idx = GetIdxByName(row.pszPartName, pEntries, nEntries);
    if (idx < 0) {
        return -1;
    }
    const std::string fisName = qvx::image::FisName(pEntries[idx]);
    *name = std::string(gszUpdateDir) + "/" UPDT_BACKUP_DIR "/" + qvx::image::BackupName(fisName);
    *owned = qvx::image::OpenRecordedBackup(fisName);
    return owned->get();
}

// Everything that can refuse the plan is checked before the first erase: a
// moved partition needs a backup of this run holding its image.
bool MovedPartitionsHaveBackups(const FIS_DIR_ENTRY* pEntries, int nEntries)
{
    for (int r = 0; r < gnPatchInfo; ++r) {
        const UPDT_PATCH_ENTRY& row = gPatchInfo[r];
        if (!row.fneedupdate || !row.fFromBackup) {
            continue;
        }
        if (gbGroupUpdate) {
            // A group update takes no backup: whatever "b@ckup" holds is not
            // this partition's present content.
            syslog(LOG_ERR, "%s(%d): [%s] must move but a group update has no backup of it", "UPDTDoPatch", __LINE__,
                   row.pszPartName);
            return false;
        }
        qvx::Fd owned;
        std::string name;
        const int fd = ImageSource(r, pEntries, nEntries, &owned, &name);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0 || uint64_t(st.st_size) < row.ulDataLen) {
            syslog(LOG_ERR, "%s(%d): no backup of [%s] to move it with", "UPDTDoPatch", __LINE__, row.pszPartName);
            return false;
        }
    }
    return true;
}

// Up to three attempts of unlock, erase, write and read-back. 0 or -1.
int WriteRow(const UPDT_PATCH_ENTRY& row, const char* dev, int source, const std::string& name, uint64_t doneBefore)
{
    using qvx::image::Pass;
    const auto how = row.fFromBackup ? qvx::image::Source::kPrefix : qvx::image::Source::kWholeFile;
    for (ssize_t n = 0; n < kAttempts; ++n) {
        // Whatever a failed attempt counted is taken back.
        gProgressDone = doneBefore;
        qvx::image::ReportProgress();
        if (TENVMTDUnlockPartition(dev) != 0) {
            syslog(LOG_ERR, "%s: unlock [%s] fail", "UPDTDoPatch", dev);
            continue;
        }
        syslog(LOG_ERR, "%s:%d(%s) Try to Erase MTD Partition(%s), [%zd/%d]...", __FILE_NAME__, __LINE__, "UPDTDoPatch",
               dev, n, kAttempts);
        if (TENVMTDErasePartition(dev) != 0) {
            syslog(LOG_ERR, "%s: TENVMTDErasePartition() fail", "UPDTDoPatch");
            continue;
        }
        syslog(LOG_ERR, "%s:%d(%s) Try to Write MTD Partition(%s), [%zd/%d]...", __FILE_NAME__, __LINE__, "UPDTDoPatch",
               dev, n, kAttempts);
        if (qvx::image::ImagePass(Pass::kWrite, source, name.c_str(), dev, row.ulDataLen, kWriteChunk, how) != 0) {
            continue;
        }
        syslog(LOG_ERR, "%s:%d(%s) Try to Verify MTD Partition(%s), [%zd/%d]...", __FILE_NAME__, __LINE__,
               "UPDTDoPatch", dev, n, kAttempts);
        if (qvx::image::ImagePass(Pass::kVerify, source, name.c_str(), dev, row.ulDataLen, kVerifyChunk, how) == 0) {
            return 0;
        }
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Update [%s] %zd counts failed ...", __FILE_NAME__, __LINE__, "UPDTDoPatch", dev,
           ssize_t(kAttempts));
    return -1;
}

// Every written row read back once more against its source, after the last
// one was written: a later row's erase or write can reach into an earlier
// row's blocks when a re-layout moved the boundary between them. 0 or -1.
int Recheck(const FIS_DIR_ENTRY* pEntries, int nEntries)
{
    for (int r = 0; r < gnPatchInfo; ++r) {
        const UPDT_PATCH_ENTRY& row = gPatchInfo[r];
        if (!row.fneedupdate) {
            continue;
        }
        const char* dev = SzUPDTGetDeviceByName(row.pszPartName);
        const auto how = row.fFromBackup ? qvx::image::Source::kPrefix : qvx::image::Source::kWholeFile;
        qvx::Fd owned;
        std::string name;
        const int source = ImageSource(r, pEntries, nEntries, &owned, &name);
        if (dev == nullptr || qvx::image::ImagePass(qvx::image::Pass::kRecheck, source, name.c_str(), dev,
                                                    row.ulDataLen, kVerifyChunk, how) != 0) {
            syslog(LOG_ERR, "%s:%d(%s) [%s] no longer holds its image", __FILE_NAME__, __LINE__, "UPDTDoPatch",
                   row.pszPartName);
            return -1;
        }
    }
    return 0;
}

}  // namespace

int UPDTDoPatch(const FIS_DIR_ENTRY* pEntries, int nEntries)
{
    if (pEntries == nullptr || nEntries < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    if (UPDTHasNegativeBalance(gPatchInfo, gnPatchInfo)) {
        syslog(LOG_ERR, "%s(%d): NEED RESIZE THE PARTITION", __func__, __LINE__);
        if (ErrUPDTAdjustPartitionSize(gPatchInfo, gnPatchInfo) != 0) {
            syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
            return -1;
        }
    }
    if (!MovedPartitionsHaveBackups(pEntries, nEntries) ||
        !qvx::image::PlanFits(gPatchInfo, gnPatchInfo, pEntries, nEntries, __func__)) {
        return -1;
    }

    uint64_t sum = 0;
    for (int r = 0; r < gnPatchInfo; ++r) {
        if (gPatchInfo[r].fneedupdate) {
            sum += gPatchInfo[r].ulDataLen;
        }
    }
    gProgressTotal = 2 * (gProgressTotal + sum);

    uint64_t doneBefore = 0;
    for (int r = 0; r < gnPatchInfo; ++r) {
        const UPDT_PATCH_ENTRY& row = gPatchInfo[r];
        if (!row.fneedupdate) {
            syslog(LOG_ERR, "%s: skip updating [%s]", __func__, row.pszPartName);
            continue;
        }
        const char* dev = SzUPDTGetDeviceByName(row.pszPartName);
        if (dev == nullptr) {
            syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
            return -1;
        }
        if (TENVMTDModifyPartitionSize(dev, row.ulStart, row.ulSize) != 0) {
            syslog(LOG_ERR, "%s: TENVMTDModifyPartitionSize() fail", __func__);
            return -1;
        }
        qvx::Fd owned;
        std::string name;
        const int source = ImageSource(r, pEntries, nEntries, &owned, &name);
        if (WriteRow(row, dev, source, name, doneBefore) != 0) {
            return -1;
        }
        FIS_ENTRY_UPDATE fis{};
        memcpy(fis.name, row.pszPartName, strnlen(row.pszPartName, FIS_NAME_LEN - 1));
        fis.flash_base = row.ulStart;
        fis.size = row.ulSize;
        fis.data_length = row.ulDataLen;
        if (TENVMTDModifyFISEntry(gszDevMtdPartition, &fis) != 0) {
            syslog(LOG_ERR, "%s: TENVMTDModifyFISEntry() fail", __func__);
            return -1;
        }
        syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, row.pszPartName);
        doneBefore += 2 * uint64_t(row.ulDataLen);
    }
    return Recheck(pEntries, nEntries);
}
