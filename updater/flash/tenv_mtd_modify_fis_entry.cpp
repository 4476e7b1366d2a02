/*
 * Updates one FIS directory entry through the device's FIS-update ioctl. The argument is packed
 * bytes: the name, then flash base, size and data length as little-endian words. mem_base and
 * entry_point are not sent.
 */
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <syslog.h>

#include "qvx/raii.h"
#include "qvx/le.h"
#include "mtd_device.h"
#include "updater/flash.h"

int TENVMTDModifyFISEntry(const char* pszDevice, const FIS_ENTRY_UPDATE* pEntry)
{
    if (pszDevice == nullptr || pEntry == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    qvx::Fd fd = MtdOpenRw(__func__, pszDevice);
    if (!fd) {
        return -1;
    }
    // The kernel takes at most 15 name characters and zeroes the rest of the field.
    unsigned char arg[FIS_ENTRY_UPDATE_LEN] = {};
    // The copy stops at the name's first NUL or after FIS_NAME_LEN - 1 bytes. The zeroed arg then
    // supplies the terminator ahead of flash_base at offset 16.
    memcpy(arg, pEntry->name, strnlen(pEntry->name, FIS_NAME_LEN - 1));
    qvx::le::Put32(arg + 16, pEntry->flash_base);
    qvx::le::Put32(arg + 20, pEntry->size);
    qvx::le::Put32(arg + 24, pEntry->data_length);
    if (ioctl(fd.get(), TENV_MTD_FIS_UPDATE, arg) != 0) {
        syslog(LOG_ERR, "%s:%d %s: Failed to set the mtd info of %s by ioctl, errno = %d\n", __FILE_NAME__, __LINE__,
               __func__, pszDevice, errno);
        return -1;
    }
    return 0;
}
