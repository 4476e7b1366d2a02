/*
 * Reads one service section of a definition file into a TENV_SERVICE_CONF_SECTION node pushed at
 * the head of the caller's list. "title", "desc" and "dst.ports" are required; "title_key",
 * "desc_key", "port_forward" and "src.ports" are optional. Port texts are parsed by
 * TENVServiceConfPortsGet with direction 0 for source and 1 for destination. The node takes over
 * the parsed lists, so every failure after parsing frees them.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "core/str.h"
#include "qvx/raii.h"
#include "service_conf_internal.h"
#include "services/service_conf.h"

// "section:key" into its two trimmed halves; stored only when both exist.
template <size_t A, size_t B>
static void SplitStringId(const char* value, char (&section)[A], char (&key)[B])
{
    if (value == nullptr) {
        return;
    }
    std::string copy(value);
    char* cursor = copy.data();
    char* first = TLIBCStrSepNonEmpty(&cursor, ":");
    // The key half is everything after the first separator.
    char* second = cursor != nullptr && cursor[0] != '\0' ? cursor : nullptr;
    if (first == nullptr || second == nullptr || TLIBCStrTrimSpace(first, nullptr) < 0 ||
        TLIBCStrTrimSpace(second, nullptr) < 0) {
        return;
    }
    qvx::services::CopyText(section, first);
    qvx::services::CopyText(key, second);
}

int TENVServiceConfSectionGet(const char* szPath, const char* szSection, TENV_SERVICE_CONF_SECTION** ppList)
{
    TLIBC_CHECK_ARG(szPath != nullptr && szSection != nullptr && ppList != nullptr, -1);
    // A failed hash allocation is reported as out of memory before the file is read.
    qvx::SzHash pairs(512);
    if (!pairs) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    int n = TLIBCFileGetSection(szPath, szSection, pairs.addr());
    if (n < 1) {
        SERVICE_LOG_ERRSTATE("Failed to TLIBCFileGetSection, file: %s, section name: %s, nHashRecords: %d, tenverr=",
                             szPath, szSection, n);
        return -1;
    }
    const TLIBSZHASH* h = pairs.get();
    // Zero-initialised, so optional texts are empty, both port lists are null and port forwarding
    // is off.
    TENV_SERVICE_CONF_SECTION section{};
    qvx::services::CopyText(section.szName, szSection);

    SplitStringId(TLIBCSzHashGetValue(h, "title_key"), section.szTitleSection, section.szTitleKey);
    const char* title = TLIBCSzHashGetValue(h, "title");
    // No port list has been parsed yet, so nothing needs freeing on this return.
    if (title == nullptr) {
        SERVICE_LOG_ERRSTATE("Get key \"title\" fail! (file: %s, section name: %s), tenverr=", szPath, szSection);
        return -1;
    }
    qvx::services::CopyText(section.szTitle, title);
    SplitStringId(TLIBCSzHashGetValue(h, "desc_key"), section.szDescSection, section.szDescKey);
    const char* desc = TLIBCSzHashGetValue(h, "desc");
    if (desc == nullptr) {
        SERVICE_LOG_ERRSTATE("Get key \"desc\" fail! (file: %s, section name: %s), tenverr=", szPath, szSection);
        return -1;
    }
    qvx::services::CopyText(section.szDesc, desc);

    if (const char* forward = TLIBCSzHashGetValue(h, "port_forward")) {
        char flag[32];
        qvx::services::CopyText(flag, forward);
        for (char* p = flag; *p != '\0'; ++p) {
            *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        }
        // Lowercased before trimming, so "Yes" and " YES " both turn forwarding on; any other text
        // turns it off.
        section.bPortForward = TLIBCStrTrimSpace(flag, nullptr) >= 0 && strcmp(flag, "yes") == 0;
    }

    const char* src = TLIBCSzHashGetValue(h, "src.ports");
    // "src.ports" is optional, but a value that fails to parse fails the section.
    if (src != nullptr && TENVServiceConfPortsGet(src, 0, &section.pSrcPorts) < 0) {
        SERVICE_LOG_ERRSTATE(
            "Service get port error, filepath: %s, section name: %s, target: srcPort, tenverr=", szPath, szSection);
        return -1;
    }
    const char* dst = TLIBCSzHashGetValue(h, "dst.ports");
    // "dst.ports" is required; on either failure the source list parsed above is freed.
    if (dst == nullptr || TENVServiceConfPortsGet(dst, 1, &section.pDstPorts) < 0) {
        SERVICE_LOG_ERRSTATE(
            "Service get port error, filepath: %s, section name: %s, target: dstPort, tenverr=", szPath, szSection);
        TENVServicePortInfoFree(section.pSrcPorts);
        return -1;
    }
    // The parsed lists become the node's own: no copy needed.
    auto* node = static_cast<TENV_SERVICE_CONF_SECTION*>(malloc(sizeof(TENV_SERVICE_CONF_SECTION)));
    if (node == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        SERVICE_LOG_ERRSTATE("Failed to allocate TENV_SERVICE_CONF_SECTION! ");
        TENVServicePortInfoFree(section.pSrcPorts);
        TENVServicePortInfoFree(section.pDstPorts);
        return -1;
    }
    *node = section;
    node->next = *ppList;
    *ppList = node;
    return 0;
}
