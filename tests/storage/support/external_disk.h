// External disks of the simulated appliance as the hot-plug handling leaves
// them: a disk image with a DOS partition table behind /dev/<name> (a real
// loop device, so sizes and sector reads are real), its partitions as
// windows /dev/<name><n> carrying ext4 and mounted where asked, and the
// table lines that announce it ("/tmp/usbtab", the kernel's USB device list,
// the GUID tables and number maps).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loopdev.h"

namespace qvxtest {

// One partition: numbers 1 to 4 get a table entry; higher numbers are
// windows of the image only (nothing reads a logical partition's chain).
struct ExtPart {
    int num = 0;
    uint32_t start = 0;  // sector
    uint32_t sectors = 0;
    unsigned char type = 0x83;
    std::string mountPoint = "";  // not mounted when empty
    bool ext4 = true;             // an ext4 file system made on it
};

class ExternalDisk {
public:
    // The disk (sectors of 512 bytes) with its table and partitions.
    bool Make(const std::string& name, uint32_t sectors, const std::vector<ExtPart>& parts);
    // The disk without a table, ext4 over all of it, mounted at mountPoint.
    bool MakeWhole(const std::string& name, uint32_t sectors, const std::string& mountPoint);
    const std::string& Image() const { return image_; }
    // Writes bytes at a byte offset of the disk, through its device.
    bool PutBytes(uint64_t offset, const std::string& bytes);

    // "/tmp/usbtab" (name=/proc/bus/usb/BBB/DDD), a block of the kernel's
    // USB device list, "/tmp/usbguidtab" and the number map.
    static void AnnounceUsb(const std::string& name, int bus, int dev, const std::string& guid, int number);
    // "/tmp/satatab", "/tmp/esataguidtab", the number map and the disk in
    // the sysfs model.
    static void AnnounceSata(const std::string& name, const std::string& guid, int number);
    // A block of the kernel's USB device list ("/proc/bus/usb/devices").
    static std::string UsbDeviceBlock(int bus, int dev, const std::string& vendor = "0781",
                                      const std::string& product = "5567", const std::string& manufacturer = "SanDisk",
                                      const std::string& productName = "Cruzer Blade",
                                      const std::string& serial = "4C530001");
    // Replaces the whole device list.
    static void SetUsbDevices(const std::string& text);
    static void AppendLine(const std::string& file, const std::string& line);

private:
    std::string image_;
    std::vector<std::unique_ptr<LoopDevice>> devs_;
};

}  // namespace qvxtest
