/*
 * Builds a list of port entries by pushing a checked copy of each caller entry onto the head, so
 * the list reads newest first, and frees such a list node by node. An entry passes only with
 * direction and kind each 0 or 1 and at least one of the TCP and UDP bits. For kind 1 its last
 * port must also not be below its first.
 */
#include <cstdlib>

#include "core/err.h"
#include "service_conf_internal.h"
#include "services/service_conf.h"

int SERVICEIPortNodePush(const TENV_SERVICE_CONF_PORT* pPort, TENV_SERVICE_CONF_PORT** ppList)
{
    auto* node = static_cast<TENV_SERVICE_CONF_PORT*>(malloc(sizeof(TENV_SERVICE_CONF_PORT)));
    if (node == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        SERVICE_LOG_ERRSTATE("Failed to allocate TENV_SERVICE_CONF_PORT! ");
        return -1;
    }
    *node = *pPort;
    node->next = *ppList;
    *ppList = node;
    return 0;
}

int TENVServicePortInfoCompose(const TENV_SERVICE_CONF_PORT* pPort, TENV_SERVICE_CONF_PORT** ppList)
{
    if (pPort == nullptr || ppList == nullptr || (pPort->direction != 0 && pPort->direction != 1) ||
        (pPort->kind != 0 && pPort->kind != 1) ||
        (pPort->protocol & (TENV_SERVICE_PROTO_TCP | TENV_SERVICE_PROTO_UDP)) == 0 ||
        (pPort->kind == 1 && pPort->last < pPort->first)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        SERVICE_LOG_ERRSTATE("Bad Parameters!");
        return -1;
    }
    return SERVICEIPortNodePush(pPort, ppList);
}

void TENVServicePortInfoFree(TENV_SERVICE_CONF_PORT* pList)
{
    while (pList != nullptr) {
        TENV_SERVICE_CONF_PORT* next = pList->next;
        free(pList);
        pList = next;
    }
}
