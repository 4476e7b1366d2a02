#include "image_util.h"

#include <cstring>

#include "updater/image.h"
#include "updater/report.h"
#include "updater/state.h"

namespace qvx::image {

std::string FisName(const FIS_DIR_ENTRY& entry) { return std::string(entry.name, strnlen(entry.name, FIS_NAME_LEN)); }

std::string PackagePath(const char* pszFileName) { return std::string(gszUpdateDir) + "/" + pszFileName; }

std::string BackupPath(const std::string& fisName)
{
    return std::string(gszUpdateDir) + "/" UPDT_BACKUP_DIR "/mtd_" + fisName;
}

void ReportProgress()
{
    // No byte to write (images of length 0 only) leaves the stage at its start.
    uint64_t value = 60;
    if (gProgressTotal != 0) {
        value += gProgressDone * 40 / gProgressTotal;
    }
    UPDTSetProgress(UPDT_STAGE_PATCH, int(value));
}

}  // namespace qvx::image
