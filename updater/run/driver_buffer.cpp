#include "run/run.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/err.h"

namespace qvx::updater {
namespace {

// The appliance kernel's call that allocates (1) and frees (0) the flash
// driver's buffer.
constexpr long kSysMtdDriverBuf = 405;

}  // namespace

// A kernel without the call (ENOSYS) needs no buffer; any other failure
// leaves the message for the user.
int DriverBuffer(long arg)
{
    if (syscall(kSysMtdDriverBuf, arg) == 0) {
        return 0;
    }
    int err = errno;
    TLIBC_LOG_ERR("fail to malloc mtd driver buffer, error = %d, %s", err, strerror(err));
    if (err == ENOSYS) {
        return 0;
    }
    UPDTWriteExtraMsg(UPDT_MSG_REBOOT_AND_UPGRADE);
    return -1;
}

}  // namespace qvx::updater
