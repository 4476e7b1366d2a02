#include <cstring>

#include "storage/disk.h"
#include "storage/usb.h"

namespace {

constexpr uint64_t kMarkerSector = 16064;  // the sector before the backup partition
constexpr char kMarker[] = "U6S5B4B3K2P1M0G";

}  // namespace

int USBBKPIMarkerCheck(const char* szDev, unsigned char* pSector)
{
    if (szDev == nullptr || pSector == nullptr || TENVReadOneSectorFromDev(szDev, kMarkerSector, pSector) != 0) {
        return -1;
    }
    // A text: the marker and its NUL.
    return memcmp(pSector, kMarker, sizeof(kMarker)) == 0 ? 0 : -1;
}
