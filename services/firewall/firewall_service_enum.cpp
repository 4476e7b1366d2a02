/*
 * Builds the list of firewall services from two sources: the built-in rows of g_tenvFwServiceTable
 * and the sections of service configuration files. Each built-in row goes through BuiltinMake,
 * which fills each present side either from fixed port text checked by FIREWALLIPortsParse or from
 * a getter that reads the settings. Each config section goes through DefinitionMake, which turns
 * its port records into strings with FIREWALLIPortsToStr. A row or section that fails, or that
 * yields no ports, is left out, and the enumeration still goes on. Services are put on the front
 * of the list, so it comes back in reverse order of creation and is freed with
 * TENVFirewallServiceFree.
 */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "copy_text.h"
#include "core/conf.h"
#include "core/err.h"
#include "core/str.h"
#include "core/szlist.h"
#include "services/firewall.h"

namespace {

using qvx::services::CopyText;

// 1 when the model supports the service: no support key, or a key that is
// absent from the defaults or reads "yes".
int Supported(const char* szSupportKey)
{
    return TLIBCFileCheckKeyValue(TLIBC_INFO_DEFAULTS_FILE, szSupportKey, "yes", 1) == 1 ? 1 : 0;
}

TENV_FW_SERVICE* ServiceAlloc(const char* szId)
{
    // calloc leaves every field zero, so both side lists start null, text fields start empty and
    // next is null. FIREWALLIPortsToStr needs this because it refuses a side whose pPorts is
    // already set.
    auto* svc = static_cast<TENV_FW_SERVICE*>(calloc(1, sizeof(TENV_FW_SERVICE)));
    if (svc == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        TLIBC_LOG_ERR("Failed to allocate for service, tenverr=[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return nullptr;
    }
    CopyText(svc->szId, szId);
    return svc;
}

// One side of a built-in row into its string list; false drops the row.
bool BuiltinSideFill(const TENV_FW_SERVICE_SIDE_DEF& def, TENV_FW_PORTS* side, const char* szId, const char* which)
{
    side->protocol = def.protocol;
    // The list is attached to the side before it is filled, so on any failure below it is still
    // reachable from svc and is released when BuiltinMake frees the service.
    side->pPorts = TLIBCSzListAlloc(512);
    if (side->pPorts == nullptr) {
        return false;
    }
    if (def.szPorts != nullptr) {
        // The list is passed by address because a push may replace the list pointer.
        if (FIREWALLIPortsParse(def.szPorts, &side->pPorts) < 0) {
            TLIBC_LOG_ERR("Failed to parse %s ports in firewall services: %s", which, szId);
            return false;
        }
    } else if (def.getter != nullptr) {
        if (def.getter(&side->pPorts) < 0) {
            TLIBC_LOG_ERR("Failed to enum %s ports in firewall services: %s", which, szId);
            return false;
        }
    } else {
        TLIBC_LOG_ERR("No specified %s ports in firewall services: %s", which, szId);
        return false;
    }
    // A getter with nothing to give (the service is off) drops it quietly.
    return side->pPorts->nItem > 0;
}

TENV_FW_SERVICE* BuiltinMake(const TENV_FW_SERVICE_DEF& def)
{
    TENV_FW_SERVICE* svc = ServiceAlloc(def.szId);
    if (svc == nullptr) {
        return nullptr;
    }
    // A row that has a support key ignores its own bEnabled and asks the model defaults file
    // instead.
    svc->bEnabled = def.szSupportKey == nullptr ? def.bEnabled : Supported(def.szSupportKey);
    svc->bPortForward = def.bPortForward;
    CopyText(svc->szTitleSection, def.szTitleSection);
    CopyText(svc->szTitleKey, def.szTitleKey);
    CopyText(svc->szDescSection, def.szDescSection);
    CopyText(svc->szDescKey, def.szDescKey);
    // Short-circuit order matters: dst is not filled when src fails. A side that is not marked
    // present keeps its zeroed state from calloc.
    if ((def.src.bPresent && !BuiltinSideFill(def.src, &svc->src, def.szId, "src")) ||
        (def.dst.bPresent && !BuiltinSideFill(def.dst, &svc->dst, def.szId, "dst"))) {
        TENVFirewallServiceFree(svc);
        return nullptr;
    }
    return svc;
}

TENV_FW_SERVICE* DefinitionMake(const TENV_SERVICE_CONF& conf, const TENV_SERVICE_CONF_SECTION& section)
{
    TENV_FW_SERVICE* svc = ServiceAlloc(section.szName);
    if (svc == nullptr) {
        return nullptr;
    }
    // A config file with an empty support key always marks its services enabled.
    svc->bEnabled = conf.szSupportKey[0] == '\0' ? 1 : Supported(conf.szSupportKey);
    svc->bPortForward = section.bPortForward;
    CopyText(svc->szTitleSection, section.szTitleSection);
    CopyText(svc->szTitleKey, section.szTitleKey);
    CopyText(svc->szTitle, section.szTitle);
    CopyText(svc->szDescSection, section.szDescSection);
    CopyText(svc->szDescKey, section.szDescKey);
    CopyText(svc->szDesc, section.szDesc);
    // The src ports are optional. The dst ports are not: pDstPorts is passed unchecked, and
    // FIREWALLIPortsToStr returns -1 on null, so a section without dst ports is dropped.
    if (section.pSrcPorts != nullptr && FIREWALLIPortsToStr(section.pSrcPorts, &svc->src) < 0) {
        TLIBC_LOG_ERR("Failed to parse section [%s] src ports for firewall services, tenverr=[0x%04X %s:%d]",
                      section.szName, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        TENVFirewallServiceFree(svc);
        return nullptr;
    }
    if (FIREWALLIPortsToStr(section.pDstPorts, &svc->dst) < 0) {
        TLIBC_LOG_ERR("Failed to parse section [%s] dst ports for firewall services, tenverr=[0x%04X %s:%d]",
                      section.szName, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        TENVFirewallServiceFree(svc);
        return nullptr;
    }
    return svc;
}

}  // namespace

// Only 1, 2 or 3 is passed through. Anything else becomes 0, which callers treat as a bad
// protocol.
int FIREWALLIProtocolCheck(int bits) { return bits >= 1 && bits <= 3 ? bits : 0; }

int FIREWALLIPortsParse(const char* szPorts, TLIBSZLIST** ppList)
{
    TLIBC_CHECK_ARG(szPorts != nullptr && ppList != nullptr && *ppList != nullptr, -1);
    std::string copy(szPorts);
    char* cursor = copy.data();
    // strsep yields an empty piece for doubled or trailing commas, as in "80,,443". Such a piece
    // fails the non-empty test and rejects the whole text.
    while (char* item = strsep(&cursor, ",")) {
        // Digits only, and no more than a port can be; the value is capped
        // while read so a long run of digits cannot wrap.
        unsigned long value = 0;
        bool good = item[0] != '\0';
        for (const char* p = item; good && *p != '\0'; ++p) {
            good = isdigit(static_cast<unsigned char>(*p)) != 0;
            // Once value passes 65535 it stops growing, so "99999999999" halts at 99999 and is
            // rejected. "65535" is kept and "70000" is refused.
            if (good && value <= 65535) {
                value = value * 10 + static_cast<unsigned long>(*p - '0');
            }
        }
        if (!good || value > 65535) {
            TLIBC_LOG_ERR("illegal ports number, port=%s", item);
            // Items pushed before the bad one stay in the list. The caller owns it and frees it
            // when the row is dropped.
            return -1;
        }
        // The item is pushed as written, so "080" stays "080" and is not normalised to "80".
        if (TLIBCSzListPush(ppList, item) < 0) {
            return -1;
        }
    }
    return 0;
}

int FIREWALLIPortsToStr(const TENV_SERVICE_CONF_PORT* pList, TENV_FW_PORTS* pSide)
{
    TLIBC_CHECK_ARG(pList != nullptr && pSide != nullptr && pSide->pPorts == nullptr, -1);
    const int protocol = FIREWALLIProtocolCheck(pList->protocol);
    if (protocol == 0) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    TLIBSZLIST* ports = TLIBCSzListAlloc(512);
    if (ports == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    // 32 bytes is enough for two unsigned numbers of up to ten digits joined by a dash.
    char item[32];
    for (const TENV_SERVICE_CONF_PORT* p = pList; p != nullptr; p = p->next) {
        // Every record must share the first record's protocol. A section that mixes protocols is
        // rejected as a bad parameter.
        if (p->protocol != pList->protocol) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            TLIBCSzListFree(ports);
            return -1;
        }
        // A kind 1 record is a range whose ends are put in order, so first 2000 and last 1000 give
        // "1000-2000". Any other kind prints first alone.
        if (p->kind == 1) {
            unsigned lo = p->first < p->last ? p->first : p->last;
            unsigned hi = p->first < p->last ? p->last : p->first;
            snprintf(item, sizeof(item), "%u-%u", lo, hi);
        } else {
            snprintf(item, sizeof(item), "%u", p->first);
        }
        if (TLIBCSzListPush(&ports, item) < 0) {
            TLIBCSzListFree(ports);
            return -1;
        }
    }
    // pSide is written only after every record has succeeded, so a failure leaves it untouched
    // with pPorts still null.
    pSide->protocol = protocol;
    pSide->pPorts = ports;
    return 0;
}

int TENVFirewallServiceEnum(TENV_FW_SERVICE** ppList)
{
    TLIBC_CHECK_ARG(ppList != nullptr, -1);
    TENV_FW_SERVICE* list = nullptr;
    int count = 0;
    auto put = [&](TENV_FW_SERVICE* svc) {
        svc->next = list;
        list = svc;
        ++count;
    };
    // The table ends at the row whose szId is null.
    for (const TENV_FW_SERVICE_DEF* def = g_tenvFwServiceTable; def->szId != nullptr; ++def) {
        if (TENV_FW_SERVICE* svc = BuiltinMake(*def)) {
            put(svc);
        }
    }
    TENV_SERVICE_CONF* confs = nullptr;
    TENVServiceConfEnum(&confs, TENV_SERVICE_CONF_SYSTEM | TENV_SERVICE_CONF_PACKAGE);
    // If confs is left null, this loop adds nothing and only the built-in services are listed.
    for (const TENV_SERVICE_CONF* conf = confs; conf != nullptr; conf = conf->next) {
        for (const TENV_SERVICE_CONF_SECTION* s = conf->pSections; s != nullptr; s = s->next) {
            if (TENV_FW_SERVICE* svc = DefinitionMake(*conf, *s)) {
                put(svc);
            }
        }
    }
    TENVServiceConfFree(confs);
    *ppList = list;
    // count is the length of the returned list. It is 0 when nothing was built, and then the list
    // is null.
    return count;
}
