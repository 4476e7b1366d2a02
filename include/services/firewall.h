// Firewall services (the built-in table and the service definitions), the
// per-adapter rule files and the reload of the rules through the firewall's
// start-up script.
//
// An adapter's rule file is "/etc/firewall/<adapter>.conf": a section whose
// name starts with "ADAPTER" holds "policy"; each "RULE_<n>" section is one
// rule with "ports", "enabled", "source", "protocol" and "allow". "ports" is a
// port list or "SYS:" and a comma list of service ids.
#pragma once

#include "core/szlist.h"
#include "services/service_conf.h"

#define TENV_FW_RULE_DIR "/etc/firewall"
#define TENV_FW_RC_SCRIPT "/usr/tenv/etc/rc.d/S01iptables.sh"

// One side of a service: protocol bits (1 TCP, 2 UDP) and its port strings
// ("%d" or "%d-%d").
struct TENV_FW_PORTS {
    int protocol;
    TLIBSZLIST* pPorts;  // NULL when the side has no ports
};

// One firewall service and list node.
struct TENV_FW_SERVICE {
    char szId[64];
    int bEnabled;      // usable on this model
    int bPortForward;  // the router may forward it
    char szTitleSection[64];
    char szTitleKey[128];
    char szTitle[128];  // definition files only
    char szDescSection[64];
    char szDescKey[128];
    char szDesc[128];  // definition files only
    TENV_FW_PORTS dst;
    TENV_FW_PORTS src;
    TENV_FW_SERVICE* next;
};

// Fills a side's string list; 0 (an empty list drops the service), -1.
typedef int (*TENV_FW_PORT_GETTER)(TLIBSZLIST** ppList);

struct TENV_FW_SERVICE_SIDE_DEF {
    int bPresent;
    int protocol;
    const char* szPorts;         // "23", "1234,9997" ...; or NULL
    TENV_FW_PORT_GETTER getter;  // when szPorts is NULL
};

// One row of the built-in table; the table ends with a row whose id is NULL.
struct TENV_FW_SERVICE_DEF {
    const char* szId;
    const char* szSupportKey;  // NULL: always supported
    int bEnabled;
    int bPortForward;
    char szDescSection[64];
    char szDescKey[256];
    char szTitleSection[64];
    char szTitleKey[256];
    TENV_FW_SERVICE_SIDE_DEF src;
    TENV_FW_SERVICE_SIDE_DEF dst;
};

// One rule of an adapter and list node.
struct TENV_FW_RULES {
    int id;  // n of "RULE_<n>"
    int bEnabled;
    char szSource[128];
    char* szPorts;  // heap
    int protocol;   // at least 1
    int allow;
    TENV_FW_RULES* next;
};

struct TENV_FW_ADAPTER {
    char szName[128];
    int policy;
    TENV_FW_RULES* pRules;
};

// The built-in services.
extern const TENV_FW_SERVICE_DEF g_tenvFwServiceTable[];

// Builds the service list (definition services first, in reverse reading
// order, then the built-ins in reverse table order); the count, -1.
int TENVFirewallServiceEnum(TENV_FW_SERVICE** ppList);
// The first service with that id, or NULL.
TENV_FW_SERVICE* TENVFirewallServiceFind(TENV_FW_SERVICE* pList, const char* szId);
void TENVFirewallServiceFree(TENV_FW_SERVICE* pList);

// Reads "<dir>/<adapter>.conf"; the number of rules (0 for a missing file),
// -1 (0x0D00 for an adapter name that is no interface name, 0x0900 for
// anything but a regular file at the name). *ppAdapter is released with
// TENVFirewallAdapterFree.
int TENVFirewallRuleGetByAdapter(const char* szDir, const char* szAdapter, TENV_FW_ADAPTER** ppAdapter);
void TENVFirewallAdapterFree(TENV_FW_ADAPTER* pAdapter);
// A cleared rule with a 1024-byte empty ports string into the empty slot; 0, -1.
int TENVFirewallBufRuleInit(TENV_FW_RULES** ppRule);
void TENVFirewallBufRuleFree(TENV_FW_RULES* pList);

// 1 when a "SYS:" rule of some adapter names the service, 0 when none does
// (also without rule files), -1.
int TENVFirewallServCheckExist(const char* szId);

// Runs the firewall script with "force-reload", "1" (*pbFull set) or "0", and
// the rule directory (never one that starts with '-': 0x0D00); 0, -1.
int TENVFirewallRulesReload(const char* szDir, const int* pbFull);
// The rules of "/etc/firewall", not in full.
int TENVFirewallReload(void);

// Library-internal, shared by the firewall sources.
// 1, 2 or 3 unchanged, else 0.
int FIREWALLIProtocolCheck(int bits);
// "23,445" pushed item by item; every item a port 0-65535 in digits. 0, -1.
int FIREWALLIPortsParse(const char* szPorts, TLIBSZLIST** ppList);
// A definition's port list as "%d" / "%d-%d" strings into a side; 0, -1.
int FIREWALLIPortsToStr(const TENV_SERVICE_CONF_PORT* pList, TENV_FW_PORTS* pSide);
