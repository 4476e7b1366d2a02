#include "core/err.h"
#include "storage/vspace.h"
#include "vspace_layers.h"
#include "vspace_stack.h"

// Bottom to top; each row's name and bit are those of the layer status file.
const VSPACE_IMPLEMENT gVSpaceImplement[] = {
    {
        kVSpaceLayerOrder[0].type,  // HA
        kVSpaceLayerOrder[0].szName,
        HA_Create,
        HA_Delete,
        HA_Load,
        HA_UnLoad,
        nullptr,
        nullptr,
        vspace::ha::Status,
        vspace::ha::Startup,
        vspace::ha::Allowed,
        vspace::ha::Supported,
        vspace::NoConfigSearch,
        vspace::NoConfigList,
        vspace::NoConfigFree,
        nullptr,
    },
    {
        kVSpaceLayerOrder[1].type,  // SNAPSHOT_ORG
        kVSpaceLayerOrder[1].szName,
        vspace::snaporg::Create,
        vspace::snaporg::Delete,
        vspace::snaporg::Create,
        vspace::snaporg::Delete,
        nullptr,
        vspace::snaporg::OnlineResize,
        vspace::snaporg::Status,
        vspace::snaporg::Startup,
        vspace::snaporg::Allowed,
        vspace::snaporg::Supported,
        vspace::NoConfigSearch,
        vspace::NoConfigList,
        vspace::NoConfigFree,
        nullptr,
    },
    // The FCACHE row (kVSpaceLayerOrder[2]) goes here, above SNAPSHOT_ORG,
    // with the flash-cache layer.
    {},
};

static_assert(VSPACE_TYPE_HA == 4 && VSPACE_TYPE_SNAPSHOT_ORG == 2);

const VSPACE_IMPLEMENT* TENVVSpaceImplementGet(int type)
{
    const VSPACE_IMPLEMENT* row = vspace::RowOf(gVSpaceImplement, type);
    if (row != nullptr) {
        return row;
    }
    TLIBC_LOG_ERR("Not found implementation of %d", type);
    return nullptr;
}
