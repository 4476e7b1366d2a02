/*
 * Classifies a disk device by the port it is attached to. The path loses its partition number and
 * any "/dev" prefix. Boot and isd names are recognised by their prefix. An sd name becomes a bit
 * from its third letter, and that bit is tested against the port bitmaps: eSATA first, then
 * internal, USB and cache. An eSATA disk named in the port-multiplier list is reported as an
 * expansion unit instead.
 */
#include <cstring>
#include <string_view>

#include "core/err.h"
#include "disk/port_bitmaps.h"
#include "storage/disk.h"
#include "storage_log.h"

namespace {

// Whether the name is one of the blank-separated words of the unit list:
// "sde" is not a disk of a unit that lists only "sdea".
bool Listed(std::string_view list, std::string_view name)
{
    // A match counts only with the list start or a blank on its left and the list end or a blank
    // on its right. Otherwise the search resumes one character on. In "sdea sde " the hit at 0
    // fails on 'a' and the hit at 5 succeeds.
    size_t at = 0;
    while ((at = list.find(name, at)) != std::string_view::npos) {
        size_t after = at + name.size();
        if ((at == 0 || list[at - 1] == ' ') && (after == list.size() || list[after] == ' ')) {
            return true;
        }
        ++at;
    }
    return false;
}

}  // namespace

DISK_PORT_TYPE TENVExternalDiskPortCheck(const char* szPath)
{
    if (szPath == nullptr) {
        TLIBC_LOG_ERR("device path should not be NULL");
        return DISK_PORT_NONE;
    }
    char disk[32];
    // Any nonzero return from the partition removal gives DISK_PORT_NONE.
    if (TENVDiskPartitionNumRemove(szPath, disk, sizeof(disk)) != 0) {
        return DISK_PORT_NONE;
    }
    const char* name = disk;
    // Skips "/dev" and one slash after it, so "/dev/sdb" and "sdb" both become "sdb".
    if (const char* dev = strstr(disk, "/dev")) {
        name = dev[4] == '/' ? dev + 5 : dev + 4;
    }
    if (strncmp(name, "tenvboot", 8) == 0) {
        return DISK_PORT_BOOT;
    }
    qvx::storage::PortBitmaps bitmaps;
    // The bitmaps load before the isd test, so an unreadable usbportcfg makes isd names report
    // DISK_PORT_NONE as well.
    if (!qvx::storage::LoadPortBitmaps(&bitmaps)) {
        return DISK_PORT_NONE;
    }
    if (strncmp(name, "isd", 3) == 0) {
        return DISK_PORT_ISD;
    }
    if (strncmp(name, "sd", 2) != 0) {
        TENV_LOG_DEBUG("expected sdx or /dev/sdx, not %s, not match any port type", name);
        return DISK_PORT_NONE;
    }
    // Only the third letter counts: sda is bit 0, sdb bit 1.
    int bit = name[2] - 'a';
    // sdc gives bit 2 and mask 0x4. A bare "sd", or a third character outside the 32 bits, gives
    // mask 0, which matches no bitmap and ends in DISK_PORT_OTHER.
    uint64_t mask = bit >= 0 && bit < 32 ? uint64_t{1} << bit : 0;
    // A bit set in several bitmaps takes the first match in the order eSATA, internal, USB, cache.
    if (bitmaps.esata & mask) {
        char units[1024];
        // The unit list is built without the open check. If it cannot be built or does not name
        // this disk, the disk is plain eSATA.
        if (TENVExternalDiskPortEnumEUnit(0, units, sizeof(units)) == 0 && Listed(units, name)) {
            return DISK_PORT_EUNIT;
        }
        return DISK_PORT_ESATA;
    }
    if (bitmaps.internal & mask) {
        return DISK_PORT_INTERNAL;
    }
    if (bitmaps.usb & mask) {
        return DISK_PORT_USB;
    }
    if (bitmaps.cache & mask) {
        return DISK_PORT_CACHE;
    }
    return DISK_PORT_OTHER;
}
