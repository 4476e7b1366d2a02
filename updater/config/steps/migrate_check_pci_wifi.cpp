#include <string>

#include "core/conf.h"
#include "core/file.h"
#include "qvx/store_lock.h"
#include "updater/config.h"

static std::string IfcfgPath(const char* dev) { return std::string("/etc/sysconfig/network-scripts/ifcfg-") + dev; }

int MigrateCheckPciWifi(void)
{
    if (TLIBCFileCheckKeyValue(TLIBC_INFO_DEFAULTS_FILE, "support_pci_wifi", "yes", 0) == 1) {
        return 0;
    }
    // A model without Wi-Fi keeps no wireless interface, no local bridge
    // over it and no DHCP or access-point service for them; whatever of it
    // is already gone stays gone, so every failure here is ignored.
    // Each interface file under its lock, which all its writers hold.
    for (const char* dev : {"wlan0", "lbr0", "br0"}) {
        qvx::StoreLock lock((std::string("ifcfg-") + dev).c_str());
        TLIBCFileUnlink(IfcfgPath(dev).c_str());
    }
    {
        qvx::StoreLock lock("ifcfg-eth0");
        TLIBCFileRemoveKey(IfcfgPath("eth0").c_str(), "BRIDGE");
    }
    TLIBCFileUnlink("/usr/tenv/etc/pci-wireless.info");
    TLIBCFileUnlink("/etc/dhcpd/dhcpd-lbr0-lbr0.info");
    TLIBCFileUnlink("/etc/dhcpd/dhcpd-lbr0-lbr0.conf");
    TLIBCFileUnlink("/etc/hostapd/hostapd-wlan0.info");
    TLIBCFileUnlink("/etc/hostapd/hostapd-wlan0.conf");
    return 0;
}
