/*
 * Reloads the firewall and the router tool's rules according to flag bits in 1..31, stopping at
 * the first reload that fails. When either reload bit was set and every requested reload
 * succeeded, it then notifies the net service.
 */
#include "core/err.h"
#include "qvx/run.h"
#include "services/firewall.h"
#include "services/net_service.h"
#include "services/service_conf_set.h"

int TENVServiceConfServRestart(int flags)
{
    if (flags < 1 || flags > 31) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("Invalid Argument!!");
        return -1;
    }
    if ((flags & TENV_SERVICE_CONF_RELOAD_FIREWALL) != 0 && TENVFirewallReload() < 0) {
        return -1;
    }
    // The router reload runs the tool with "--hup", and a run that does not end as Ok() fails the
    // call.
    if ((flags & TENV_SERVICE_CONF_RELOAD_ROUTER) != 0 && !qvx::Run(qvx::Program({TENV_ROUTER_TOOL, "--hup"})).Ok()) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        TLIBC_LOG_ERR("%s failed![0x%04X %s:%d]", TENV_ROUTER_TOOL " --hup", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    // Reached only after every requested reload has succeeded.
    if ((flags & (TENV_SERVICE_CONF_RELOAD_FIREWALL | TENV_SERVICE_CONF_RELOAD_ROUTER)) != 0) {
        // The relay daemon forwards by the rules just reloaded.
        TLIBNetService(0x40000, TENV_SERVICE_RELOAD, nullptr);
    }
    return 0;
}
