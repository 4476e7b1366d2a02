#include <cstdint>
#include <cstdio>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/copy_text.h"
#include "qvx/raii.h"
#include "qvx/set_keys.h"
#include "qvx/store_lock.h"
#include "services/network.h"
#include "updater/config.h"

namespace {

constexpr char kLocalBridge[] = "/etc/sysconfig/network-scripts/ifcfg-lbr0";
constexpr char kGuestBridge[] = "/etc/sysconfig/network-scripts/ifcfg-gbr";
constexpr char kGuestDhcpConf[] = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
constexpr char kGuestDhcpInfo[] = "/etc/dhcpd/dhcpd-gbr-gbr.info";
// The store lock of the scope, which every writer of its files holds.
constexpr char kGuestScopeStore[] = "dhcpd-gbr-gbr";

bool LocalBridgeKey(const char* key, char (&value)[20])
{
    if (TLIBCFileGetKeyValue(kLocalBridge, key, value, sizeof(value), 0) > 0) {
        return true;
    }
    TLIBC_LOG_ERR("Failed to get key %s from file %s.", key, kLocalBridge);
    return false;
}

uint32_t Joined(const int parts[4])
{
    return static_cast<uint32_t>(parts[0]) << 24 | static_cast<uint32_t>(parts[1]) << 16 |
           static_cast<uint32_t>(parts[2]) << 8 | static_cast<uint32_t>(parts[3]);
}

void Dotted(uint32_t addr, char (&text)[20])
{
    snprintf(text, sizeof(text), "%d.%d.%d.%d", static_cast<int>(addr >> 24), static_cast<int>(addr >> 16 & 0xFF),
             static_cast<int>(addr >> 8 & 0xFF), static_cast<int>(addr & 0xFF));
}

void GuestBridgeWrite(const char* address, const char* netmask)
{
    // The interface file's writers each hold its lock from read to write.
    qvx::StoreLock lock("ifcfg-gbr");
    if (!lock.ok()) {
        return;
    }
    if (TLIBCFileExist(kGuestBridge)) {
        // The user's own settings of the interface stay; only its place in
        // the address space follows the local bridge, both keys in one write.
        qvx::SzHash keys(64);
        if (!keys || TLIBCSzHashSetValue(keys.addr(), "IPADDR", address) < 0 ||
            TLIBCSzHashSetValue(keys.addr(), "NETMASK", netmask) < 0 ||
            qvx::conf::SetKeysOnce(kGuestBridge, keys.get(), nullptr, "%s=%s\n") < 0) {
            TLIBC_LOG_ERR("Failed to set key[%s] in [%s].", "IPADDR", kGuestBridge);
        }
        return;
    }
    TENV_NET_IP_CONF ip{};
    ip.isStatic = 1;
    ip.onBoot = 0;
    qvx::CopyText(ip.address, address);
    qvx::CopyText(ip.netmask, netmask);
    TENV_NET_IF_CONF ifc{};
    ifc.kind = TENV_NET_IF_BRIDGE_LAN;
    qvx::CopyText(ifc.ifname, "gbr");
    qvx::CopyText(ifc.peer, "gwlan");
    if (TENVNetBridgeConfigSet(&ip, &ifc) < 0) {
        TLIBC_LOG_ERR("Failed to set ifcfg-gbr");
    }
}

}  // namespace

int UpdateGuestNetConf(void)
{
    if (TLIBCFileCheckKeyValue(TLIBC_INFO_DEFAULTS_FILE, "support_pci_wifi", "yes", 0) != 1) {
        return 0;
    }
    // The management software may save the guest scope while the step runs:
    // its lock is held from the look at the files through the scope's write,
    // so that the step never writes a scope from a read the user's save has
    // made stale. It comes before the interface's own lock (by name).
    qvx::StoreLock scopeLock(kGuestScopeStore);
    if (!scopeLock.ok()) {
        return 0;
    }
    // Made once: the guest network then belongs to the user. A scope whose
    // two files stand is the user's: only a missing interface is made.
    const bool scopeStands = TLIBCFileExist(kGuestDhcpConf) && TLIBCFileExist(kGuestDhcpInfo);
    if (scopeStands && TLIBCFileExist(kGuestBridge)) {
        return 0;
    }
    char address[20] = "";
    char netmask[20] = "";
    bool haveAddress = LocalBridgeKey("IPADDR", address);
    bool haveNetmask = LocalBridgeKey("NETMASK", netmask);
    // TENVNetIsIpMask writes the mask back in its plain form ("255.255.255.000"
    // becomes "255.255.255.0"); that form is the one written out.
    if (!haveAddress || !haveNetmask || TENVNetIsIpAddr(address) != 1 || TENVNetIsIpMask(netmask) != 1) {
        return 0;
    }
    int a[4] = {};
    int m[4] = {};
    if (TENVNetIpSplit(address, a) != 4 || TENVNetIpSplit(netmask, m) != 4) {
        TLIBC_LOG_ERR("Failed to get dhcp config value of Guest Net");
        return 0;
    }
    const uint32_t mask = Joined(m);
    // The subnet of the same size right after the local bridge's.
    const uint32_t net = (Joined(a) - mask) & mask;
    const uint32_t broadcast = net + ~mask;
    // A subnet of fewer than four addresses has no room for the router and a
    // range; past the last subnet the next one wraps to 0.0.0.0.
    if (~mask < 3 || net == 0) {
        TLIBC_LOG_ERR("Failed to get dhcp config value of Guest Net");
        return 0;
    }
    char router[20];
    Dotted(net + 1, router);
    // The interface first and the scope last: the scope, its switch and the
    // interface all there is what tells a later run that the step is done,
    // so a run killed before the scope was written (a power cut at boot) is
    // run again whole.
    GuestBridgeWrite(router, netmask);
    if (scopeStands) {
        return 0;
    }
    TENV_DHCP_SERVER_CONF dhcp{};
    qvx::CopyText(dhcp.interface, "gbr");
    qvx::CopyText(dhcp.tag, "gbr");
    dhcp.leaseTime = 86400;
    Dotted(net + 2, dhcp.start);
    Dotted(broadcast - 1, dhcp.end);
    qvx::CopyText(dhcp.netmask, netmask);
    qvx::CopyText(dhcp.router, router);
    qvx::CopyText(dhcp.dns1, router);
    // A guest network that was not on stays off; its scope is written all
    // the same, ready for the moment it is switched on, without being
    // switched on on the way.
    const bool enabled = TLIBCFileCheckKeyValue(kGuestDhcpInfo, "enable", "yes", 0) == 1;
    qvx::services::DhcpServerScopeSet(dhcp, enabled);
    return 0;
}
