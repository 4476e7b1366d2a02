/*
 * Joins the appliance to a domain by RPC. It first settles the domain's NetBIOS name in the
 * request's szWorkgroup, then asks the net tool for the domain's controller and stores the answer
 * in TENV_WIN_PDC_IP_FILE. It then runs WINICheckAndJoinDomain and rewrites [global] of the share
 * configuration through ErrWINISmbConfModify1. Only a missing argument, an underivable name, or a
 * failure of those last two calls returns -1; the name and controller lookups are best effort.
 */
#include <syslog.h>

#include <cstring>

#include "shares/win.h"
#include "wins_internal.h"

int WININt4Join(TENV_WIN_JOIN* pJoin)
{
    syslog(LOG_INFO, "%s:%d Use rpc join", __FILE_NAME__, __LINE__);
    if (pJoin == nullptr || pJoin->szDomain == nullptr || pJoin->szUser == nullptr || pJoin->szPassword == nullptr) {
        syslog(LOG_ERR, "%s:%d rpc join:invalid parameter", __FILE_NAME__, __LINE__);
        return -1;
    }
    char* name = pJoin->szWorkgroup;
    // One byte of the array stays for the end, so WINIWorkgroup writes at most cbName bytes, its
    // terminator included.
    const int cbName = sizeof(pJoin->szWorkgroup) - 1;
    if (name[0] != '\0') {
        syslog(LOG_INFO, "%s:%d rpc join: use NetBios name=%s", __FILE_NAME__, __LINE__, name);
    } else if (pJoin->szDCName[0] != '\0' && WINIWorkgroup(name, cbName, pJoin->szDCName) == 0) {
        syslog(LOG_INFO, "%s:%d rpc join: get domain netbios name=%s", __FILE_NAME__, __LINE__, name);
    }
    // The name is derived only when none was found and no single controller is named (none, or one
    // holding '*'). A named controller that did not answer leaves the name empty. A domain without
    // a dot is the NetBIOS name itself: "CORP" stays "CORP", while "corp.example" must be asked of
    // the controller's address or the realm.
    if (name[0] == '\0' && (pJoin->szDCName[0] == '\0' || strchr(pJoin->szDCName, '*') != nullptr)) {
        if (strchr(pJoin->szDomain, '.') == nullptr) {
            snprintf(name, sizeof(pJoin->szWorkgroup), "%s", pJoin->szDomain);
            syslog(LOG_INFO, "%s:%d rpc join: use NetBios name=%s", __FILE_NAME__, __LINE__, name);
        } else if (pJoin->szDCAddr[0] != '\0') {
            // These results are not checked: an empty name goes on to the controller lookup and
            // the join.
            WINIWorkgroup(name, cbName, pJoin->szDCAddr);
        } else if (pJoin->szRealm[0] != '\0') {
            WINIWorkgroup(name, cbName, pJoin->szRealm);
        } else {
            syslog(LOG_ERR, "%s:%d rpc join: query netbios name failed", __FILE_NAME__, __LINE__);
            return -1;
        }
    }
    using qvx::shares::RunTool;
    // net would read a leading '-' as an option, so the lookup is skipped, but the join still goes
    // on.
    if (!qvx::shares::ToolOperandOk(name)) {
        syslog(LOG_ERR, "%s:%d rpc join: the NetBIOS name begins with '-': no controller lookup", __FILE_NAME__,
               __LINE__);
    } else if (!RunTool({qvx::shares::kNetTool, "lookup", "dc", name}, TENV_WIN_PDC_IP_FILE).Ok()) {
        // The pdc lookup writes over the same file, and its own result is not checked.
        RunTool({qvx::shares::kNetTool, "lookup", "pdc", name}, TENV_WIN_PDC_IP_FILE);
    }
    if (WINICheckAndJoinDomain(pJoin, 0, 0) != 0) {
        syslog(LOG_ERR, "%s(%d) rpc join failed\n", "WININt4Join", __LINE__);
        return -1;
    }
    // With bADS and bSign 0, a join writes security=domain and realm=*, and removes the signing
    // key.
    if (ErrWINISmbConfModify1(pJoin, 0, 0) != 0) {
        syslog(LOG_ERR, "%s(%d) modify configuration failed\n", "WININt4Join", __LINE__);
        TENVWinStateSet("WININt4Join", "Error System.");
        return -1;
    }
    return 0;
}
