#include <string>

#include "core/err.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "storage/err.h"
#include "storage/fs.h"

int TENVFSHasMountPoint(const char* szPath)
{
    if (szPath == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::SzList list(1024);
    if (!list) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    if (TENVFSPathEnum(nullptr, list.addr()) != 0) {
        return TLIBC_ERR_SET(TENV_ERR_MOUNT_LIST), -1;
    }
    // The table names each mount point by its real path: the path is
    // resolved likewise (its "..", its links), then compared by whole
    // components. A mount missed here would be walked into by whoever asked;
    // a path that cannot be resolved gives no answer. An empty path lies
    // above every mount point.
    std::string real;
    if (szPath[0] != '\0' && !qvx::RealPath(szPath, &real)) {
        TLIBC_LOG_ERR("Failed to resolve %s", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    int found = 0;
    for (int i = 0; i < list.get()->nItem && !found; ++i) {
        const char* mp = TLIBCSzListGet(list.get(), i);
        found = szPath[0] == '\0' || qvx::Covers(real, mp) ? 1 : 0;
    }
    return found;
}
