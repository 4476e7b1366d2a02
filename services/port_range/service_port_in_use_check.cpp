/*
 * Tells whether a requested port range is already in use by something other than the skipped
 * services. For each "lo:hi" item and each requested protocol (tcp or udp), it fetches the used
 * ports in that range into an array. Each skipped service then clears from the array the ports it
 * owns, both its virtual-host Listen ports and its firewall destination ports. Any port left
 * uncleared means a clash. The two virtual-host files are read lazily and at most once per call,
 * since the VHostListen array lives in SERVICEIPortInUseCheck.
 */
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "services/port_range.h"
#include "services/vhost.h"

namespace {

struct FwServicesDeleter {
    void operator()(TENV_FW_SERVICE* p) const { TENVFirewallServiceFree(p); }
};

// The Listen ports of one user virtual-host file, read once per check.
struct VHostListen {
    const char* szPath;
    const char* szKind;  // the service id the file belongs to
    // Set after a successful read, so VHostListenRead returns at once on later calls.
    bool bRead = false;
    // Holds exactly the ports the file gave, after the second resize.
    std::vector<int> ports;
};

// "maxvhost": how many Listen lines a file may hold (30 when not set).
int MaxVHostGet(int* pMax)
{
    char value[32] = "";
    const int got = TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "maxvhost", value, sizeof(value), 0);
    if (got < 0) {
        return -1;
    }
    // An unset key gives 30. Text that does not parse gives 0 from strtol and is rejected by the
    // 1..100 range check.
    const int max = got == 0 ? 30 : static_cast<int>(strtol(value, nullptr, 10));
    if (max < 1 || max > 100) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("wrong max vhost num: %d", max);
        return -1;
    }
    *pMax = max;
    return 0;
}

int VHostListenRead(VHostListen* pFile)
{
    if (pFile->bRead) {
        return 0;
    }
    int max = 0;
    if (MaxVHostGet(&max) < 0) {
        return -1;
    }
    // Sized to the maximum before the read, then cut down to the count TENVVHostPortGet reports.
    pFile->ports.resize(static_cast<size_t>(max));
    const int n = TENVVHostPortGet(pFile->szPath, pFile->ports.data(), max);
    if (n < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        TLIBC_LOG_ERR("TENVVHostPortGet() failed!! file[%s]", pFile->szPath);
        return -1;
    }
    pFile->ports.resize(static_cast<size_t>(n));
    pFile->bRead = true;
    return 0;
}

// The in-use array; a cleared entry is -1.
struct InUse {
    int* ports;
    int count;
    void Clear(unsigned lo, unsigned hi)
    {
        // Entries already at -1 are passed over, so clearing the same port twice is harmless.
        for (int i = 0; i < count; ++i) {
            if (ports[i] >= 0 && static_cast<unsigned>(ports[i]) >= lo && static_cast<unsigned>(ports[i]) <= hi) {
                ports[i] = -1;
            }
        }
    }
    bool Any() const
    {
        for (int i = 0; i < count; ++i) {
            if (ports[i] >= 0) {
                return true;
            }
        }
        return false;
    }
};

// What one skipped service may hold itself. 1 when a virtual host of
// another service listens inside [lo, hi], else 0; -1.
int SkippedOwnPortsClear(const char* szId, int bit, unsigned lo, unsigned hi, VHostListen (&files)[2],
                         TENV_FW_SERVICE* pServices, InUse* pUsed)
{
    for (VHostListen& file : files) {
        if (VHostListenRead(&file) < 0) {
            return -1;
        }
        // A skipped "http_extra" also owns the ports of the "http" virtual-host file.
        const bool own =
            strcmp(szId, file.szKind) == 0 || (strcmp(szId, "http_extra") == 0 && strcmp(file.szKind, "http") == 0);
        for (int port : file.ports) {
            // A skipped service's own Listen ports are cleared. Another service's port inside [lo,
            // hi] ends the check with 1 at once, before any later ports are cleared.
            if (own) {
                pUsed->Clear(static_cast<unsigned>(port), static_cast<unsigned>(port));
            } else if (port >= 0 && static_cast<unsigned>(port) >= lo && static_cast<unsigned>(port) <= hi) {
                return 1;
            }
        }
    }
    const TENV_FW_SERVICE* svc = TENVFirewallServiceFind(pServices, szId);
    // With no such firewall service, no shared protocol bit, or no ports, only the virtual-host
    // clearing applies.
    if (svc == nullptr || (svc->dst.protocol & bit) == 0 || svc->dst.pPorts == nullptr) {
        return 0;
    }
    for (int i = 0; i < svc->dst.pPorts->nItem; ++i) {
        unsigned first = 0;
        unsigned last = 0;
        // Port items that do not parse are passed over and left uncleared.
        if (qvx::services::PortItemParse(TLIBCSzListGet(svc->dst.pPorts, i), '-', &first, &last) == 0) {
            pUsed->Clear(first, last);
        }
    }
    return 0;
}

}  // namespace

int SERVICEIPortInUseCheck(const TLIBSZLIST* pSkip, const TLIBSZLIST* pPorts, const TLIBSZLIST* pProtocols)
{
    TENV_FW_SERVICE* list = nullptr;
    if (TENVFirewallServiceEnum(&list) < 0) {
        // The list is freed here because the unique_ptr is not made until after the check.
        TENVFirewallServiceFree(list);
        TLIBC_ERR_SET(TENV_ERR_FW_SERVICE_ENUM);
        TLIBC_LOG_ERR("Failed to enumerate services[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    std::unique_ptr<TENV_FW_SERVICE, FwServicesDeleter> services(list);
    VHostListen files[2] = {{TENV_VHOST_FILE, "http", false, {}}, {TENV_VHOST_SSL_FILE, "https", false, {}}};
    struct Protocol {
        const char* name;
        int bit;
        int bTcp;
    };
    const Protocol protocols[] = {{"tcp", TENV_SERVICE_PROTO_TCP, 1}, {"udp", TENV_SERVICE_PROTO_UDP, 0}};
    for (int i = 0; i < pPorts->nItem; ++i) {
        unsigned lo = 0;
        unsigned hi = 0;
        // Requested items use ':' between the bounds; a high bound of 0 is rejected.
        if (qvx::services::PortItemParse(TLIBCSzListGet(pPorts, i), ':', &lo, &hi) < 0 || hi == 0) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            TLIBC_LOG_ERR("Invalid Argument!![0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
            return -1;
        }
        for (const Protocol& proto : protocols) {
            if (TLIBCSzListFind(pProtocols, proto.name) < 0) {
                continue;
            }
            // For example, 8000:8009 gives 10 slots. count goes in as the capacity and comes back
            // as the number of used ports found.
            int count = static_cast<int>(hi - lo + 1);
            auto* array = static_cast<int*>(malloc(static_cast<size_t>(count) * sizeof(int)));
            if (array == nullptr) {
                TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
                TLIBC_LOG_ERR("out of memory!!");
                return -1;
            }
            qvx::Malloced<int> holder(array);
            if (TENVNetPortUsedInRangeGet(array, &count, static_cast<int>(lo), static_cast<int>(hi), proto.bTcp) < 0) {
                // A failed lookup is treated as no used ports for this protocol, not as an error.
                count = 0;
            }
            InUse used{array, count};
            // A result of 1 or -1 from any skipped service ends the whole check with that value.
            for (int s = 0; s < pSkip->nItem; ++s) {
                const int r =
                    SkippedOwnPortsClear(TLIBCSzListGet(pSkip, s), proto.bit, lo, hi, files, services.get(), &used);
                if (r != 0) {
                    return r;
                }
            }
            // A port still set after every skipped service has cleared its own is used by
            // something else.
            if (used.Any()) {
                return 1;
            }
        }
    }
    return 0;
}
