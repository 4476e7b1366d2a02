#include "core/err.h"
#include "storage/space.h"
#include "storage/vspace.h"

int TENVSpaceSnapshotOriginDeleteAll(void)
{
    SPACE_INFO* list = nullptr;
    if (TENVSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &list) < 0) {
        TLIBC_LOG_ERR("Space enumeration fail\n");
        return -1;
    }
    // Each failure is logged by the delete; the other volumes go on.
    for (SPACE_INFO* s = list; s != nullptr; s = s->next) {
        TENVSpaceSnapshotOriginDelete(s);
    }
    TENVSpaceInfoListFree(list);
    return 0;
}
