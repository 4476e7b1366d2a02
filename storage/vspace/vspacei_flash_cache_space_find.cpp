#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "dev_ident.h"
#include "storage/space.h"
#include "storage/vspace_layer.h"
#include "vspace_flash_cache.h"

int VSPACEIFlashCacheSpaceFind(SPACE_INFO* pList, uint32_t typeMask, const char* szPath, const char* szUUID,
                               SPACE_INFO** ppSpace)
{
    TLIBC_CHECK_ARG(szPath != nullptr && szUUID != nullptr && ppSpace != nullptr, -1);
    // A configuration without a UUID names no space: that is no proof that
    // its space is gone.
    if (szUUID[0] == '\0') {
        TLIBC_LOG_ERR("Failed to find real UUID of space [%s]/[%s]", szPath, szUUID);
        return -1;
    }
    SPACE_INFO* elsewhere = nullptr;
    bool unreadable = false;
    for (SPACE_INFO* s = pList; s != nullptr; s = s->next) {
        if ((s->type & typeMask) == 0) {
            continue;
        }
        char* uuid = TENVSpaceUUIDGet(s);
        if (uuid == nullptr || uuid[0] == '\0') {
            free(uuid);
            TLIBC_LOG_ERR("Failed to find real UUID of space [%s]/[%s]", s->szPath, szUUID);
            unreadable = true;
            continue;
        }
        const bool same = storage_ident::SameId(uuid, szUUID);
        free(uuid);
        if (same && strcmp(s->szPath, szPath) == 0) {
            *ppSpace = s;
            return 0;
        }
        if (same && elsewhere == nullptr) {
            elsewhere = s;
        }
    }
    if (elsewhere != nullptr) {
        *ppSpace = elsewhere;
        return 2;
    }
    // A space whose UUID could not be read may be the one looked for: that is
    // no proof that it is gone.
    return unreadable ? -1 : 1;
}
