/*
 * Write or read exactly count bytes on a descriptor. Each returns 0, or -1 with the TLIBC error
 * set, negative counts included.
 */
#include <syslog.h>

#include "core/err.h"
#include "qvx/io.h"
#include "services/eventlog.h"

int TENVLogWriteByte(int fd, const void* pBuf, int count)
{
    if (count < 0 || !qvx::WriteAll(fd, pBuf, static_cast<size_t>(count))) {
        syslog(LOG_ERR, "TENVLogWriteByte(): write() error!, input count is [%d]", count);
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    return 0;
}

int TENVLogReadByte(int fd, void* pBuf, int count)
{
    // A short read, such as end of file, also fails.
    if (count < 0 || qvx::ReadFull(fd, pBuf, static_cast<size_t>(count)) != static_cast<size_t>(count)) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return -1;
    }
    return 0;
}
