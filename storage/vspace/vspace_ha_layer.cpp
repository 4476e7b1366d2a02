/*
 * Implements the replication (HA) layer of a virtual space through the HA interface. Create makes
 * the replicated device over the device below and Load only looks its name up, both through
 * Replicate. Delete removes it by space path, Unload does nothing, and Status always fails. The
 * layer is offered for volume and iSCSI spaces while HA is running, and it keeps no
 * configurations.
 */
#include "core/err.h"
#include "storage/ha.h"
#include "storage/space.h"
#include "storage_log.h"
#include "vspace_layers.h"

// The replicated device of the space into szOut, made first when asked.
static int Replicate(VSPACE_CREATE_ARGS* pArgs, char* szOut, bool bMake)
{
    VSPACE_REQUIRE_ARGS(pArgs != nullptr && pArgs->pSpace != nullptr && pArgs->szDevBelow != nullptr &&
                        szOut != nullptr);
    const char* space = pArgs->pSpace->szPath;
    // With bMake false the replicated device must already exist; only its name is fetched.
    if (bMake && HAISpaceCreate(space, pArgs->szDevBelow) < 0) {
        TLIBC_LOG_ERR("failed to create drbd %s", space);
        return -1;
    }
    // The name is written into szOut, up to kVSpaceDevLen.
    if (HAIDrbdNameGet(space, szOut, kVSpaceDevLen) < 0) {
        TLIBC_LOG_ERR("failed to get drbd dev name for %s", space);
        return -1;
    }
    return 0;
}

int HA_Create(VSPACE_CREATE_ARGS* pArgs, char* szOut)
{
    TENV_LOG_DEBUG("HA_Create.");
    return Replicate(pArgs, szOut, true);
}

int HA_Load(VSPACE_CREATE_ARGS* pArgs, char* szOut)
{
    TENV_LOG_DEBUG("HA_Load.");
    return Replicate(pArgs, szOut, false);
}

int HA_Delete(VSPACE_DELETE_ARGS* pArgs)
{
    TENV_LOG_DEBUG("HA_Delete.");
    VSPACE_REQUIRE_ARGS(pArgs != nullptr && pArgs->pSpace != nullptr);
    // Any nonzero result counts as failure here, not only a negative one.
    if (HAISpaceDelete(pArgs->pSpace->szPath) != 0) {
        TLIBC_LOG_ERR("failed to remove drbd %s", pArgs->pSpace->szPath);
        return -1;
    }
    return 0;
}

int HA_UnLoad(VSPACE_DELETE_ARGS*)
{
    TENV_LOG_DEBUG("HA_UnLoad.");
    return 0;
}

namespace vspace::ha {

// -1 for every space: this layer reports no status.
int Status(VSPACE_DELETE_ARGS*, int*) { return -1; }

int Startup(int) { return 0; }

int Allowed(const VSPACE_ALLOW_ARGS* pArgs)
{
    return pArgs != nullptr && (pArgs->spaceType == SPACE_TYPE_VOLUME || pArgs->spaceType == SPACE_TYPE_ISCSI) ? 1 : 0;
}

int Supported(void) { return TENVHAIsRunning(); }

}  // namespace vspace::ha

namespace vspace {

int NoConfigSearch(VSPACE_CONFIG_ARGS*, void**) { return 0; }

void* NoConfigList(void) { return nullptr; }

void NoConfigFree(void*) {}

}  // namespace vspace
