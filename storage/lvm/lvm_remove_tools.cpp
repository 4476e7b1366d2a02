#include <string>

#include "core/err.h"
#include "dev_ident.h"
#include "lvm_internal.h"
#include "qvx/run.h"
#include "storage/lvm.h"
#include "tool_run.h"

int TENVLVMLVRemove(const char* szVGPath, const char* szLVName)
{
    // An empty, "." or ".." name would make the path the group's own (or its
    // parent's, or another group's), and lvremove removes every volume of a
    // group it is given.
    if (szVGPath == nullptr || szLVName == nullptr || !storage_ident::IsCanonicalPath(szVGPath) ||
        !storage_ident::IsPlainName(szLVName)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // lvremove takes the group by its name, which a foreign disk's group may
    // carry too, with a volume of the same name.
    if (storage_lvm::NameIsAmbiguous(szVGPath)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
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
    // The system and swap arrays and the members of any running array are
    // never wiped, however a list names them: a label a member shows is its
    // array's. A device that reads as an option ("--config=...") is none.
    if (!storage_tool::IsPathOperand(szDev) || storage_ident::IsSystemDevice(szDev) ||
        storage_ident::IsRunningArrayMember(szDev)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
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
