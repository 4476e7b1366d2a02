// Expansion units: disk enclosures on an eSATA port behind one head port
// multiplier (EMID "0") and any number of chained ones. The kernel shows each
// port multiplier as a SCSI host whose folder "/sys/class/scsi_host/hostN/"
// holds "tenv_pm_info" (key=value facts) and "tenv_pm_gpio" (the chip's pins:
// write "0x%x" of a command word, read the key "gpio" for the answer).
//
// A chip handle carries the operations of one port multiplier, filled by chip
// family, place in the unit and model; a unit handle carries the unit-level
// operations, which dispatch to the chain of chip handles behind it.
#pragma once

#include <cstdint>

#include "core/szlist.h"
#include "storage/bios.h"
#include "storage/err.h"

#define EBOX_SCSI_HOST_DIR "/sys/class/scsi_host/"
#define EBOX_INFO_FILE "tenv_pm_info"
#define EBOX_GPIO_FILE "tenv_pm_gpio"
#define EBOX_SEQ_FILE "/tmp/eunitseq"
// System V semaphore key of host N: EBOX_SEM_KEY_BASE + N.
#define EBOX_SEM_KEY_BASE 0x10953726

#define EBOX_PATH_MAX 4096
#define EBOX_ID_MAX 32
#define EBOX_DEVLIST_MAX 128

// Answer of GpioAddrGet for a bank the 9705 family does not have.
#define EBOX_9705_BAD_ADDR 255u

// Kinds of LedRaidReadyControl.
enum : int { EBOX_LED_RAID_OFF = 0, EBOX_LED_RAID_READY = 1, EBOX_LED_RAID_BUILDING = 2 };
// Kinds of LedDiskStatusControl and LedDiskStatusAllControl.
enum : int { EBOX_LED_DISK_OFF = 3, EBOX_LED_DISK_ON = 4 };

struct EBOX_HANDLE;
typedef EBOX_HANDLE* PEBOX_HANDLE;

// One port multiplier (chip level) or one unit (unit level). A zero-filled
// block; an empty slot is NULL. Every operation takes its own handle first.
struct EBOX_HANDLE {
    char szGpioPath[EBOX_PATH_MAX];  // ".../tenv_pm_gpio"
    char szInfoPath[EBOX_PATH_MAX];  // ".../tenv_pm_info"
    int32_t hostNo;
    int32_t semId;  // the host's semaphore, -1 when not got yet
    int32_t reserved;
    // Unit handle: its first chip handle; chip handle: the next port multiplier
    // of the same unit.
    EBOX_HANDLE* pNext;

    // 0: command word of a bank.
    unsigned int (*GpioAddrGet)(EBOX_HANDLE* h, unsigned int bank);
    // 1: always empty.
    void (*Reserved1)(void);
    // 2: reads a bank into *pWord; 1 or 0.
    int (*ReadGpio)(EBOX_HANDLE* h, unsigned int bank, unsigned int* pWord);
    // 3: writes an output word; 1 or 0.
    int (*WriteGpio)(EBOX_HANDLE* h, unsigned int word);
    // 4: from the given input word (NULL: read the pins); 1 on, 0 off, -1 failure.
    int (*IsPowerOn)(EBOX_HANDLE* h, const unsigned int* pInput);
    // 5: mask of failed fans (single-fan form: 1 or 0; pInput as for IsPowerOn), -1.
    int (*WhichFanErr)(EBOX_HANDLE* h, const unsigned int* pInput);
    // 6: fan speed code.
    int (*FanSpeedGet)(EBOX_HANDLE* h);
    // 7: full model name ("Tenvarix-KPLA", "Unknown").
    const char* (*ModelNameGet)(EBOX_HANDLE* h);
    // 8: switches the unit on or off; 1 switched, 0 not.
    int (*PowerControl)(EBOX_HANDLE* h, int bOn);
    // 9: kind 0, 1 or 2; 1 or 0.
    int (*LedRaidReadyControl)(EBOX_HANDLE* h, int kind);
    // 10: kind 3 or 4 for one disk; 1 or 0.
    int (*LedDiskStatusControl)(EBOX_HANDLE* h, int kind, int diskIndex);
    // 11: kind 3 or 4 for every disk; 1 or 0.
    int (*LedDiskStatusAllControl)(EBOX_HANDLE* h, int kind);
    // 12: kind 1 to 9; 1 or 0.
    int (*FanControl)(EBOX_HANDLE* h, int kind);
    // 13, 14: the "vendorid" and "deviceid" keys (size at least 32); 1 or 0.
    int (*VendorIdGet)(EBOX_HANDLE* h, char* szBuf, int cbBuf);
    int (*DeviceIdGet)(EBOX_HANDLE* h, char* szBuf, int cbBuf);
    // 15: number of working power supplies (flags: 1 first, 2 second), -1.
    int (*RedundantPowerStatGet)(EBOX_HANDLE* h, int* pFlags);
    // 16: the "tenv_device_list" key (size at least 128); 1 or 0.
    int (*DeviceListGet)(EBOX_HANDLE* h, char* szBuf, int cbBuf);
    // 17: *pFlag 1 while the kernel handles an error on the chip; 1 or 0.
    int (*ErrorProcessGet)(EBOX_HANDLE* h, int* pFlag);
    // 18: 1 when "tenv_device_list" is not empty.
    int (*HasDeviceList)(EBOX_HANDLE* h);
    // 19: disk slots of the port multiplier (unit: of every chip), -1.
    int (*MaxDiskGet)(EBOX_HANDLE* h);
    // 20: fans of the unit, -1.
    int (*FanCountGet)(EBOX_HANDLE* h);
    // 21, 22: take and release the host's semaphore; 1 or 0.
    int (*Wait)(EBOX_HANDLE* h);
    int (*Signal)(EBOX_HANDLE* h);
    // 23: mutes the power-supply buzzer; 1 or 0.
    int (*PsuBuzzerMute)(EBOX_HANDLE* h);
    // 24, 25, 26: the power button lock.
    int (*PowerBtnDisableSet)(EBOX_HANDLE* h, int bDisable);
    int (*IsPowerBtnDisabled)(EBOX_HANDLE* h);
    int (*IsSupportPowerBtnDisable)(EBOX_HANDLE* h);
    // 27: position of the mode switch 0 or 1, -2 during error handling, -1.
    int (*SwitchModeGet)(EBOX_HANDLE* h);
};

// One unit (after merging) or one port multiplier (while listing); also a list
// node.
struct EBOX_HOST_INFO {
    char szVendorId[EBOX_ID_MAX];
    char szDeviceId[EBOX_ID_MAX];
    char szHostPath[EBOX_PATH_MAX];  // "/sys/class/scsi_host/hostN/"
    int32_t hostNo;
    int32_t unitNo;  // 1 by default; from "/tmp/eunitseq" when it exists
    int32_t bDeepSleep;
    TLIBSZLIST* pDevList;  // disk paths ("/dev/sdX")
    EBOX_HANDLE handle;    // chip level while listing, unit level after merging
    EBOX_HOST_INFO* pNext;
};
typedef EBOX_HOST_INFO* PEBOX_HOST_INFO;

// ---- Hosts and units ------------------------------------------------------------

// The units in order into *ppList (replacing it); their number, -1 for a NULL
// address or an unreadable host folder.
int TENVEBoxHostInfoEnum(EBOX_HOST_INFO** ppList);
void TENVEBoxHostInfoListFree(EBOX_HOST_INFO* pList);
// A new list of units built from a list of port multipliers; NULL when none.
EBOX_HOST_INFO* TENVEBoxHostInfoMerge(EBOX_HOST_INFO* pList);
// Fills a chip handle for the host folder; 1 for a known chip family, else 0.
int TENVEBoxHandleGet(const char* szHostPath, EBOX_HANDLE* pHandle, int hostNo);
// Fills a unit handle for the head's host folder and allocates an empty chip
// handle behind it; 1 or 0.
int TENVEBoxUnitHandleGet(const char* szHostPath, EBOX_HANDLE* pHandle, int hostNo);
// Position of the disk in its unit's device list (from 0), the unit's name
// ("KPLA-2") into szName; -1 when units are unsupported or none holds it.
int TENVEBoxDiskLocate(const char* szDisk, char* szName, int cbName);
// 1 when units are supported and the host lists disks.
int TENVEBoxHostHasPM(const char* szHostPath);

// ---- Pins -------------------------------------------------------------------------

int TENVEBoxGpioInfoGet(unsigned int bank, EBOX_HANDLE* pHandle, unsigned int* pWord, int bLock);
int TENVEBoxGpioInfoSet(EBOX_HANDLE* pHandle, unsigned int word, int bLock);
int TENVEBoxGpioFileWrite(EBOX_HANDLE* pHandle, unsigned int word);

// ---- Keys of "tenv_pm_info" ------------------------------------------------------

int TENVEBoxHostInfoDeviceEmidGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf);
int TENVEBoxHostInfoDeviceUniqueGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf);
int TENVEBoxHostInfoErrorProcessGet(EBOX_HANDLE* pHandle, int* pFlag);
// The key's value into szBuf (cut and terminated); 1 when read, else 0.
int EBOXIInfoKeyGet(EBOX_HANDLE* pHandle, const char* szKey, char* szBuf, int cbBuf);

// ---- The host semaphore ----------------------------------------------------------

int TENVEBox3xxxSemGet(EBOX_HANDLE* pHandle, int* pSemId);
int TENVEBox3xxxWait(EBOX_HANDLE* pHandle);
int TENVEBox3xxxSignal(EBOX_HANDLE* pHandle);

// ---- Models -------------------------------------------------------------------------

// Disk slots per port multiplier and fans of a full model name; -1 unknown.
int TENVEBoxDiskCountPerPM(const char* szModel);
int TENVEBoxFanCountGet(const char* szModel);
// The 3xxx output word rebuilt from the input banks (the caller holds the
// semaphore); 1 or 0.
int TENVEBox3xxxAllInputInfoGet(EBOX_HANDLE* pHandle, unsigned int* pWord);

// ---- Unit-level operations with names of their own --------------------------

int TENVEBoxUnitRedundantPowerStatGet(EBOX_HANDLE* pHandle, int* pFlags);
// Every chip's device list appended into szBuf (at least 128 bytes); 1 or 0.
int TENVEBoxUnitDiskPathGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf);
int TENVEBoxUnitDiskCountGet(EBOX_HANDLE* pHandle);
int TENVEBoxUnitWait(EBOX_HANDLE* pHandle);
int TENVEBoxUnitSignal(EBOX_HANDLE* pHandle);
int TENVEBoxUnitPsuBuzzerMute(EBOX_HANDLE* pHandle);
int TENVEBoxUnitPowerBtnDisableSet(EBOX_HANDLE* pHandle, int bDisable);
int TENVEBoxUnitIsPowerBtnDisabled(EBOX_HANDLE* pHandle);
int TENVEBoxUnitIsSupportPowerBtnDisable(EBOX_HANDLE* pHandle);
int TENVEBoxUnitSwitchModeGet(EBOX_HANDLE* pHandle);
