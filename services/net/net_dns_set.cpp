/*
 * Sets a single DNS server by wrapping the address in a one-item list and passing it to
 * TENVNetDnsListSet.
 */
#include "core/err.h"
#include "qvx/raii.h"
#include "services/network.h"

int TENVNetDnsSet(const char* szAddr)
{
    if (szAddr == nullptr || szAddr[0] == '\0' || NETIIpFamilyGet(szAddr) == 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::SzList list(TLIBCSzListAlloc(512));
    if (!list || TLIBCSzListPush(list.addr(), szAddr) < 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    return TENVNetDnsListSet(list.get());
}
