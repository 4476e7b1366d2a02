// Network settings the appliance's network start-up reads: interface files,
// the DHCP server's scope files and the DNS resolver file; the address tests
// callers run before writing anything; reachability, the number of internal
// interfaces and wake-on-LAN.
#pragma once

#include "core/szlist.h"

enum : int {
    TENV_ERR_NOT_ADDR = 0x1000,  // not an address or not a mask
    TENV_ERR_COPY = 0x3B00,      // a file could not be copied
};

// Kinds of TENV_NET_IF_CONF.
enum : int {
    TENV_NET_IF_PLAIN = 1,
    TENV_NET_IF_BRIDGE = 2,
    TENV_NET_IF_BRIDGE_LAN = 3,
    TENV_NET_IF_BRIDGE_MEMBER = 4,
};

// One interface; the caller's.
struct TENV_NET_IF_CONF {
    int kind;
    char ifname[16];
    char peer[16];  // a bridge's primary member, a member's bridge
};

// The address settings of one interface; the caller's.
struct TENV_NET_IP_CONF {
    int isStatic;  // 0: DHCP
    int onBoot;
    char reserved[22];
    char address[20];
    char netmask[20];
};

// One DHCP server scope; the caller's.
struct TENV_DHCP_SERVER_CONF {
    int leaseTime;  // seconds
    char start[20];
    char end[20];
    char interface[16];
    char domainSearch[4096];
    char dns1[20];
    char dns2[20];
    char netmask[20];
    char router[20];
    char tag[16];  // the scope's name: in file names and as the DHCP tag
};

#define TENV_RESOLV_CONF "/etc/resolv.conf"
#define TENV_RESOLV_CONF_STATIC "/etc/resolv.conf.static"
#define TENV_RESOLV_CONF_PPPOE "/etc/ppp/resolv.conf.pppoe"
#define TENV_RESOLV_CONF_DHCPC "/etc/dhcpc/resolv.conf"
#define TENV_RESOLV_CONF_UPDATE "/etc/resolv.conf.update"

// Writes "/etc/sysconfig/network-scripts/ifcfg-<name>" (the old one kept
// whole as ".saved") under the file's store lock ("ifcfg-<name>"), which
// every writer of the file holds; a key written or removed is left on no
// other line. pIp NULL leaves the address keys alone. 0 or -1 (0x0B00 when
// the saved copy cannot be written: the file is left as it was).
int TENVNetBridgeConfigSet(const TENV_NET_IP_CONF* pIp, const TENV_NET_IF_CONF* pIf);
// Writes the scope's ".conf" (when enabling) and ".info"; 1 written, 0 not.
int TENVNetDhcpServerConfigSet(const TENV_DHCP_SERVER_CONF* pConf, int enable);
// Static DNS servers: one address, or a list; then the resolver file. 0 or -1.
int TENVNetDnsSet(const char* szAddr);
int TENVNetDnsListSet(const TLIBSZLIST* pList);
// "static" or "auto", then the resolver file; 0 or -1.
int TENVNetDnsModeSet(const char* szMode);
// Installs the resolver file of the current source; 0 or -1.
int TENVNetDnsUpdate(void);

// AF_INET, AF_INET6, or 0 when the text is neither address.
int NETIIpFamilyGet(const char* szText);
// 1 for a unicast IPv4 address outside 127/8, else 0 (0x1000).
int TENVNetIsIpAddr(const char* szText);
// 1 for a netmask, rewritten in place in its plain form; else 0 (0x1000).
int TENVNetIsIpMask(char* szText);
// The dotted parts of szText into parts; how many were read (4: valid).
int TENVNetIpSplit(const char* szText, int parts[4]);
// The prefix length of a mask; 0 (0x1000) when the parts are no mask.
int TENVNetMaskBitsGet(const int parts[4]);

// 1 when host takes a TCP connection on port within seconds, else 0.
int TENVNetIsConnected(const char* szHost, int port, int seconds);
// 0 when the connect of fd has succeeded, else the socket's error (or -1).
int NETIConnectResultGet(int fd);

// The number of internal network interfaces.
int TENVNetInternalNetifNumGet(void);
// 1 when wake-on-LAN is supported and on for the interface, else 0.
int TENVNetWolIsEnabled(const char* szIfName);

namespace qvx::services {
// A name that may become part of a file name or a configuration line: 1 to
// 15 letters, digits, '.', '-', '_', not "." or "..".
bool NetNameIsValid(const char* szName);
// The scope's ".conf" and then its ".info" saying enable: a scope kept ready
// while off is written without being switched on on the way (a run killed
// between two calls would leave it on). 1 written, 0 not.
int DhcpServerScopeSet(const TENV_DHCP_SERVER_CONF& conf, bool enable);
}  // namespace qvx::services
