// Making a companion directory, and its parent, as root.
#include <string>

#include "core/err.h"
#include "ea_internal.h"
#include "storage/err.h"

int EAMkdir(int bMkParent, const char* szEADirPath)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szEADirPath, -1);
    // clang-format on
    // Companion directories belong to root whoever asks for the metadata.
    qvx::EuidRoot euid;
    if (!euid.Enter()) {
        TLIBC_LOG_ERR("Fail to seteuid(0). %m");
        TLIBC_ERR_SET(TENV_ERR_MKDIR);
        return -1;
    }
    int ret = 0;
    if (bMkParent) {
        std::string parent(szEADirPath);
        size_t slash = parent.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            parent.resize(slash);
            ret = EAMkdirOne(parent.c_str());
        }
    }
    if (ret == 0) {
        ret = EAMkdirOne(szEADirPath);
    }
    const bool restored = euid.Restore();
    if (!restored) {
        TLIBC_LOG_ERR("Fail to seteuid() back. %m");
    }
    if (!restored && ret == 0) {
        TLIBC_ERR_SET(TENV_ERR_MKDIR);
        return -1;
    }
    return ret;
}
