/*
 * Switches S.M.A.R.T. on through the device's command interface on an open descriptor; returns 0
 * or -1.
 */
#include "core/err.h"
#include "storage/smart.h"

int SmartEnable(const char* szDevPath, int fd)
{
    unsigned char buf[SMART_BLOCK_SIZE] = {};
    if (SmartCommandInterfaceGet(szDevPath)(fd, SMART_CMD_ENABLE, buf) != 0) {
        TLIBC_LOG_ERR("AtaSmartEnable failed.");
        return -1;
    }
    return 0;
}
