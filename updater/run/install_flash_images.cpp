#include "run/run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "updater/image.h"
#include "updater/report.h"
#include "updater/state.h"

namespace qvx::updater {
namespace {

// A record of an update in progress left by a run that was cut off: this
// run starts from what that one found, the layout of its FIS directory and
// its backup, and never from the flash as the cut left it. 0, or the code
// that ends the run with everything left as it is.
int ResumeIfInterrupted(Run* run)
{
    std::vector<FIS_DIR_ENTRY> fis;
    switch (qvx::image::RecordRead(&fis, &run->recordWritten)) {
    case qvx::image::Record::kNone:
        return 0;
    case qvx::image::Record::kBad:
        TLIBC_LOG_ERR("fail to backup old patch info ");
        return kErrBackup;
    case qvx::image::Record::kFound:
        break;
    }
    const size_t bytes = fis.size() * sizeof(FIS_DIR_ENTRY);
    run->fis.reset(static_cast<FIS_DIR_ENTRY*>(malloc(bytes)));
    if (!run->fis) {
        run->fisCount = 0;
        TLIBC_LOG_ERR("malloc fail, errno = %d, %s", errno, strerror(errno));
        return kErrNoMemory;
    }
    memcpy(static_cast<void*>(run->fis.get()), fis.data(), bytes);
    run->fisCount = int(fis.size());
    run->resumed = true;
    qvx::image::gResuming = true;
    NoteResumed();
    return 0;
}

}  // namespace

int InstallFlashImages(Run* run, bool* rollback)
{
    int bytes = 0;
    if (TENVMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &bytes) < 0) {
        TLIBC_LOG_ERR("fail to get partition info");
        return kErrReadFis;
    }
    run->fis.reset(static_cast<FIS_DIR_ENTRY*>(malloc(bytes > 0 ? bytes : 1)));
    if (!run->fis) {
        TLIBC_LOG_ERR("malloc fail, errno = %d, %s", errno, strerror(errno));
        return kErrNoMemory;
    }
    run->fisCount = TENVMTDGetPartitionInfo(gszDevMtdPartition, run->fis.get(), bytes, &bytes);
    if (run->fisCount < 0) {
        run->fisCount = 0;
        TLIBC_LOG_ERR("fail to get partition info");
        return kErrReadFis;
    }
    TLIBC_LOG_ERR("number of partitions = [%d]", run->fisCount);
    for (int i = 0; i < run->fisCount; i++) {
        const FIS_DIR_ENTRY& e = run->fis.get()[i];
        TLIBC_LOG_ERR("[%.*s]  0x%08lX  0x%08lX  0x%08lX\n", FIS_NAME_LEN, e.name,
                      static_cast<unsigned long>(e.flash_base), static_cast<unsigned long>(e.size),
                      static_cast<unsigned long>(e.data_length));
    }
    Progress(run, UPDT_STAGE_PATCH, 10);
    if (int code = ResumeIfInterrupted(run); code != 0) {
        return code;
    }
    if (UPDTInitPatchInfo(run->fis.get(), run->fisCount) != 0) {
        TLIBC_LOG_ERR("fail to initialize patch info ");
        return kErrPlan;
    }
    Progress(run, UPDT_STAGE_PATCH, 20);
    // A resumed run keeps the backup of the interrupted one: the flash it
    // would copy now is torn.
    if (!gbGroupUpdate && !run->resumed) {
        if (UPDTBackupOldPartition(run->fis.get(), run->fisCount) != 0) {
            TLIBC_LOG_ERR("fail to backup old patch info ");
            return kErrBackup;
        }
        if (qvx::image::RecordWrite(run->fis.get(), run->fisCount) != 0) {
            TLIBC_LOG_ERR("fail to backup old patch info ");
            return kErrBackup;
        }
    }
    Progress(run, UPDT_STAGE_PATCH, 60);
    if (UPDTDoPatch(run->fis.get(), run->fisCount) != 0) {
        TLIBC_LOG_ERR("fail to patch new binaries!!");
        *rollback = true;
        return kErrWriteFlash;
    }
    Progress(run, UPDT_STAGE_PATCH, 100);
    return 0;
}

}  // namespace qvx::updater
