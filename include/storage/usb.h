// USB and eSATA devices as the hot-plug handling announces them: the device
// tables under /tmp ("/tmp/usbtab", "/tmp/satatab": device name = a path
// ending in bus and device number), the GUID tables that number external
// disks, the card reader, a USB disk's size and the USB backup disk.
#pragma once

#include <cstdint>

#include "storage/fs.h"

#define TENV_USB_TAB "/tmp/usbtab"
#define TENV_SATA_TAB "/tmp/satatab"
#define TENV_USB_GUID_TAB "/tmp/usbguidtab"
#define TENV_SATA_GUID_TAB "/tmp/esataguidtab"
#define TENV_USB_NO_GUID_MAP "/usr/tenv/etc/usbno_guid.map"
#define TENV_SATA_NO_GUID_MAP "/usr/tenv/etc/esatano_guid.map"
#define TENV_CARD_READER_FILE "/tmp/cardreader"
#define TENV_USB_MAP "/usr/tenv/etc.defaults/usb.map"
#define TENV_USB_DEVICES "/proc/bus/usb/devices"

// Device kinds: bits of TENVUSBDevEnum's mask and USB_DEV_INFO's kind.
enum : int32_t {
    USB_DEV_OTHER = 1,
    USB_DEV_DISK = 2,     // "sd" or "usb"
    USB_DEV_PRINTER = 4,  // "lp"
    USB_DEV_IP = 8,       // "ip"
    USB_DEV_SATA = 16,    // "sd" names of "/tmp/satatab"
};

#define USB_DEV_TEXT_MAX 128

// The USB details of one device.
struct USB_DEV_INFO {
    int32_t kind;  // USB_DEV_*
    int32_t busNum;
    int32_t level;
    int32_t devNum;
    int32_t speed;
    int32_t devClass;
    int32_t subClass;
    int32_t port;
    int32_t vendorId;
    int32_t productId;
    int32_t ifCount;
    char szDriver[USB_DEV_TEXT_MAX];
    char szManufacturer[USB_DEV_TEXT_MAX];
    char szProduct[USB_DEV_TEXT_MAX];
    char szSerial[USB_DEV_TEXT_MAX];
    char szId[USB_DEV_TEXT_MAX];  // "vendor:product:serial", set only when all three are known
};

// The devices of the kinds in the mask: a table of name pointers at the
// buffer's front, the names packed from its end. With no buffer (size 0)
// only *pcbNeed is computed. The count, or -1 (0x0D00, 0x0100, 0x0A00).
int TENVUSBDevEnum(int kindMask, char* pBuf, int cbBuf, int* pcbNeed);
// 1 when "/tmp/satatab" names a device, else 0.
int TENVSATADevEnum(void);
// 0 with the USB details of a device, -1 (also for an empty card reader).
int TENVUSBDevGetInfo(const char* szDev, USB_DEV_INFO* pInfo);
// Bus and device number of a device from "/tmp/usbtab"; 0 or -1.
int TENVUSBIGetNumByName(const char* szDev, int* pBusNum, int* pDevNum);
// Vendor and product names of "/usr/tenv/etc.defaults/usb.map" into the
// buffers (each only when found); 0 when the vendor is known, -1 otherwise.
int TENVUSBDevLookup(long vendorId, char* szVendor, int cbVendor, long productId, char* szProduct, int cbProduct);
// 1 when the disk is the card reader of "/tmp/cardreader", else 0.
int USBICardReaderIs(const char* szDev);
// The number of an external disk (DISK_PORT_USB or DISK_PORT_ESATA) by its
// GUID; 0, or -1 with *pNum -1.
int TENVDiskDevGetPostfixNumber(const char* szDev, int* pNum, int portType);
int TENVDiskGuidGetPostfixNumber(const char* szGuid, int* pNum, int portType);
// Size of a disk in MiB; 0 or -1 (0x0D00, 0x6C00).
int TENVDiskUSBGetInfo(const char* szDev, uint64_t* pMiB);
// 0 when the disk is a USB backup disk (with the file system of its first
// partition in *pFSType), else -1. pSector: a 512-byte scratch buffer.
int TENVUSBBkpIsDevBkpDisk(const char* szDev, unsigned char* pSector, int* pFSType);
// 0 when the backup marker stands at sector 16064, else -1.
int USBBKPIMarkerCheck(const char* szDev, unsigned char* pSector);
