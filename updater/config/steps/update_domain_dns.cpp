#include "core/conf.h"
#include "services/network.h"
#include "updater/config.h"

int UpdateDomainDns(void)
{
    char dns[32] = "";
    int ret = 0;
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "domain_dns", dns, sizeof(dns), 0) > 0) {
        ret = TENVNetDnsSet(dns);
    }
    // The old key goes even when its value could not be used: the DNS
    // setting is the system's now, and a second run must find nothing to do.
    TLIBCFileRemoveKey(TLIBC_INFO_FILE, "domain_dns");
    return ret;
}
