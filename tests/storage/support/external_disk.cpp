/*
 * Builds external disks as image files attached to loop devices, then registers them in the tables
 * the appliance keeps. Make writes a DOS table of primary partitions into a fresh image, formats
 * the ext4 partitions at their byte offsets, then attaches the whole image and each partition as
 * its own loop device. MakeWhole formats the whole image with no table. devs_ always holds the
 * whole disk first, and PutBytes writes through it. The Announce methods append a disk's entries
 * to the tab and GUID map files and, for USB, to the double's device listing.
 */
#include "external_disk.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "appliance.h"
#include "md.h"

namespace qvxtest {

namespace {

constexpr char kUsbDevicesState[] = "/var/lib/qvx-kdouble/usb_devices";

// Writes v little-endian over four bytes that must already exist; 2048 becomes 00 08 00 00.
void PutLE32(std::string* s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        (*s)[at + i] = static_cast<char>(v >> (8 * i));
    }
}

// The first sector: a DOS table of the primary partitions.
std::string BootSector(const std::vector<ExtPart>& parts)
{
    std::string mbr(512, '\0');
    for (const ExtPart& p : parts) {
        // Only the four primary slots exist in this table; any other number gets no entry, though
        // Make still attaches a loop device for it.
        if (p.num < 1 || p.num > 4) {
            continue;
        }
        // Partition 1's entry is at 446 and partition 4's at 494; the type is at +4, the start
        // sector at +8 and the count at +12, and the CHS fields stay zero.
        const size_t e = 446 + 16 * static_cast<size_t>(p.num - 1);
        mbr[e + 4] = static_cast<char>(p.type);
        PutLE32(&mbr, e + 8, p.start);
        PutLE32(&mbr, e + 12, p.sectors);
    }
    mbr[510] = '\x55';
    mbr[511] = '\xAA';
    return mbr;
}

bool Mkfs(const std::string& image, uint64_t offset, uint32_t sectors)
{
    // mke2fs takes its size in KiB, so 512-byte sectors are halved: 2048 sectors become "1024k",
    // placed at the byte offset given.
    RunResult r = ApplianceTest::Run({"mke2fs", "-q", "-F", "-t", "ext4", "-O", "^has_journal", "-E",
                                      "offset=" + std::to_string(offset), image, std::to_string(sectors / 2) + "k"});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "mke2fs " << image << " failed:\n" << r.out << r.err;
        return false;
    }
    return true;
}

}  // namespace

bool ExternalDisk::Make(const std::string& name, uint32_t sectors, const std::vector<ExtPart>& parts)
{
    image_ = "/tmp/.ext-" + name + ".img";
    if (!MakeImage(image_, uint64_t(sectors) * 512)) {
        return false;
    }
    FILE* f = fopen(image_.c_str(), "r+");
    const std::string mbr = BootSector(parts);
    // The table is written before any partition is formatted, and each mke2fs works only inside
    // its partition's byte range.
    const bool wrote = f != nullptr && fwrite(mbr.data(), 1, mbr.size(), f) == mbr.size();
    if (f != nullptr) {
        fclose(f);
    }
    if (!wrote) {
        ADD_FAILURE() << "cannot write the table of " << image_;
        return false;
    }
    for (const ExtPart& p : parts) {
        if (p.ext4 && !Mkfs(image_, uint64_t(p.start) * 512, p.sectors)) {
            return false;
        }
    }
    // The whole disk is attached before its partitions, so devs_.front() is the whole-disk device.
    devs_.push_back(std::make_unique<LoopDevice>());
    if (!devs_.back()->Attach(image_, "/dev/" + name)) {
        return false;
    }
    for (const ExtPart& p : parts) {
        devs_.push_back(std::make_unique<LoopDevice>());
        LoopDevice& d = *devs_.back();
        // Each partition device is /dev/<name><num>, limited to its byte range, and it is mounted
        // only when a mount point is set; a failure leaves the devices already attached in devs_.
        if (!d.Attach(image_, "/dev/" + name + std::to_string(p.num), uint64_t(p.start) * 512,
                      uint64_t(p.sectors) * 512) ||
            (!p.mountPoint.empty() && !d.Mount(p.mountPoint, "ext4"))) {
            return false;
        }
    }
    return true;
}

bool ExternalDisk::MakeWhole(const std::string& name, uint32_t sectors, const std::string& mountPoint)
{
    image_ = "/tmp/.ext-" + name + ".img";
    devs_.push_back(std::make_unique<LoopDevice>());
    // Stops at the first failure; the loop device is pushed before its Attach, so a failed Attach
    // still leaves it in devs_.
    return MakeImage(image_, uint64_t(sectors) * 512) && Mkfs(image_, 0, sectors) &&
           devs_.back()->Attach(image_, "/dev/" + name) && devs_.back()->Mount(mountPoint, "ext4");
}

bool ExternalDisk::PutBytes(uint64_t offset, const std::string& bytes)
{
    // Writes through the whole-disk device, so offset counts from the start of the disk; with no
    // devices the write fails.
    FILE* f = devs_.empty() ? nullptr : fopen(devs_.front()->Path().c_str(), "r+");
    const bool ok = f != nullptr && fseek(f, static_cast<long>(offset), SEEK_SET) == 0 &&
                    fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose flushes buffered data, so a failure here means the bytes may not have reached the
    // disk even when fwrite succeeded.
    if (f != nullptr && fclose(f) != 0) {
        ADD_FAILURE() << "cannot write " << devs_.front()->Path();
        return false;
    }
    if (!ok) {
        ADD_FAILURE() << "cannot write at " << offset << " of the disk";
    }
    return ok;
}

void ExternalDisk::AppendLine(const std::string& file, const std::string& line)
{
    ApplianceTest::WriteFile(file, ApplianceTest::ReadFile(file) + line + "\n");
}

// One device in the /proc/bus/usb/devices text layout, as a usb-storage interface; the blank line
// at the end separates it from the next block.
std::string ExternalDisk::UsbDeviceBlock(int bus, int dev, const std::string& vendor, const std::string& product,
                                         const std::string& manufacturer, const std::string& productName,
                                         const std::string& serial)
{
    char t[128];
    snprintf(t, sizeof(t), "T:  Bus=%02d Lev=01 Prnt=01 Port=02 Cnt=01 Dev#=%3d Spd=480  MxCh= 0\n", bus, dev);
    return std::string(t) + "D:  Ver= 2.00 Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n" + "P:  Vendor=" + vendor +
           " ProdID=" + product + " Rev= 1.00\n" + "S:  Manufacturer=" + manufacturer + "\n" +
           "S:  Product=" + productName + "\n" + "S:  SerialNumber=" + serial + "\n" +
           "C:* #Ifs= 1 Cfg#= 1 Atr=80 MxPwr=200mA\n" +
           "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n" +
           "E:  Ad=81(I) Atr=02(Bulk) MxPS= 512 Ivl=0ms\n\n";
}

void ExternalDisk::SetUsbDevices(const std::string& text) { ApplianceTest::WriteFile(kUsbDevicesState, text); }

void ExternalDisk::AnnounceUsb(const std::string& name, int bus, int dev, const std::string& guid, int number)
{
    char path[64];
    // Bus 1, device 5 gives /proc/bus/usb/001/005.
    snprintf(path, sizeof(path), "/proc/bus/usb/%03d/%03d", bus, dev);
    AppendLine("/tmp/usbtab", name + "=" + path);
    // Only bus and device are passed, so the other fields of the block take their default values.
    ApplianceTest::WriteFile(kUsbDevicesState, ApplianceTest::ReadFile(kUsbDevicesState) + UsbDeviceBlock(bus, dev));
    AppendLine("/tmp/usbguidtab", name + "=" + guid);
    AppendLine("/usr/tenv/etc/usbno_guid.map", std::to_string(number) + "=" + guid);
}

void ExternalDisk::AnnounceSata(const std::string& name, const std::string& guid, int number)
{
    // eSATA disks are found in /sys/block (its size is read by nobody here).
    MdSim::Disk(name, 2048);
    // Every eSATA disk gets the same host4 sysfs path.
    AppendLine("/tmp/satatab", name + "=/sys/devices/platform/sata/host4/4/0");
    AppendLine("/tmp/esataguidtab", name + "=" + guid);
    AppendLine("/usr/tenv/etc/esatano_guid.map", std::to_string(number) + "=" + guid);
}

}  // namespace qvxtest
