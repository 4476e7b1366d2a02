#include "core/err.h"
#include "updater/check.h"
#include "updater/shell.h"

int UPDTUmount(const char* szMountPoint)
{
    if (szMountPoint == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    return UPDTShellStatus("/bin/umount -f " + UPDTShellWord(szMountPoint));
}
