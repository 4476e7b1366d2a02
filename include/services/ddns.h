// Dynamic-DNS providers ("/etc/ddns.conf", the daemon's files under /tmp),
// the DDNS daemon, and the PPPoE link's settings and state.
#pragma once

#define TENV_DDNS_CONF_FILE "/etc/ddns.conf"
#define TENV_DDNS_TMP_FILE "/tmp/ddns.tmp"
#define TENV_DDNS_INFO_FILE "/tmp/ddns.info"
#define TENV_DDNS_STATUS_FILE "/tmp/ddns.status"
#define TENV_DDNS_LASTUPDATED_FILE "/tmp/ddns.lastupdated"
#define TENV_DDNS_TEMP_PROVIDER "Temp.Provider"
#define TENV_DDNS_SCRIPT "/usr/tenv/etc/rc.d/S09DDNS.sh"
#define TENV_DDNS_DAEMON "/usr/tenv/sbin/ddnsd"
#define TENV_DDNS_PID_FILE "/var/run/ddnsd.pid"
#define TENV_HEARTBEAT_PID_FILE "/var/run/heartbeatd.pid"

#define TENV_PPPOE_CONF_FILE "/etc/ppp/pppoe.conf"
#define TENV_PAP_SECRETS_FILE "/etc/ppp/pap-secrets"

// One provider's settings; the caller's, cleared by the caller.
struct TENV_DDNS_CONF {
    char service[8];
    char provider[32];
    char hostname[128];
    char username[257];
    char passwd[129];
    char net[16];  // "LAN", "PPPOE" or "MANUAL"
    char ip[16];
    char enable_heartbeat[8];
    char status[64];
    char lastUpdated[20];
};

// The PPPoE link's settings.
struct PPPoEConf {
    char ETH[16];
    char USER[256];
    char secret[32];
};

// 1 read, 0 no such provider, -1 failure.
int TENVDDNSConfigGet(const char* szProvider, TENV_DDNS_CONF* pConf);
// 0 or -1; an empty service field removes the provider.
int TENVDDNSConfigSet(const char* szProvider, TENV_DDNS_CONF* pConf);
// The section removal's result, or -1.
int TENVDDNSConfigDel(const char* szProvider);
// 1 found, 0 not (the buffer then holds "0.0.0.0").
int TENVDDNSIpGet(const char* szKey, char* szBuf, int cbBuf);
// Action 1 stop, 2 start, 3 restart, 4 reload: 1 done or nothing to do, 0
// the daemon does not run, -1 failed.
int TENVServiceDDNSDaemonAction(int action);

namespace qvx::services {
// The store lock of "/etc/ddns.conf": every writer holds it from its read
// through its write (the library's setter, remover and the reader that drops
// a broken provider, and the migration's step).
inline constexpr const char* kDdnsStore = "ddns.conf";
}  // namespace qvx::services

// 1 on, 0 off: 0, 19 (the link start's own status), -1.
int TENVServicePPPoEEnable(int op);
int TENVServicePPPoEConfSet(PPPoEConf conf);
int TENVServicePPPoEConfGet(PPPoEConf* pConf);
// 1 link up, 0 not, -1 failure; sync 1 also records a dead link as off.
int TENVServicePPPoERestart(int sync);
int TENVServicePPPoEConnCheck(void);
