/*
 * Reads a disk's S.M.A.R.T. values block, and optionally its thresholds block, over one descriptor
 * opened for the whole call. It uses the command interface that SmartCommandInterfaceGet picks for
 * the device. Returns 0, or -1 logged to syslog.
 */
#include <fcntl.h>
#include <syslog.h>

#include "qvx/raii.h"
#include "smart_sum.h"
#include "storage/smart.h"

int SmartDataRead(const char* szDevPath, unsigned char* pData, unsigned char* pThresholds)
{
    if (szDevPath == nullptr || pData == nullptr) {
        syslog(LOG_ERR, "%s(%d) Bad parameter", __func__, __LINE__);
        return -1;
    }
    qvx::Fd fd(open(szDevPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d) open device %s fail", "SmartDataRead", __LINE__, szDevPath);
        return -1;
    }
    // The Marvell SoC interface when the disk sits behind that driver, the plain ATA one
    // otherwise.
    SmartCommandInterface command = SmartCommandInterfaceGet(szDevPath);
    // A disk that came up with S.M.A.R.T. off refuses the read; switch it on
    // and ask once more.
    if (command(fd.get(), SMART_CMD_READ_VALUES, pData) != 0) {
        if (SmartEnable(szDevPath, fd.get()) != 0) {
            syslog(LOG_ERR, "%s(%d) enable smart %s fail", "SmartDataRead", __LINE__, szDevPath);
            return -1;
        }
        if (command(fd.get(), SMART_CMD_READ_VALUES, pData) != 0) {
            syslog(LOG_ERR, "%s(%d) read value %s fail", "SmartDataRead", __LINE__, szDevPath);
            return -1;
        }
    }
    // Thresholds count only when their 512 bytes sum to zero modulo 256. A bad sum fails the call
    // even though pData is already filled.
    if (pThresholds != nullptr &&
        (command(fd.get(), SMART_CMD_READ_THRESHOLDS, pThresholds) != 0 || !SmartBlockSumsToZero(pThresholds))) {
        syslog(LOG_ERR, "%s(%d) read threshhold %s fail", "SmartDataRead", __LINE__, szDevPath);
        return -1;
    }
    return 0;
}
