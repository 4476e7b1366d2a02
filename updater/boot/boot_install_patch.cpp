#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "boot_files.h"
#include "core/err.h"
#include "image/image_util.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "updater/boot.h"
#include "updater/config.h"
#include "updater/state.h"

// The list of gathered lines starts empty, as a file of our own: the shell
// appends to whatever stands at the name, so nothing planted there (a link
// to a file elsewhere) may remain.
static bool FreshChecksumList(bool create)
{
    if (unlink(TENV_BOOT_CKSUM_TMP) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("fail to remove %s [%m]", TENV_BOOT_CKSUM_TMP);
        return false;
    }
    if (!create) {
        return true;
    }
    qvx::Fd fd(open(TENV_BOOT_CKSUM_TMP, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd || fchmod(fd.get(), 0644) != 0) {
        TLIBC_LOG_ERR("fail to create %s [%m]", TENV_BOOT_CKSUM_TMP);
        return false;
    }
    return true;
}

int TENVBootInstallPatch(int fSkipChecksum)
{
    if (!FreshChecksumList(!fSkipChecksum)) {
        return -1;
    }
    for (int i = 0; i < gnPatchInfo && gPatchInfo[i].pszPartName != nullptr; ++i) {
        const UPDT_PATCH_ENTRY& row = gPatchInfo[i];
        if (row.fneedupdate != 1) {
            continue;
        }
        std::string cmd;
        if (!fSkipChecksum) {
            cmd = std::string("/bin/grep -i ") + row.pszFileName + " " + TENV_BOOT_CKSUM_NAME + " >> " +
                  TENV_BOOT_CKSUM_TMP;
            if (UPDTExecute(cmd.c_str()) != 0) {
                TLIBC_LOG_ERR("Fail to get checksum. [%s]", cmd.c_str());
                return -1;
            }
        }
        if (BootFileReplace(row.pszFileName, qvx::image::HeldImage(i)) != 0) {
            TLIBC_LOG_ERR("fail to install patch.");
            return -1;
        }
    }
    if (fSkipChecksum) {
        return 0;
    }
    // The list this run made, and only that: root's own file.
    qvx::Fd list;
    if (qvx::OpenRegular(TENV_BOOT_CKSUM_TMP, O_RDONLY, qvx::Trust::kRootOnly, &list) != qvx::Opened::kOk ||
        BootFileReplace(TENV_BOOT_CKSUM_NAME, list.get()) != 0) {
        TLIBC_LOG_ERR("Cmd [install %s as %s/%s] fail, ret = %d [%m]", TENV_BOOT_CKSUM_TMP, TENV_BOOT_MOUNT,
                      TENV_BOOT_CKSUM_NAME, -1);
        return -1;
    }
    return 0;
}
