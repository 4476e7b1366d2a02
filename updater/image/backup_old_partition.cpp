#include <string>
#include <syslog.h>

#include "image_util.h"
#include "qvx/run.h"
#include "updater/config.h"
#include "updater/image.h"
#include "updater/report.h"
#include "updater/state.h"

int UPDTBackupOldPartition(const FIS_DIR_ENTRY* pEntries, int nEntries)
{
    if (pEntries == nullptr || nEntries < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    // The update directory comes from the command line: every path reaches
    // the shell as one literal word.
    const std::string dir = qvx::ShellWord((std::string(gszUpdateDir) + "/" UPDT_BACKUP_DIR).c_str());
    const std::string cmd = "/bin/rm -rf " + dir + "; /bin/mkdir -p " + dir;
    syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
    if (UPDTExecute(cmd.c_str()) != 0) {
        return -1;
    }
    for (int i = 0; i < nEntries; ++i) {
        const std::string name = qvx::image::FisName(pEntries[i]);
        const char* dev = SzUPDTGetDeviceByName(name.c_str());
        if (dev == nullptr) {
            syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
            return -1;
        }
        const std::string dd = "/bin/dd if=" + qvx::ShellWord(dev) +
                               " of=" + qvx::ShellWord(qvx::image::BackupPath(name).c_str()) + " bs=16384";
        syslog(LOG_ERR, "%s(%d): command=[%s]", __func__, __LINE__, dd.c_str());
        if (UPDTExecute(dd.c_str()) != 0) {
            return -1;
        }
        UPDTSetProgress(UPDT_STAGE_PATCH, 30 + 5 * i);
    }
    return 0;
}
