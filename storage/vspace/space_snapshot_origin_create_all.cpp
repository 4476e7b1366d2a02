/*
 * Switches the snapshot-origin setting to yes, then tries to add the layer to each volume space.
 * The setting goes back to no when it can't be stored, when enumeration fails, or when every
 * attempt fails.
 */
#include "core/err.h"
#include "core/info.h"
#include "storage/space.h"
#include "storage/vspace.h"

static const char kEnableKey[] = "enable_snapshot_origin";

int TENVSpaceSnapshotOriginCreateAll(void)
{
    SPACE_INFO* list = nullptr;
    bool ok = false;
    if (TLIBCINFOSetKeyValue(kEnableKey, "yes") < 0) {
        TLIBC_LOG_ERR("failed to set key value [%s] to yes", kEnableKey);
    } else if (TENVSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &list) < 0) {
        TLIBC_LOG_ERR("Space enumeration fail\n");
    } else {
        int created = 0;
        int failed = 0;
        for (SPACE_INFO* s = list; s != nullptr; s = s->next) {
            if (TENVSpaceSnapshotOriginCreate(s) == 0) {
                created++;
            } else {
                failed++;
            }
        }
        // One success is enough, and an empty list also passes: 0 created and 0 failed gives ok.
        ok = created > 0 || failed == 0;
    }
    if (!ok && TLIBCINFOSetKeyValue(kEnableKey, "no") < 0) {
        TLIBC_LOG_ERR("failed to set key value [%s] to no", kEnableKey);
    }
    TENVSpaceInfoListFree(list);
    return ok ? 0 : -1;
}
