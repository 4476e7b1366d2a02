/*
 * Tells whether a device carries the converted-file-system marker in sector 128: 1 on a match, 0
 * on a mismatch or a failed read.
 */
#include <cstring>

#include "storage/disk.h"
#include "storage/fs.h"

namespace {

// Where a converted file system keeps its marker.
constexpr uint64_t kMarkerSector = 128;
constexpr size_t kMarkerOffset = 52;
constexpr char kMarker[] = "TeNvRs2Fs";

}  // namespace

int TENVFSIsRs2Fs(const char* szDevName)
{
    unsigned char sector[512];
    if (TENVReadOneSectorFromDev(szDevName, kMarkerSector, sector) != 0) {
        return 0;
    }
    // The size minus one leaves the terminating NUL out of the compare.
    return memcmp(sector + kMarkerOffset, kMarker, sizeof(kMarker) - 1) == 0 ? 1 : 0;
}
