#include <cerrno>
#include <cstring>
#include <syslog.h>
#include <sys/ioctl.h>

#include "core/err.h"
#include "qvx/le.h"
#include "smart_command.h"
#include "storage/smart.h"

namespace {

constexpr unsigned long kScsiIoctlSendCommand = 1;
constexpr int kArea = 540;

int Failed()
{
    TLIBC_LOG_ERR("marvell ioctl SCSI_IOCTL_SEND_COMMAND error \n");
    return -1;
}

}  // namespace

int marvell_command_interface(int fd, int command, unsigned char* pBuf)
{
    if (command == SMART_CMD_PROBE) {
        return ioctl(fd, kScsiIoctlSendCommand, nullptr) == 0 || errno == EINVAL ? 0 : Failed();
    }
    SmartCommandRegs r{};
    if (!SmartCommandRegsGet(command, &r) || pBuf == nullptr) {
        return -1;
    }
    if (command == SMART_CMD_IDLE) {
        r.count = pBuf[0];
    }
    // Two 32-bit lengths (in and out), then the driver's command area: its
    // ATA pass-through opcode at 0, the register count at 4, the registers
    // from 6; the answer comes back over the same area.
    unsigned char block[8 + kArea] = {};
    qvx::le::Put32(block, kArea);
    qvx::le::Put32(block + 4, kArea);
    unsigned char* area = block + 8;
    area[0] = 0x0C;
    area[4] = 6;
    area[6] = r.command;
    area[7] = r.sector;
    area[8] = r.features;
    area[9] = r.count;
    if (ioctl(fd, kScsiIoctlSendCommand, block) != 0) {
        return Failed();
    }
    if (r.dataIn) {
        memcpy(pBuf, area + 6, SMART_BLOCK_SIZE);
    } else if (command == SMART_CMD_CHECK_POWER) {
        pBuf[0] = area[9];
    }
    return 0;
}
