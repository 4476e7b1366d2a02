#include <string>

#include "core/conf.h"
#include "services/network.h"
#include "updater/config.h"

int UpdateDomainDns(void)
{
    // Read whole, however long (an IPv6 address does not fit 32 bytes): a
    // value that could not be read would be removed below without ever
    // reaching the DNS setting.
    const int size = TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "domain_dns", nullptr, 0, 0);
    if (size < 0) {
        return -1;
    }
    int ret = 0;
    if (size > 0) {
        std::string dns(static_cast<size_t>(size), '\0');
        if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "domain_dns", dns.data(), size, 0) != size) {
            return -1;
        }
        ret = TENVNetDnsSet(dns.c_str());
    }
    // The old key goes even when its value could not be used: the DNS
    // setting is the system's now, and a second run must find nothing to do.
    TLIBCFileRemoveKey(TLIBC_INFO_FILE, "domain_dns");
    return ret;
}
