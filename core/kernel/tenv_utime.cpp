#include "core/kernel.h"
#include "qvx/le.h"

#include <unistd.h>

int TENVUtime(const char* path, const TENVTIMESPEC* crtime)
{
    // The kernel reads the appliance's timespec: two little-endian 32-bit words.
    unsigned char ts[8];
    qvx::le::Put32(ts, static_cast<uint32_t>(crtime->tv_sec));
    qvx::le::Put32(ts + 4, static_cast<uint32_t>(crtime->tv_nsec));
    return static_cast<int>(syscall(TENV_NR_CRTIME, path, ts));
}
