#include "core/err.h"
#include "core/proc.h"
#include "services/firewall.h"

int TENVFirewallRulesReload(const char* szDir, const int* pbFull)
{
    // The folder is the script's operand: a text with a leading '-' would
    // read as an option.
    TLIBC_CHECK_ARG(szDir != nullptr && szDir[0] != '\0' && szDir[0] != '-' && pbFull != nullptr, -1);
    const char* full = *pbFull != 0 ? "1" : "0";
    int ret = TLIBCProcExec(TENV_FW_RC_SCRIPT, "force-reload", full, szDir, nullptr);
    if (ret != 0) {
        TLIBC_LOG_ERR("Failed to do command '" TENV_FW_RC_SCRIPT " force-reload %s'. ret=%d", full, ret);
        return -1;
    }
    return 0;
}

int TENVFirewallReload(void)
{
    const int full = 0;
    return TENVFirewallRulesReload(TENV_FW_RULE_DIR, &full);
}
