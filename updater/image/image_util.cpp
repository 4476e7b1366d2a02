#include "image_util.h"

#include <cstring>
#include <vector>

#include "core/proc.h"
#include "updater/image.h"
#include "updater/report.h"
#include "updater/state.h"

namespace qvx::image {

std::string ShellWord(const std::string& text)
{
    // Every character takes at most three bytes escaped (a newline), plus the NUL.
    std::vector<char> out(text.size() * 3 + 1);
    TLIBCProcShellEscape(text.c_str(), out.data(), int(out.size()));
    return out.data();
}

std::string FisName(const FIS_DIR_ENTRY& entry)
{
    return std::string(entry.name, strnlen(entry.name, FIS_NAME_LEN));
}

std::string PackagePath(const char* pszFileName)
{
    return std::string(gszUpdateDir) + "/" + pszFileName;
}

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
