/*
 * Writes each address of the list as a "nameserver" line, replacing the static resolver file
 * whole, then switches DNS to static mode, which applies it.
 */
#include <string>

#include "core/err.h"
#include "qvx/replace_file.h"
#include "services/network.h"

int TENVNetDnsListSet(const TLIBSZLIST* pList)
{
    if (pList == nullptr || pList->nItem < 1) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    std::string text;
    for (int i = 0; i < pList->nItem; ++i) {
        const char* addr = TLIBCSzListGet(pList, i);
        // One entry that is not an IP address refuses the whole list before anything is written.
        if (NETIIpFamilyGet(addr) == 0) {
            return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
        }
        text += "nameserver\t";
        text += addr;
        text += '\n';
    }
    if (qvx::ReplaceFile(TENV_RESOLV_CONF_STATIC, text) != 0) {
        return -1;
    }
    return TENVNetDnsModeSet("static");
}
