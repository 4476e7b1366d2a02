#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "lvm_internal.h"
#include "storage/lvm.h"

int TENVLVMPathParse(const char* szPath, LVM_PATH_INFO* pInfo)
{
    if (szPath == nullptr || pInfo == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // "/dev/vgN" alone, or with one volume name after it; the group part is
    // read strictly, since callers remove what a group path names.
    const char* slash = nullptr;
    if (strncmp(szPath, "/dev/vg", 7) == 0) {
        slash = strchr(szPath + 7, '/');
    }
    std::string group = slash != nullptr ? std::string(szPath, slash) : std::string(szPath);
    int num = storage_lvm::GroupPathNumber(group.c_str());
    const char* lv = slash != nullptr ? slash + 1 : "";
    if (num < 0 || (slash != nullptr && *lv == '\0') || strlen(lv) >= sizeof(pInfo->szLVName)) {
        TLIBC_LOG_ERR("Unsupported vg path: %s", szPath);
        return -1;
    }
    memset(pInfo, 0, sizeof(*pInfo));
    pInfo->vgNum = num;
    snprintf(pInfo->szVGPath, sizeof(pInfo->szVGPath), "/dev/vg%d", num);
    snprintf(pInfo->szVGName, sizeof(pInfo->szVGName), "vg%d", num);
    snprintf(pInfo->szLVName, sizeof(pInfo->szLVName), "%s", lv);
    return 0;
}
