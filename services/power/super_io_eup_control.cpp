/*
 * Sets or clears the standby-power bits of one Super I/O register through the BIOS device. It does
 * a read-modify-write, so the register's other bits keep their values.
 */
#include <sys/ioctl.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "services/power.h"
#include "storage/bios.h"

namespace {
// The standby-power bits: register 0xFA of logical device 4.
constexpr unsigned char kDevice = 4;
constexpr unsigned char kRegister = 0xFA;
constexpr unsigned char kEupBits = 0x12;
}  // namespace

int TENVSuperIOEupControl(int bSet)
{
    qvx::Fd fd(TENVBiosOpen());
    if (!fd) {
        TLIBC_LOG_ERR("open tenvbios faild.");
        return -1;
    }
    // The ioctl buffer is device, register, value; the read fills reg[2].
    unsigned char reg[3] = {kDevice, kRegister, 0};
    if (ioctl(fd.get(), TENV_BIOS_SIO_READ, reg) != 0) {
        TLIBC_LOG_ERR("superio read faild.");
        return -1;
    }
    // For example, a value of 0x40 becomes 0x52 when bSet is nonzero, and 0x52 goes back to 0x40
    // when it is zero.
    reg[2] = bSet ? (reg[2] | kEupBits) : (reg[2] & ~kEupBits);
    if (ioctl(fd.get(), TENV_BIOS_SIO_WRITE, reg) != 0) {
        TLIBC_LOG_ERR("superio write faild.");
        return -1;
    }
    return 0;
}
