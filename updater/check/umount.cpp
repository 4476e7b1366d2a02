#include "core/err.h"
#include "qvx/run.h"
#include "updater/check.h"

// Forced unmount through the shell, the point quoted as one word; returns the command's status.
int UPDTUmount(const char* szMountPoint)
{
    if (szMountPoint == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    return qvx::ShellStatus("/bin/umount -f " + qvx::ShellWord(szMountPoint));
}
