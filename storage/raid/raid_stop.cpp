/*
 * Stops an md array by running mdadm -S on its path. Only path operands pass, system arrays are
 * refused before the tool runs, and a tool failure returns -1.
 */
#include "core/err.h"
#include "dev_ident.h"
#include "storage/raid.h"
#include "tool_run.h"

int TENVRAIDStop(const char* szPath)
{
    TLIBC_CHECK_ARG(storage_tool::IsPathOperand(szPath), -1);
    // The appliance runs on the system and the swap arrays.
    if (storage_ident::IsSystemArray(szPath)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (!storage_tool::ToolRun({"/sbin/mdadm", "-S", szPath})) {
        TLIBC_LOG_ERR("Failed to mdadm stop '%s'", szPath);
        return -1;
    }
    return 0;
}
