#include <string>

#include "config/steps/settings_hold.h"
#include "core/conf.h"
#include "services/network.h"
#include "updater/config.h"

namespace {

constexpr const char* kName = "UpdateDomainDns";

// The old key's value, read whole however long (an IPv6 address does not fit
// 32 bytes): a value that could not be read would be removed below without
// ever reaching the DNS setting. 1 found, 0 absent, -1 unreadable.
int ReadDomainDns(const qvx::updater::SettingsHold& settings, std::string* dns)
{
    const int size = settings.Get("domain_dns", nullptr, 0);
    if (size <= 0) {
        return size;
    }
    dns->assign(static_cast<size_t>(size), '\0');
    if (settings.Get("domain_dns", dns->data(), size) != size) {
        return -1;
    }
    dns->resize(dns->find('\0') == std::string::npos ? dns->size() : dns->find('\0'));
    return 1;
}

}  // namespace

int UpdateDomainDns(void)
{
    std::string dns;
    {
        qvx::updater::SettingsHold settings(kName);
        const int found = settings.ok() ? ReadDomainDns(settings, &dns) : -1;
        if (found <= 0) {
            return found;
        }
    }
    // The DNS setting takes a lock of its own and then the settings lock, to
    // write the settings itself: the settings lock is not held across it.
    const int ret = TENVNetDnsSet(dns.c_str());
    // The old key goes even when its value could not be used: the DNS
    // setting is the system's now, and a second run must find nothing to do.
    // A value another writer gave the key meanwhile is left to that run.
    qvx::updater::SettingsHold settings(kName);
    std::string now;
    if (!settings.ok() || ReadDomainDns(settings, &now) < 0) {
        return -1;
    }
    if (now == dns) {
        settings.Remove("domain_dns");
    }
    return ret;
}
