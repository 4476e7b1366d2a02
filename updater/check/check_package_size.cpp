#include <cstdint>
#include <cstdio>

#include "core/err.h"
#include "qvx/raii.h"
#include "core/szlist.h"
#include "storage/fs.h"
#include "storage/volume_path.h"
#include "updater/check.h"
#include "updater/report.h"

namespace {

int Finish(int err)
{
    TLIBC_LOG_ERR("%s, err=%d", "CheckPackageSize", err);
    return err;
}

}  // namespace

int CheckPackageSize(int64_t packageKB)
{
    // The packages are unpacked beside their archive: twice their size.
    int64_t needed = 0;
    if (__builtin_mul_overflow(packageKB, 2, &needed)) {
        needed = packageKB < 0 ? INT64_MIN : INT64_MAX;
    }

    qvx::SzList list(1024);
    FS_PATH_FILTER filter{"/volume", FS_ACCESS_RW};
    if (!list || TENVFSPathEnum(&filter, list.addr()) != 0) {
        TLIBC_LOG_ERR("Failed to enumerate file system path, errno=%d \n", TLIBCErrGet());
        return Finish(-1);
    }

    int count = list.get()->nItem;
    int external = 0;
    bool roomy = false;
    for (int i = 0; i < count; ++i) {
        const char* path = TLIBCSzListGet(list.get(), i);
        VOL_NUM_INFO info{};
        if (TENVVolumePathTypeGet(path, &info) != 1 || info.volType != VOL_TYPE_INTERNAL) {
            ++external;
            continue;
        }
        uint64_t freeKB = TENVFSGetFSAvailSize(path) / 1024;
        if (static_cast<int64_t>(freeKB) > needed) {
            roomy = true;
            break;
        }
    }
    // USB and eSATA disks are no place for the packages, but an appliance with
    // no internal volume at all is not refused for that.
    if (count == 0 || external == count) {
        return Finish(0);
    }
    TLIBC_LOG_ERR("[%s] Find [%d] internal volume, external volume count= [%d]", "CheckPackageSize", count, external);
    if (roomy) {
        return Finish(0);
    }
    char szMsg[256];
    snprintf(szMsg, sizeof(szMsg), UPDT_MSG_INSUFFICIENT_CAPACITY_FORMAT, static_cast<double>(needed / 1024 + 1));
    UPDTWriteExtraMsg(szMsg);
    return Finish(-1);
}
