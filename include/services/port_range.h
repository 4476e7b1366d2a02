// Port ranges and the port-conflict check: before a service registers its
// ports, they are compared with the router's port-forward rules, the firewall
// services, the ports that settings keys give built-in services and the
// sockets open right now.
//
// Port texts of a caller: items separated by blanks or commas, each a port or
// "first:last"; protocols "tcp" and "udp" (any case) separated likewise; skip
// ids are service ids separated likewise. Texts of the other sources (rules,
// firewall services) write a range "first-last" and separate items by commas.
#pragma once

#include "core/szlist.h"
#include "services/firewall.h"
#include "services/service_conf.h"

enum : int {
    TENV_ERR_FW_SERVICE_ENUM = 0x9900,  // the firewall services cannot be enumerated
};

// Sources of TENVServiceIsPortConflict (bit 0 selects nothing).
enum : int {
    TENV_PORT_CONFLICT_FORWARD = 0x2,   // router port-forward rules
    TENV_PORT_CONFLICT_FIREWALL = 0x4,  // firewall services
    TENV_PORT_CONFLICT_SETTINGS = 0x8,  // ports of settings keys
    TENV_PORT_CONFLICT_IN_USE = 0x10,   // sockets open now
};

// A set of ports: nodes sorted by first port, never overlapping or touching
// (no node ends at p - 1 when the next starts at p). A node's kind is 1 when
// first != last, else 0 (last then equals first); direction and protocol are 0.
struct TENV_PORT_RANGE_LIST {
    int count;
    TENV_SERVICE_CONF_PORT* pFirst;
};

// A new empty list, NULL when out of memory.
TENV_PORT_RANGE_LIST* TLIBPortRangeCreate(void);
// The list and its nodes (NULL is accepted).
void TLIBPortRangeFree(TENV_PORT_RANGE_LIST* pList);
// Adds the node's range, merging what it overlaps or touches; a node of kind 0
// first gets its last port set to its first. A range given backwards is
// stored smaller end first. 0, -1 (no error code).
int TLIBPortRangeAdd(TENV_PORT_RANGE_LIST* pList, TENV_SERVICE_CONF_PORT* pNode);
// Adds each comma-separated item of szText: "p" or "first:last", each a port
// 0 to 65535 in decimal digits. 0, -1.
int TLIBPortRangeImport(TENV_PORT_RANGE_LIST* pList, const char* szText);
// Adds every node of pSource to pTarget; 0, -1.
int TLIBPortRangeJoin(TENV_PORT_RANGE_LIST* pTarget, const TENV_PORT_RANGE_LIST* pSource);
// Adds to pResult the ports that are in both lists; 0, -1.
int TLIBPortRangeOverlap(const TENV_PORT_RANGE_LIST* pFirst, const TENV_PORT_RANGE_LIST* pSecond,
                         TENV_PORT_RANGE_LIST* pResult);

// The local ports of sockets in any state within [lowest, highest], from
// "/proc/net/tcp" and "tcp6" (bTcp 1) or "udp" and "udp6", each once, into
// pPorts. *pCount holds the array's capacity on entry and the number stored
// on return. 0, -1 (0x0D00).
int TENVNetPortUsedInRangeGet(int* pPorts, int* pCount, int lowest, int highest, int bTcp);

// 1 when a source of mask (TENV_PORT_CONFLICT_* bits, 1 to 31) already uses
// one of the ports, 0 when none does, -1. The services of szSkipIds are left
// out. The overlaps found in the rules, the firewall services and the
// settings are put on *ppConflict (also on failure), which the caller
// releases with TENVServicePortInfoFree.
int TENVServiceIsPortConflict(const char* szSkipIds, const char* szPorts, const char* szProtocols, int mask,
                              TENV_SERVICE_CONF_PORT** ppConflict);

// Library-internal, shared by the conflict check's sources.
namespace qvx::services {
// "p" or "first:last" (sep ':' or '-'), trimmed, each end a port 0 to 65535;
// *pLo <= *pHi. 0, -1 (0x0D00).
int PortItemParse(const char* szItem, char sep, unsigned* pLo, unsigned* pHi);
}  // namespace qvx::services
// Compares the caller's ports (ranges with ':') with the items of szOther
// (ranges with '-'): every overlap goes onto *ppConflict. 1 when any was
// found, 0 when none, -1 at the first bad item.
int SERVICEIPortTextOverlap(const TLIBSZLIST* pPorts, const char* szOther, TENV_SERVICE_CONF_PORT** ppConflict);
// The same for one caller item against the items of szOther.
int SERVICEIPortListOverlap(unsigned lo, unsigned hi, const char* szOther, TENV_SERVICE_CONF_PORT** ppConflict);
// One pair of ranges: their shared ports onto *ppConflict. 1, 0, -1.
int SERVICEIPortMatchAdd(unsigned lo, unsigned hi, unsigned otherLo, unsigned otherHi,
                         TENV_SERVICE_CONF_PORT** ppConflict);
// 1 when a socket or a user virtual host holds a port of pPorts for a
// protocol of pProtocols (the skipped services' own ports aside), 0, -1.
int SERVICEIPortInUseCheck(const TLIBSZLIST* pSkip, const TLIBSZLIST* pPorts, const TLIBSZLIST* pProtocols);
