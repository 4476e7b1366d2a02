/*
 * Finds the expansion unit that holds a disk. It walks the merged units from TENVEBoxHostInfoEnum
 * and looks szDisk up in each unit's disk list. On the first hit it writes "model-unitNo" into
 * szName and returns the disk's index in that list; otherwise it returns -1 and leaves szName
 * untouched.
 */
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "ebox_internal.h"

int TENVEBoxDiskLocate(const char* szDisk, char* szName, int cbName)
{
    TLIBC_CHECK_ARG(szDisk != nullptr && szName != nullptr && cbName > 0, -1);
    if (!TENVEBoxIsSupported()) {
        return -1;
    }
    EBOX_HOST_INFO* list = nullptr;
    int units = TENVEBoxHostInfoEnum(&list);
    int pos = -1;
    for (EBOX_HOST_INFO* u = units > 0 ? list : nullptr; u != nullptr; u = u->pNext) {
        pos = u->pDevList != nullptr ? TLIBCSzListFind(u->pDevList, szDisk) : -1;
        if (pos < 0) {
            continue;
        }
        const char* model =
            u->handle.ModelNameGet != nullptr ? u->handle.ModelNameGet(&u->handle) : qvx::ebox::kUnknownModel;
        char name[EBOX_ID_MAX];
        snprintf(name, sizeof name, "%s-%u", model, static_cast<unsigned>(u->unitNo));
        // Drops a leading "Tenvarix-" (9 bytes), so model "Tenvarix-KQM" on unit 2 shows as
        // "KQM-2".
        const char* shown = strncmp(name, "Tenvarix-", 9) == 0 ? name + 9 : name;
        snprintf(szName, cbName, "%s", shown);
        break;
    }
    TENVEBoxHostInfoListFree(list);
    return pos;
}
