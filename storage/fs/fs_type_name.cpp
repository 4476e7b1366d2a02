// The file-system name table: names to FS_TYPE numbers and mask bits.
#include <cstring>

#include "core/err.h"
#include "fs/fs_type_table.h"
#include "storage/fs.h"

namespace {

int IndexOf(const char* szName)
{
    if (szName == nullptr) {
        return -1;
    }
    for (int i = 0; i < qvx::storage::kFSTypeCount; ++i) {
        if (strcmp(szName, qvx::storage::kFSTypeNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

}  // namespace

int TENVFSTypeNameToBit(const char* szName)
{
    int i = IndexOf(szName);
    return i < 0 ? 0 : 1 << i;
}

int TENVFSTypeMaskTest(int fsType, int mask)
{
    // Types beyond hfsplus have no say in a mask, whatever it holds.
    if (fsType < FS_TYPE_REISERFS || fsType > FS_TYPE_HFSPLUS) {
        return -1;
    }
    return (mask >> fsType) & 1;
}

int TENVFSGetFSIdByName(const char* szName)
{
    int i = IndexOf(szName);
    if (i < 0) {
        TLIBC_LOG_ERR("%s is not valid file system name.", szName != nullptr ? szName : "(null)");
        return FS_TYPE_UNKNOWN;
    }
    return i;
}
