/*
 * Compares requested port items with a port text and records each overlap in the conflict chain.
 * SERVICEIPortTextOverlap parses each requested item as "lo:hi". SERVICEIPortListOverlap then
 * walks the comma-separated "a-b" items of the other text. For each pair, SERVICEIPortMatchAdd
 * intersects the two spans and adds any overlap as a node. Each level returns 1 if any overlap was
 * found, 0 if none, and -1 on a parse or add failure.
 */
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "services/port_range.h"

// Intersects the spans. For example, 8000..8100 against 8080..9000 gives a range node of
// 8080..8100 with kind 1. Against 8100..8100 it gives a single-port node for 8100, with kind 0 and
// last 0. Against 9000..9100, first exceeds last and the answer is 0. Every node is marked both
// tcp and udp.
int SERVICEIPortMatchAdd(unsigned lo, unsigned hi, unsigned otherLo, unsigned otherHi,
                         TENV_SERVICE_CONF_PORT** ppConflict)
{
    const unsigned first = lo > otherLo ? lo : otherLo;
    const unsigned last = hi < otherHi ? hi : otherHi;
    if (first > last) {
        return 0;
    }
    TENV_SERVICE_CONF_PORT node{};
    node.direction = 0;
    node.protocol = TENV_SERVICE_PROTO_TCP | TENV_SERVICE_PROTO_UDP;
    node.kind = first != last ? 1 : 0;
    node.first = first;
    node.last = first != last ? last : 0;
    return TENVServicePortInfoCompose(&node, ppConflict) < 0 ? -1 : 1;
}

int SERVICEIPortListOverlap(unsigned lo, unsigned hi, const char* szOther, TENV_SERVICE_CONF_PORT** ppConflict)
{
    std::string other(szOther);
    char* cursor = other.data();
    int found = 0;
    // Empty items between commas are passed over. The copy is split instead of szOther, so the
    // caller's text is left intact.
    while (char* item = TLIBCStrSepNonEmpty(&cursor, ",")) {
        unsigned otherLo = 0;
        unsigned otherHi = 0;
        if (qvx::services::PortItemParse(item, '-', &otherLo, &otherHi) < 0) {
            TLIBC_LOG_ERR("Invalid port item [%s] in [%s][0x%04X %s:%d]", item, szOther, TLIBCErrGet(),
                          TLIBCErrGetFile(), TLIBCErrGetLine());
            return -1;
        }
        const int r = SERVICEIPortMatchAdd(lo, hi, otherLo, otherHi, ppConflict);
        if (r < 0) {
            return -1;
        }
        found |= r;
    }
    return found;
}

int SERVICEIPortTextOverlap(const TLIBSZLIST* pPorts, const char* szOther, TENV_SERVICE_CONF_PORT** ppConflict)
{
    int found = 0;
    for (int i = 0; i < pPorts->nItem; ++i) {
        const char* item = TLIBCSzListGet(pPorts, i);
        unsigned lo = 0;
        unsigned hi = 0;
        // One bad requested item makes the whole call -1, after any overlaps from earlier items
        // have already been added.
        if (qvx::services::PortItemParse(item, ':', &lo, &hi) < 0) {
            TLIBC_LOG_ERR("Invalid port item [%s][0x%04X %s:%d]", item, TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
            return -1;
        }
        const int r = SERVICEIPortListOverlap(lo, hi, szOther, ppConflict);
        if (r < 0) {
            return -1;
        }
        found |= r;
    }
    return found;
}
