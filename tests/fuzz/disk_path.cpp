// Disk, partition and volume paths as callers take them from outside (a
// request, a setting, a device name): parsed, split and joined again.
#include <string>

#include "fuzz_input.h"
#include "storage/disk.h"
#include "storage/volume_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    const int cb = in.Byte() % 40 + 1;
    const int partNum = static_cast<int8_t>(in.Byte());
    const std::string path = in.Text(300);

    DISK_PATH_INFO disk;
    TENVDiskPathParse(path.c_str(), &disk);
    TENVExternalDiskPortCheck(path.c_str());

    qvxfuzz::Room diskName(static_cast<size_t>(cb));
    if (TENVDiskPartitionNumGet(path.c_str(), diskName.data(), diskName.size()) >= 0) {
        qvxfuzz::RequireTerminated(diskName, "a disk name without its NUL");
    }
    qvxfuzz::Room diskPath(static_cast<size_t>(cb));
    if (TENVDiskPartitionNumRemove(path.c_str(), diskPath.data(), diskPath.size()) == 0) {
        qvxfuzz::RequireTerminated(diskPath, "a disk path without its NUL");
    }
    qvxfuzz::Room part(static_cast<size_t>(cb));
    if (TENVDiskDevicePartitionNameGet(path.c_str(), partNum, part.data(), part.size()) == 0) {
        qvxfuzz::RequireTerminated(part, "a partition name without its NUL");
    }

    VOL_PATH_INFO vol;
    memset(&vol, 0x7f, sizeof(vol));
    if (TENVVolumePathParse(path.c_str(), &vol) == 0) {
        qvxfuzz::RequireField(vol.szVolPath, "a volume root without its NUL");
        // The root is the path's own text, but for the plain share folder
        // of an external volume, which the root names whatever follows.
        std::string_view root(vol.szVolPath);
        if (vol.volType == VOL_TYPE_USB || vol.volType == VOL_TYPE_SATA) {
            root = root.substr(0, root.rfind('/'));
        }
        if (path.compare(0, root.size(), root) != 0) {
            qvxfuzz::Fail("a volume root that does not start the path");
        }
    }
    VOL_NUM_INFO num;
    TENVVolumePathTypeGet(path.c_str(), &num);
    return 0;
}
