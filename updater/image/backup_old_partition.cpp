#include <string>
#include <syslog.h>

#include "image_util.h"
#include "qvx/remove_tree.h"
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
    // What an earlier run left goes, but nothing of another file system
    // mounted below (the update directory comes from the command line and
    // may lie in a share); the backup files are written over in any case.
    const std::string backup = std::string(gszUpdateDir) + "/" UPDT_BACKUP_DIR;
    qvx::RemoveTree(backup.c_str());
    // Every path reaches the shell as one literal word.
    const std::string cmd = "/bin/mkdir -p " + qvx::ShellWord(backup);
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
