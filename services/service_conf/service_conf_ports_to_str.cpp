/*
 * Turns a port list back into two texts, a comma list of ports and a comma list of protocol names.
 * TENVServiceConfPortsToStr requires every node to carry the first node's protocol mask and builds
 * both strings. Only then does it copy them out through PutText, so a failure while building
 * touches neither buffer.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "core/err.h"
#include "service_conf_internal.h"
#include "services/service_conf.h"

// text into buf when it fits (length < size); else 0xBF00.
static int PutText(const std::string& text, char* szBuf, int cbBuf)
{
    // The text must fit with its NUL: with cbBuf 5, "8080" fits and "80,81" does not.
    if (cbBuf <= 0 || text.size() >= static_cast<size_t>(cbBuf)) {
        TLIBC_ERR_SET(TENV_ERR_OUT_BUF_SMALL);
        SERVICE_LOG_ERRSTATE("input array too small");
        return -1;
    }
    memcpy(szBuf, text.c_str(), text.size() + 1);
    return 0;
}

int TENVServiceConfPortsToStr(const TENV_SERVICE_CONF_PORT* pList, char* szPorts, int cbPorts, char* szProtocols,
                              int cbProtocols)
{
    TLIBC_CHECK_ARG(pList != nullptr && szPorts != nullptr && szProtocols != nullptr, -1);
    const int protocol = pList->protocol;
    // The mask must include the TCP or the UDP bit.
    if ((protocol & (TENV_SERVICE_PROTO_TCP | TENV_SERVICE_PROTO_UDP)) == 0) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        SERVICE_LOG_ERRSTATE("Bad Parameters!");
        return -1;
    }
    std::string ports;
    char item[32];
    for (const TENV_SERVICE_CONF_PORT* p = pList; p != nullptr; p = p->next) {
        if (p->protocol != protocol) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            SERVICE_LOG_ERRSTATE("Different protocol in port linked list");
            return -1;
        }
        // Every node but the first is prefixed with ','.
        const char* sep = p == pList ? "" : ",";
        if (p->kind == 1) {
            // A range is printed smaller end first: first 85 and last 81 give "81:85".
            unsigned lo = p->first < p->last ? p->first : p->last;
            unsigned hi = p->first < p->last ? p->last : p->first;
            snprintf(item, sizeof(item), "%s%u:%u", sep, lo, hi);
        } else {
            snprintf(item, sizeof(item), "%s%u", sep, p->first);
        }
        ports += item;
    }
    std::string protocols;
    // Names follow the protocol table's row order, not the order of the bits; a mask with two
    // rows' bits gives both names joined by ','.
    for (int row = 0; row < TENVServiceProtocolCountGet(); ++row) {
        int bit = 0;
        char name[16];
        // A failed table lookup aborts before either buffer is written.
        if (TENVServiceProtocolBitGet(row, &bit) < 0 || TENVServiceProtocolNameGet(row, name, sizeof(name)) < 0) {
            return -1;
        }
        if ((protocol & bit) != 0) {
            if (!protocols.empty()) {
                protocols += ',';
            }
            protocols += name;
        }
    }
    if (PutText(ports, szPorts, cbPorts) < 0 || PutText(protocols, szProtocols, cbProtocols) < 0) {
        return -1;
    }
    return 0;
}
