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
    // By whole components, however many slashes the path spells them with:
    // a mount missed here would be walked into by whoever asked. An empty
    // path lies above every mount point.
    int found = 0;
    for (int i = 0; i < list.get()->nItem && !found; ++i) {
        const char* mp = TLIBCSzListGet(list.get(), i);
        found = szPath[0] == '\0' || qvx::Covers(szPath, mp) ? 1 : 0;
    }
    return found;
}
