/*
 * Decides whether requested ports clash with ports already used on the device, and gives 1 for a
 * clash, 0 for none and -1 on failure. The public entry splits the comma- or blank-separated skip
 * ids, port items and protocols into lists. It then runs the checks picked by the mask in a fixed
 * order: port-forward rules, firewall services, settings ports, then ports in use. Each check
 * returns 0, 1 or -1, and the results are ORed into one answer. The first three checks also add
 * each overlapping span to the caller's conflict chain *ppConflict, which is shared across the
 * checks. The first failure stops the remaining checks.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "core/str.h"
#include "qvx/raii.h"
#include "qvx/sections.h"
#include "services/port_range.h"
#include "services/vhost.h"

namespace {

// Lets a unique_ptr release a range list through TLIBPortRangeFree, so each early return in
// SettingsPortsCheck frees its lists.
struct RangeListDeleter {
    void operator()(TENV_PORT_RANGE_LIST* p) const { TLIBPortRangeFree(p); }
};
using RangeList = std::unique_ptr<TENV_PORT_RANGE_LIST, RangeListDeleter>;

struct FwServicesDeleter {
    void operator()(TENV_FW_SERVICE* p) const { TENVFirewallServiceFree(p); }
};

// TLIBCSzListFind gives the item's index, so any index of 0 or more means the id is in the skip
// list.
bool Skipped(const TLIBSZLIST* pSkip, const char* szId) { return TLIBCSzListFind(pSkip, szId) >= 0; }

// Text split at blanks and commas into *pList (made by the caller).
int Split(const char* szText, qvx::SzList* pList)
{
    // An empty handle means the caller's list could not be allocated, so the error is recorded as
    // out of memory before anything is split.
    if (!*pList) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        TLIBC_LOG_ERR("Failed to TLIBCSzListAlloc[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (TLIBCStrTok(szText, " \t,", pList->addr()) < 0) {
        TLIBC_LOG_ERR("Failed to skiped services into list!");
        return -1;
    }
    return 0;
}

// The port of one settings key onto the list (nothing when the key is not
// set); "ftplowport" and "ftphighport" give the passive range.
int GetServicePort(const char* szKey, TENV_PORT_RANGE_LIST* pList)
{
    // The ftp keys are handled as a pair: whichever of the two is asked for, both are read and one
    // range node is added.
    char value[1024];
    TENV_SERVICE_CONF_PORT node{};
    if (strcmp(szKey, "ftplowport") == 0 || strcmp(szKey, "ftphighport") == 0) {
        char high[1024];
        const int gotLow = TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "ftplowport", value, sizeof(value), 0);
        const int gotHigh = TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "ftphighport", high, sizeof(high), 0);
        if (gotLow < 0 || gotHigh < 0) {
            TLIBC_LOG_ERR("Failed to get [%s] info from [%s].", gotLow < 0 ? "ftplowport" : "ftphighport",
                          TLIBC_INFO_FILE);
            return -1;
        }
        // A missing high port adds nothing, even when the low port is set.
        if (gotHigh == 0) {
            return 0;
        }
        // A high port without a low port, or either text rejected by TENVServicePortStrCheck (any
        // answer but 1), is a failure rather than an empty result.
        if (gotLow == 0 || TENVServicePortStrCheck(value) != 1 || TENVServicePortStrCheck(high) != 1) {
            return -1;
        }
        // For example, ftplowport 55536 and ftphighport 56000 give first 55536, last 56000, kind
        // 1, which marks a range.
        node.first = static_cast<unsigned>(strtoul(value, nullptr, 10));
        node.last = static_cast<unsigned>(strtoul(high, nullptr, 10));
        node.kind = 1;
    } else {
        const int got = TLIBCFileGetKeyValue(TLIBC_INFO_FILE, szKey, value, sizeof(value), 0);
        if (got < 0) {
            TLIBC_LOG_ERR("Failed to get [%s] info from [%s].", szKey, TLIBC_INFO_FILE);
            return -1;
        }
        if (got == 0) {
            return 0;
        }
        if (TENVServicePortStrCheck(value) != 1) {
            return -1;
        }
        // last and kind stay 0 from the zeroed node, so the single-port form matches the one
        // SERVICEIPortMatchAdd builds.
        node.first = static_cast<unsigned>(strtoul(value, nullptr, 10));
    }
    if (TLIBPortRangeAdd(pList, &node) < 0) {
        TLIBC_LOG_ERR("Failed to TLIBPortRangeAdd().");
        return -1;
    }
    return 0;
}

// The ports that settings give built-in services, for the services that are
// not skipped.
int GetAllNonSkipServicePort(const TLIBSZLIST* pSkip, TENV_PORT_RANGE_LIST* pList)
{
    struct Key {
        const char* key;
        const char* ids[2];  // skipping either leaves the key out
    };
    // Only "ftplowport" is listed, because reading it also reads the high port; listing
    // "ftphighport" as well would add the same range twice.
    static constexpr Key kKeys[] = {
        {"ftpport", {"ftp", nullptr}},
        {"ftplowport", {"ftp", nullptr}},
        {"httpport", {"http_extra", "http"}},
        {"admin_port", {"kvr", nullptr}},
        {"secure_admin_port", {"kvr_https", nullptr}},
        {"WebDavPort", {"webdav_http", nullptr}},
        {"secure_WebDavPort", {"webdavs_https", nullptr}},
        {"syslogport", {"syslog_server", nullptr}},
    };
    for (const Key& k : kKeys) {
        bool skip = false;
        // The second id slot is nullptr for most keys and never counts as skipped; httpport is
        // left out when either "http_extra" or "http" is skipped.
        for (const char* id : k.ids) {
            skip = skip || (id != nullptr && Skipped(pSkip, id));
        }
        // The first key that fails stops the loop, and the ports added before it stay in pList.
        if (!skip && GetServicePort(k.key, pList) < 0) {
            TLIBC_LOG_ERR("Failed to GetServicePort(), service = [%s]", k.key);
            return -1;
        }
    }
    return 0;
}

// Mask bit 1: the router's port-forward rules. 1, 0, -1.
int ForwardRulesCheck(const TLIBSZLIST* pSkip, const TLIBSZLIST* pPorts, TENV_SERVICE_CONF_PORT** ppConflict)
{
    const char* path = TENVPortForwardConfPathGet();
    // With no forward-rule file there are no rules to clash with, so the answer is 0 and not a
    // failure.
    if (TLIBCFileExist(path) != 1) {
        return 0;
    }
    int found = 0;
    bool ruleFailed = false;
    const int r = qvx::ForEachSection(path, [&](const char* szName, const TLIBSZHASH* pPairs) {
        // ruleFailed is true while a section's callback runs and is cleared only once the section
        // has been fully checked. A nonzero result with it still set is taken as a failure the
        // callback already logged.
        ruleFailed = true;
        // An empty section counts as a read failure, and the error ends the enumeration.
        if (pPairs->nItem < 1) {
            TLIBC_LOG_ERR("Section not found or failed to get section(%s) from %s", szName, path);
            return -1;
        }
        const char* id = TLIBCSzHashGetValue(pPairs, "service_id");
        // A rule with no service_id is always checked; only a listed id skips it.
        if (id != nullptr && Skipped(pSkip, id)) {
            return 0;
        }
        const char* sPort = TLIBCSzHashGetValue(pPairs, "s_port");
        const char* rPort = TLIBCSzHashGetValue(pPairs, "r_port");
        // "protocol name" must be present, although its value plays no part in the comparison.
        if (TLIBCSzHashGetValue(pPairs, "protocol name") == nullptr || sPort == nullptr || rPort == nullptr) {
            TLIBC_LOG_ERR("Rule (%s) of %s lacks \"protocol name\", \"s_port\" or \"r_port\"", szName, path);
            return -1;
        }
        // Both the source and the redirect port text of a rule are compared with every requested
        // item, and a hit on either one marks a clash.
        for (const char* other : {sPort, rPort}) {
            const int hit = SERVICEIPortTextOverlap(pPorts, other, ppConflict);
            if (hit < 0) {
                return -1;
            }
            found |= hit;
        }
        ruleFailed = false;
        return 0;
    });
    if (r != 0) {
        if (!ruleFailed) {
            TLIBC_LOG_ERR("Failed to TLIBCFileEnumSection[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
        }
        return -1;
    }
    return found;
}

// Mask bit 2: the ports of the other firewall services that share a protocol.
int FirewallServicesCheck(const TLIBSZLIST* pSkip, const TLIBSZLIST* pPorts, const TLIBSZLIST* pProtocols,
                          TENV_SERVICE_CONF_PORT** ppConflict)
{
    TENV_FW_SERVICE* list = nullptr;
    const int n = TENVFirewallServiceEnum(&list);
    // The list is owned before n is tested, so it is freed on the failure path as well.
    std::unique_ptr<TENV_FW_SERVICE, FwServicesDeleter> services(list);
    if (n < 0) {
        TLIBC_LOG_ERR("Failed to enumerate services[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    std::string protocols;
    for (int i = 0; i < pProtocols->nItem; ++i) {
        // Rebuilds the lowered protocol names as one text for the parser; for example, "tcp" and
        // "udp" become "tcp,udp".
        protocols += (i == 0 ? "" : ",") + std::string(TLIBCSzListGet(pProtocols, i));
    }
    const int bits = FIREWALLIProtocolCheck(TENVServiceProtocolParse(protocols.c_str()));
    int found = 0;
    for (const TENV_FW_SERVICE* svc = services.get(); svc != nullptr; svc = svc->next) {
        // A service is passed over when it is skipped, shares no protocol bit with the request, or
        // lists no destination ports.
        if (Skipped(pSkip, svc->szId) || (bits & svc->dst.protocol) == 0 || svc->dst.pPorts == nullptr) {
            continue;
        }
        for (int i = 0; i < svc->dst.pPorts->nItem; ++i) {
            // Each destination port text is compared with every requested item, and every overlap
            // found is added to *ppConflict.
            const int hit = SERVICEIPortTextOverlap(pPorts, TLIBCSzListGet(svc->dst.pPorts, i), ppConflict);
            if (hit < 0) {
                return -1;
            }
            found |= hit;
        }
    }
    return found;
}

// Mask bit 3: the settings ports. The conflict list becomes the merged,
// sorted union of what it held and the overlap found here.
int SettingsPortsCheck(const TLIBSZLIST* pSkip, const TLIBSZLIST* pPorts, TENV_SERVICE_CONF_PORT** ppConflict)
{
    // All three lists are freed by RangeListDeleter on every return.
    RangeList settings(TLIBPortRangeCreate());
    RangeList mine(TLIBPortRangeCreate());
    RangeList overlap(TLIBPortRangeCreate());
    if (!settings || !mine || !overlap) {
        TLIBC_LOG_ERR("Failed to TLIBPortRangeCreate()");
        return -1;
    }
    if (GetAllNonSkipServicePort(pSkip, settings.get()) < 0) {
        TLIBC_LOG_ERR("Failed to GetAllNonSkipServicePort()");
        return -1;
    }
    for (int i = 0; i < pPorts->nItem; ++i) {
        // Each requested item is imported into one list, so mine holds the union of the requested
        // ports.
        if (TLIBPortRangeImport(mine.get(), TLIBCSzListGet(pPorts, i)) < 0) {
            TLIBC_LOG_ERR("Failed to TLIBPortRangeImport().");
            return -1;
        }
    }
    if (TLIBPortRangeOverlap(settings.get(), mine.get(), overlap.get()) < 0) {
        TLIBC_LOG_ERR("Failed to TLIBPortRangeOverlap()");
        return -1;
    }
    // Any overlapping node counts as a clash, whatever its width.
    const int found = overlap->count > 0 ? 1 : 0;
    // Wraps the chain that earlier checks built in a temporary list header, with count 0, so
    // TLIBPortRangeJoin can merge it into overlap.
    TENV_PORT_RANGE_LIST held{0, *ppConflict};
    if (TLIBPortRangeJoin(overlap.get(), &held) < 0) {
        TLIBC_LOG_ERR("Failed to TLIBPortRangeJoin()");
        return -1;
    }
    // The old chain is freed once it has been joined, and the merged chain from overlap takes its
    // place.
    TENVServicePortInfoFree(*ppConflict);
    *ppConflict = overlap->pFirst;
    // Emptying overlap keeps its deleter from freeing the chain that the caller now owns through
    // *ppConflict.
    overlap->pFirst = nullptr;
    overlap->count = 0;
    return found;
}

}  // namespace

// Returns 1 if any selected check finds a clash, else 0, or -1 on failure. On -1, *ppConflict may
// still hold spans added by checks that ran before the failure. The in-use check adds nothing to
// *ppConflict.
int TENVServiceIsPortConflict(const char* szSkipIds, const char* szPorts, const char* szProtocols, int mask,
                              TENV_SERVICE_CONF_PORT** ppConflict)
{
    // A mask outside 1..31 is rejected before any list is built.
    if (szSkipIds == nullptr || szPorts == nullptr || szProtocols == nullptr || ppConflict == nullptr || mask < 1 ||
        mask > 31) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("Invalid Argument!!");
        return -1;
    }
    char lower[1024];
    // A longer text would not fit the buffer the protocols are lowered into.
    if (strlen(szProtocols) >= sizeof(lower)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("Invalid Argument!!");
        return -1;
    }
    // Lowering lets "TCP" match the lower-case protocol names that the in-use check searches for.
    size_t i = 0;
    for (; szProtocols[i] != '\0'; ++i) {
        lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(szProtocols[i])));
    }
    lower[i] = '\0';
    qvx::SzList skip(512);
    qvx::SzList ports(512);
    qvx::SzList protocols(512);
    // The splits run left to right, and the first one that fails stops the rest.
    if (Split(szSkipIds, &skip) < 0 || Split(szPorts, &ports) < 0 || Split(lower, &protocols) < 0) {
        return -1;
    }
    int found = 0;
    int r = 0;
    if ((mask & TENV_PORT_CONFLICT_FORWARD) != 0) {
        r = ForwardRulesCheck(skip.get(), ports.get(), ppConflict);
        found |= r;
    }
    // Each later check runs only while every earlier one succeeded; r keeps the result of the last
    // check that ran.
    if (r >= 0 && (mask & TENV_PORT_CONFLICT_FIREWALL) != 0) {
        r = FirewallServicesCheck(skip.get(), ports.get(), protocols.get(), ppConflict);
        found |= r;
    }
    if (r >= 0 && (mask & TENV_PORT_CONFLICT_SETTINGS) != 0) {
        r = SettingsPortsCheck(skip.get(), ports.get(), ppConflict);
        found |= r;
    }
    if (r >= 0 && (mask & TENV_PORT_CONFLICT_IN_USE) != 0) {
        r = SERVICEIPortInUseCheck(skip.get(), ports.get(), protocols.get());
        found |= r;
    }
    return r < 0 ? -1 : found;
}
