#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "image_util.h"
#include "qvx/mtd_info.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"
#include "shares/copy.h"
#include "updater/image.h"
#include "updater/state.h"

namespace {

const char kBootloaderFile[] = "RedBoot.msys";
const char kImageCopy[] = "/tmp/imgbuff.tmp";

// Whether the bootloader image (open at image) differs from what "/dev/mtd0"
// holds: the image, padded with erased bytes to the partition's length,
// against the partition. Where a CRC cannot be taken the two count as
// equal; where the padded copy cannot be made they count as different, and
// the bootloader is written.
bool BootloaderDiffers(int image, const std::string& file, const FIS_DIR_ENTRY& entry)
{
    char dev[32];
    snprintf(dev, sizeof(dev), "%s%d", "/dev/mtd", 0);
    char partCrc[16];
    char partLen[16];
    // A resumed run decides as the interrupted one did, before it wrote
    // anything: against the partition's backup, as the record holds it.
    if (qvx::image::gResuming) {
        qvx::Fd backup = qvx::image::OpenRecordedBackup(qvx::image::FisName(entry));
        if (!backup || qvx::image::GetCksumFd(backup.get(), partCrc, partLen,
                                              qvx::image::BackupName(qvx::image::FisName(entry)).c_str()) != 0) {
            return false;
        }
    } else if (UPDTGetCksum(dev, partCrc, partLen) != 0) {
        return false;
    }

    // The copy is a private file of this run, under a name of its own beside
    // the fixed one (no other program reads it): nothing a user puts at a
    // name in /tmp is followed, removed, or makes the bootloader count as
    // changed. It is filled from the image the plan opened, never from the
    // image's name, and goes when this function returns.
    qvx::conf::TempCopy copy;
    if (copy.MakeAt(std::string(kImageCopy) + ".", 0600) != 0) {
        syslog(LOG_ERR, "%s:%d fail to create %s, errno = %d", __FILE_NAME__, __LINE__, kImageCopy, errno);
        return true;
    }
    struct stat st {};
    if (fstat(image, &st) != 0 || lseek(image, 0, SEEK_SET) != 0 ||
        TENVCopyFileCopyFd(image, copy.fd(), uint64_t(st.st_size), nullptr, nullptr) != 0 ||
        fstat(copy.fd(), &st) != 0) {
        syslog(LOG_ERR, "%s:%d fail to copy Image (%s) to a temp file. WEXITSTATUS()=%d", __FILE_NAME__, __LINE__,
               file.c_str(), errno);
        return true;
    }

    bool differs = true;
    uint64_t want = strtoull(partLen, nullptr, 10);
    bool padded = true;
    if (uint64_t(st.st_size) < want) {
        std::string pad(size_t(want - uint64_t(st.st_size)), '\xFF');
        padded = pwrite(copy.fd(), pad.data(), pad.size(), st.st_size) == ssize_t(pad.size());
    }
    char copyCrc[16];
    char copyLen[16];
    if (!padded) {
        syslog(LOG_ERR, "%s:%d fail to pad %s, errno = %d", __FILE_NAME__, __LINE__, copy.name().c_str(), errno);
    } else if (UPDTGetCksum(copy.name().c_str(), copyCrc, copyLen) != 0) {
        differs = false;
    } else {
        differs = strcmp(partCrc, copyCrc) != 0;
    }
    return differs;
}

// A directory whose partitions overlap, or whose entry claims more data than
// its partition holds, is no layout to plan from: most likely an update
// was cut off while it moved partitions. Writing over it would tear images
// that are whole now, so the plan stops before anything is erased.
bool FisTrustworthy(const FIS_DIR_ENTRY* pEntries, int nEntries)
{
    for (int i = 0; i < nEntries; ++i) {
        const FIS_DIR_ENTRY& a = pEntries[i];
        if (a.data_length > a.size) {
            TLIBC_LOG_ERR("FIS entry %s: data length 0x%08lX exceeds size 0x%08lX", qvx::image::FisName(a).c_str(),
                          (unsigned long)a.data_length, (unsigned long)a.size);
            return false;
        }
        for (int j = i + 1; j < nEntries; ++j) {
            const FIS_DIR_ENTRY& b = pEntries[j];
            if (a.size != 0 && b.size != 0 && uint64_t(a.flash_base) < uint64_t(b.flash_base) + b.size &&
                uint64_t(b.flash_base) < uint64_t(a.flash_base) + a.size) {
                TLIBC_LOG_ERR("FIS entries %s and %s overlap", qvx::image::FisName(a).c_str(),
                              qvx::image::FisName(b).c_str());
                return false;
            }
        }
    }
    return true;
}

// The plan as the writing stage will lay it out, asked before the backup, so
// that a plan leaving the flash the run owns ends the run with nothing
// erased. The re-layout runs on a copy; where it fails, the writing stage
// fails there itself, and only the windows the plan has now are asked.
bool PlanFitsOnceLaidOut(const FIS_DIR_ENTRY* pEntries, int nEntries)
{
    UPDT_PATCH_ENTRY laid[UPDT_PATCH_MAX];
    const int n = std::min(gnPatchInfo, int(UPDT_PATCH_MAX));
    std::copy(gPatchInfo, gPatchInfo + n, laid);
    if (UPDTHasNegativeBalance(laid, n) && ErrUPDTAdjustPartitionSize(laid, n) != 0) {
        std::copy(gPatchInfo, gPatchInfo + n, laid);
    }
    return qvx::image::PlanFits(laid, n, pEntries, nEntries, "UPDTInitPatchInfo");
}

}  // namespace

int UPDTInitPatchInfo(const FIS_DIR_ENTRY* pEntries, int nEntries)
{
    if (pEntries == nullptr || nEntries < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    const char* fisDev = SzUPDTGetDeviceByName("FIS Directory");
    unsigned char info[TENV_MTD_INFO_LEN];
    if (fisDev == nullptr || TENVMTDGetDeviceInfo(fisDev, info, sizeof(info)) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get device info", __func__, __LINE__);
        return -1;
    }
    gEraseBlockSize = qvx::flash::MtdInfoEraseSize(info);
    if (gEraseBlockSize == 0) {
        syslog(LOG_ERR, "%s(%d): gEraseBlockSize == 0", __func__, __LINE__);
        return -1;
    }

    uint64_t flashLo = 0;
    uint64_t flashHi = 0;
    if (!qvx::image::FlashBounds(pEntries, nEntries, &flashLo, &flashHi)) {
        return -1;
    }
    if (!FisTrustworthy(pEntries, nEntries)) {
        return -1;
    }
    const uint64_t flashSize = flashHi - flashLo;
    TLIBC_LOG_ERR("flashsize = 0x%08X, eraseblock = 0x%08X", unsigned(flashSize), gEraseBlockSize);

    uint64_t total = 0;
    qvx::image::ReleaseImages();
    for (int r = 0; r < gnPatchInfo; ++r) {
        UPDT_PATCH_ENTRY& row = gPatchInfo[r];
        int idx = GetIdxByName(row.pszPartName, pEntries, nEntries);
        if (idx < 0) {
            syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", __func__, __LINE__, r,
                   row.pszPartName ? row.pszPartName : "(null)");
            return -1;
        }
        const FIS_DIR_ENTRY& entry = pEntries[idx];
        const std::string file = qvx::image::PackagePath(row.pszFileName);
        struct stat st {};
        uint64_t blocks = 0;
        // An image is taken only as a regular file, and every later read
        // goes through the descriptor opened here: a FIFO would hang the run,
        // a device or link would write what it leads to.
        qvx::Fd image;
        const qvx::Opened opened = qvx::image::OpenPackageFile(row.pszFileName, &image, &st);
        if (opened != qvx::Opened::kOk && opened != qvx::Opened::kAbsent) {
            syslog(LOG_ERR, "%s(%d): file [%s] of the patch package is no regular file", __func__, __LINE__,
                   row.pszFileName);
            return -1;
        }
        if (opened == qvx::Opened::kAbsent) {
            syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", __func__, __LINE__,
                   row.pszFileName);
            UPDTInitEntryFromFIS(&row, &entry);
        } else if (strcmp(row.pszFileName, kBootloaderFile) == 0 && !BootloaderDiffers(image.get(), file, entry)) {
            TLIBC_LOG_ERR("Skipping %s due to the checksum matches", row.pszFileName);
            UPDTInitEntryFromFIS(&row, &entry);
        } else {
            const uint64_t length = uint64_t(st.st_size);
            blocks = (length + gEraseBlockSize - 1) / gEraseBlockSize;
            row.ulStart = entry.flash_base;
            row.ulSize = entry.size;
            row.ulDataLen = uint32_t(length);
            row.nBalance = int32_t(int64_t(entry.size / gEraseBlockSize) - int64_t(blocks));
            row.nBlockChange = 0;
            row.fneedupdate = 1;
            row.fFromBackup = 0;
            qvx::image::HoldImage(r, std::move(image));
        }
        TLIBC_LOG_ERR(
            "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] nblock[%d] "
            "balance[%d] fneedupdate[%d]",
            row.pszPartName, row.pszFileName, row.ulStart, int(row.ulSize), (unsigned long)row.ulDataLen, int(blocks),
            row.nBalance, row.fneedupdate);
        total += blocks;
    }
    if (total > flashSize / gEraseBlockSize) {
        syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d)", __func__, __LINE__, int(total));
        return -1;
    }
    return PlanFitsOnceLaidOut(pEntries, nEntries) ? 0 : -1;
}
