/*
 * Keeps a list of service configuration sections, each owning its own source and destination port
 * lists. Compose makes a deep copy of the caller's section, with its texts and both port lists,
 * and pushes it onto the head, so the caller keeps what it passed in. Free releases each section
 * together with both of its port lists.
 */
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "service_conf_internal.h"
#include "services/service_conf.h"

// Copies a port list node by node, keeping its order; 0, or -1 with nothing
// left behind.
static int SERVICEIPortListDup(const TENV_SERVICE_CONF_PORT* pSrc, TENV_SERVICE_CONF_PORT** ppDst)
{
    TENV_SERVICE_CONF_PORT* head = nullptr;
    // tail always points at the next link to fill, so nodes are appended in source order without a
    // walk. For a source of 80 then 443, node 80 goes into head and tail moves to its next.
    TENV_SERVICE_CONF_PORT** tail = &head;
    for (; pSrc != nullptr; pSrc = pSrc->next) {
        auto* node = static_cast<TENV_SERVICE_CONF_PORT*>(malloc(sizeof(TENV_SERVICE_CONF_PORT)));
        if (node == nullptr) {
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            SERVICE_LOG_ERRSTATE("Failed to allocate for service, tenverr=");
            // head holds only the nodes made so far, and the last of them has a null next, so this
            // frees exactly those.
            TENVServicePortInfoFree(head);
            return -1;
        }
        *node = *pSrc;
        // The copied next still points into the source list, and clearing it keeps the two lists
        // apart.
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
    }
    *ppDst = head;
    return 0;
}

// A new section node holding a copy of *pSrc (texts cut to their fields);
// NULL when memory runs out.
static TENV_SERVICE_CONF_SECTION* SERVICEISectionInfoDup(const TENV_SERVICE_CONF_SECTION* pSrc)
{
    // calloc leaves both port lists and next null, so when the first copy fails the second list is
    // still null, and the free below handles both.
    auto* node = static_cast<TENV_SERVICE_CONF_SECTION*>(calloc(1, sizeof(TENV_SERVICE_CONF_SECTION)));
    if (node == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        SERVICE_LOG_ERRSTATE("Failed to allocate TENV_SERVICE_CONF_SECTION! ");
        return nullptr;
    }
    qvx::services::CopyText(node->szName, pSrc->szName);
    qvx::services::CopyText(node->szTitleSection, pSrc->szTitleSection);
    qvx::services::CopyText(node->szTitleKey, pSrc->szTitleKey);
    qvx::services::CopyText(node->szTitle, pSrc->szTitle);
    qvx::services::CopyText(node->szDescSection, pSrc->szDescSection);
    qvx::services::CopyText(node->szDescKey, pSrc->szDescKey);
    qvx::services::CopyText(node->szDesc, pSrc->szDesc);
    node->bPortForward = pSrc->bPortForward;
    if (SERVICEIPortListDup(pSrc->pSrcPorts, &node->pSrcPorts) < 0 ||
        SERVICEIPortListDup(pSrc->pDstPorts, &node->pDstPorts) < 0) {
        // next is still null here, so only this node and whatever port list was already copied are
        // freed.
        TENVServiceSectionInfoFree(node);
        return nullptr;
    }
    return node;
}

int TENVServiceSectionInfoCompose(const TENV_SERVICE_CONF_SECTION* pSection, TENV_SERVICE_CONF_SECTION** ppList)
{
    TLIBC_CHECK_ARG(pSection != nullptr && ppList != nullptr, -1);
    TENV_SERVICE_CONF_SECTION* node = SERVICEISectionInfoDup(pSection);
    if (node == nullptr) {
        return -1;
    }
    node->next = *ppList;
    *ppList = node;
    return 0;
}

void TENVServiceSectionInfoFree(TENV_SERVICE_CONF_SECTION* pList)
{
    while (pList != nullptr) {
        TENV_SERVICE_CONF_SECTION* next = pList->next;
        TENVServicePortInfoFree(pList->pSrcPorts);
        TENVServicePortInfoFree(pList->pDstPorts);
        free(pList);
        pList = next;
    }
}
