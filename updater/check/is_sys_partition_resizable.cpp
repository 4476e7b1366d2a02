#include "core/err.h"
#include "storage/partition.h"
#include "updater/check.h"

int UPDTIsSysPartitionResizable(int64_t sectors)
{
    // The old layouts left room between the system partition and the data
    // partition only when the latter starts late enough.
    uint64_t start = 0;
    int id = 0;
    if (RCPartitionConfigs(3, "/dev/hda", &start, &id) < 0) {
        TLIBC_LOG_ERR("RCPartitionConfigs(/dev/hda3) failed");
        return 0;
    }
    if (start <= 1333331) {
        TLIBC_LOG_ERR("System Partition is not resizeable. (%llu)", static_cast<unsigned long long>(start));
        return 0;
    }
    return sectors == 273042 || sectors == 530082 ? 1 : 0;
}
