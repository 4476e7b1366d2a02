#include <cstring>
#include <string_view>

#include "core/err.h"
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
    std::string_view path(szPath);
    if (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    int found = 0;
    for (int i = 0; i < list.get()->nItem && !found; ++i) {
        std::string_view mp(TLIBCSzListGet(list.get(), i));
        found = mp.substr(0, path.size()) == path && (mp.size() == path.size() || mp[path.size()] == '/');
    }
    return found;
}
