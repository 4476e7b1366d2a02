#include <string>

#include "core/err.h"
#include "lvm_internal.h"
#include "qvx/run.h"
#include "storage/lvm.h"

int TENVLVMLVRemove(const char* szVGPath, const char* szLVName)
{
    if (szVGPath == nullptr || szLVName == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    int status = storage_lvm::System("/sbin/lvremove -f " + qvx::ShellWord(szVGPath) + "/" + qvx::ShellWord(szLVName) +
                                     " > /dev/null 2>&1");
    if (status != 0) {
        TLIBC_LOG_ERR("Failed to lvremove %s/%s", szVGPath, szLVName);
    }
    return status;
}

int TENVLVMPVRemove(const char* szDev)
{
    if (szDev == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    int status = storage_lvm::System("/sbin/pvremove -ff -y " + qvx::ShellWord(szDev) + " > /dev/null 2>&1");
    if (status != 0) {
        TLIBC_LOG_ERR("Failed to pvremove '%s'", szDev);
    }
    return status;
}

int TENVLVMPVScan()
{
    const char* cmd = "/sbin/lvm pvscan > /dev/null 2>&1";
    int status = storage_lvm::System(cmd);
    if (status != 0) {
        TLIBC_LOG_ERR("Failed to '%s', errno=[%d]", cmd, status);
    }
    return status;
}
