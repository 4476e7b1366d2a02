/*
 * Runs the net tool's "lookup ldap" for a name, writing its output to the KDC address file. It
 * returns 1 on success and 0 otherwise.
 */
#include <syslog.h>

#include "shares/win.h"
#include "wins_internal.h"

int TENVWinISearchLDAP(const char* szName)
{
    // The operand check comes first, so a rejected name never reaches the tool.
    if (szName == nullptr || !qvx::shares::ToolOperandOk(szName) ||
        !qvx::shares::RunTool({qvx::shares::kNetTool, "lookup", "ldap", szName}, TENV_WIN_KDC_IP_FILE).Ok()) {
        syslog(LOG_ERR, "%s:%d lookup ldap fail,name=%s", __FILE_NAME__, __LINE__, szName ? szName : "");
        return 0;
    }
    syslog(LOG_ERR, "%s(%d) net lookup ldap success.", "TENVWinISearchLDAP", __LINE__);
    return 1;
}
