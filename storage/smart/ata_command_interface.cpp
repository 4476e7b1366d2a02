#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

#include "core/err.h"
#include "qvx/le.h"
#include "smart_command.h"
#include "storage/err.h"
#include "storage/smart.h"

namespace {

constexpr unsigned long kHdioGetIdentity = 0x030D;
constexpr unsigned long kHdioDriveCmd = 0x031F;

int Failed() { return TLIBC_ERR_SET(TENV_ERR_DISK_IO), -1; }

// A packet device (identity word 0, bit 15) takes the identify commands the
// other way round; a disk that cannot say keeps them as asked.
bool IsPacketDevice(int fd)
{
    unsigned char id[SMART_BLOCK_SIZE] = {};
    return ioctl(fd, kHdioGetIdentity, id) == 0 && (qvx::le::Get16(id) & 0x8000) != 0;
}

}  // namespace

int ata_command_interface(int fd, int command, unsigned char* pBuf)
{
    if (command == SMART_CMD_PROBE) {
        return ioctl(fd, kHdioDriveCmd, nullptr) == 0 || errno == EINVAL ? 0 : Failed();
    }
    SmartCommandRegs r{};
    if (command == SMART_CMD_IDLE || !SmartCommandRegsGet(command, &r) || pBuf == nullptr) {
        return -1;
    }
    if ((command == SMART_CMD_IDENTIFY || command == SMART_CMD_PIDENTIFY) && IsPacketDevice(fd)) {
        SmartCommandRegsGet(command == SMART_CMD_IDENTIFY ? SMART_CMD_PIDENTIFY : SMART_CMD_IDENTIFY, &r);
    }
    // Registers first, then the data the driver fills; on return byte 2
    // holds the sector-count register.
    unsigned char args[4 + SMART_BLOCK_SIZE] = {r.command, r.sector, r.features, r.count};
    if (ioctl(fd, kHdioDriveCmd, args) != 0) {
        return Failed();
    }
    if (r.dataIn) {
        memcpy(pBuf, args + 4, SMART_BLOCK_SIZE);
    } else if (command == SMART_CMD_CHECK_POWER) {
        pBuf[0] = args[2];
    }
    return 0;
}
