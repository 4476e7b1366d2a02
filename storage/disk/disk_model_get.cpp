/*
 * Reads a disk's model from sysfs once OpenBlock has confirmed that a block device stands at the
 * path. The sysfs name is the text after the last '/', so "/dev/sda" reads
 * "/sys/block/sda/device/model".
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "core/err.h"
#include "dev_open.h"
#include "qvx/raii.h"
#include "storage/disk_info.h"

int DISKILnxDiskGetModel(const char* szDevPath, char* szBuf, int cbBuf)
{
    if (szDevPath == nullptr || szBuf == nullptr || cbBuf <= 0) {
        TLIBC_LOG_ERR("Bad parameters.");
        return -1;
    }
    // Only a disk that is there has a model worth reporting.
    qvx::Fd fd = storage_dev::OpenBlock(szDevPath, O_RDONLY);
    if (!fd) {
        int e = errno;
        TLIBC_LOG_ERR("Failed to open %s. %d (%s)", szDevPath, e, strerror(e));
        return -1;
    }
    const char* slash = strrchr(szDevPath, '/');
    std::string path = std::string("/sys/block/") + (slash != nullptr ? slash + 1 : szDevPath) + "/device/model";
    qvx::File fp(fopen(path.c_str(), "re"));
    if (!fp) {
        TLIBC_LOG_ERR("Failed to open %s", path.c_str());
        return -1;
    }
    // fgets cuts a line longer than cbBuf - 1 bytes.
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    // An empty file or a blank first line fails and leaves szBuf empty.
    if (fgets(szBuf, cbBuf, fp.get()) == nullptr || szBuf[0] == '\0' || szBuf[0] == '\n') {
        szBuf[0] = '\0';
        TLIBC_LOG_ERR("Failed get disk model");
        return -1;
    }
    // Drops the trailing newline that sysfs gives.
    szBuf[strcspn(szBuf, "\n")] = '\0';
    return 0;
}
