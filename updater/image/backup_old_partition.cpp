#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <syslog.h>

#include "image_util.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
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
    // mounted below. The run took the update directory only with its whole
    // path root's alone, so the path still leads to the folder it holds.
    const std::string backup = std::string(gszUpdateDir) + "/" UPDT_BACKUP_DIR;
    qvx::RemoveTree(backup.c_str());
    qvx::Fd dir = qvx::image::OpenBackupDir(true);
    if (!dir) {
        syslog(LOG_ERR, "%s(%d): fail to create %s, errno = %d", __func__, __LINE__, backup.c_str(), errno);
        return -1;
    }
    for (int i = 0; i < nEntries; ++i) {
        const std::string name = qvx::image::BackupName(qvx::image::FisName(pEntries[i]));
        const char* dev = SzUPDTGetDeviceByName(qvx::image::FisName(pEntries[i]).c_str());
        if (dev == nullptr) {
            syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
            return -1;
        }
        // Each backup is a new file of this run: dd writes into the
        // descriptor, and is never handed a name to open in the folder.
        qvx::Fd out(openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        const std::string dd = std::string("/bin/dd if=") + dev + " bs=16384 > " + backup + "/" + name;
        syslog(LOG_ERR, "%s(%d): command=[%s]", __func__, __LINE__, dd.c_str());
        if (!out) {
            syslog(LOG_ERR, "%s(%d): fail to create %s/%s, errno = %d", __func__, __LINE__, backup.c_str(),
                   name.c_str(), errno);
            return -1;
        }
        qvx::RunOptions opt;
        opt.outFd = out.get();
        if (!qvx::Run(qvx::Program({"/bin/dd", std::string("if=") + dev, "bs=16384"}), opt).Ok()) {
            return -1;
        }
        UPDTSetProgress(UPDT_STAGE_PATCH, 30 + 5 * i);
    }
    return 0;
}
