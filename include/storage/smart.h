// S.M.A.R.T. data, identity strings and the temperature of SATA disks, read
// with ATA commands sent straight to the disk's driver: through the libata
// requests HDIO_GET_IDENTITY and HDIO_DRIVE_CMD, or, on the SATA driver of
// the Marvell system-on-chip ("mvSata"), wrapped in the driver's vendor SCSI
// request.
#pragma once

#include <cstdint>

// The commands every interface takes.
enum SMART_COMMAND : int {
    SMART_CMD_ENABLE = 0,           // 0xB0/0xD8
    SMART_CMD_READ_VALUES = 1,      // 0xB0/0xD0, 512 bytes in
    SMART_CMD_READ_THRESHOLDS = 2,  // 0xB0/0xD1, 512 bytes in
    SMART_CMD_READ_LOG = 3,         // 0xB0/0xD5 of log 6, 512 bytes in
    SMART_CMD_CHECK_POWER = 4,      // 0xE5: one byte out, the power mode
    SMART_CMD_IDLE = 5,             // 0xE3 with the caller's timer byte; Marvell only
    SMART_CMD_STANDBY_NOW = 6,      // 0xE0
    SMART_CMD_IDENTIFY = 7,         // 0xEC, 512 bytes in
    SMART_CMD_PIDENTIFY = 8,        // 0xA1, 512 bytes in
    SMART_CMD_PROBE = 9,            // a request without data; EINVAL counts as success
};

enum : int {
    SMART_BLOCK_SIZE = 512,
    SMART_ATTR_COUNT = 30,
    SMART_ATTR_SIZE = 12,  // id, flags (2), current, worst, raw (6, little-endian), reserved
};

// (descriptor, command, 512-byte buffer) -> 0 or -1.
using SmartCommandInterface = int (*)(int fd, int command, unsigned char* pBuf);

int ata_command_interface(int fd, int command, unsigned char* pBuf);
int marvell_command_interface(int fd, int command, unsigned char* pBuf);

// The board type; 0 on every board of this system.
int SmartBoardTypeGet();
// The interface that fits the disk (Marvell when TENVDiskIsMvSocDriver says 1).
SmartCommandInterface SmartCommandInterfaceGet(const char* szDevPath);
// 1 when the disk's SCSI host driver is "mvSata", 0 when not, -1 on error.
int TENVDiskIsMvSocDriver(const char* szDev);

// 0 or -1.
int SmartEnable(const char* szDevPath, int fd);
// The data block, and the threshold block when pThresholds is set (a block
// whose bytes do not sum to 0 fails); 0 or -1.
int SmartDataRead(const char* szDevPath, unsigned char* pData, unsigned char* pThresholds);
// Serial number and firmware revision, blanks trimmed, each cut to its
// buffer's size - 1 and terminated (firmware buffer at least 8 bytes,
// serial at least 20); 0 or -1.
int SmartFirmAndSerialRead(const char* szDevPath, char* szFirm, int cbFirm, char* szSerial, int cbSerial);
// The raw value of a 12-byte attribute entry (the first raw byte for
// attributes 190 and 194, else the 48-bit number), also written as decimal
// text into szBuf (at least 21 bytes); -1 for a missing argument.
int64_t SmartAttribRawValueParse(char* szBuf, const unsigned char* pEntry);
// Degrees of a "/dev/..." disk from attribute 194, else 190; 0 for a reading
// above 200; -1 when the disk is not running or cannot be read.
int TENVDiskTemperatureGet(const char* szDevPath);
