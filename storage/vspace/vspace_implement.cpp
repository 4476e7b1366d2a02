/*
 * Defines the table of layer implementations that the virtual-space code looks up by layer type
 * bit: one row per entry of kVSpaceLayerOrder, bottom to top, then an empty row. Each row gives
 * the layer's type and name and its callbacks, with nullptr in the slots a layer lacks. The
 * snapshot-origin layer uses one function for both create and load and one for both delete and
 * unload. Only the flash-cache row has configuration functions and a clean-up.
 */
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
    {
        kVSpaceLayerOrder[2].type,  // FCACHE
        kVSpaceLayerOrder[2].szName,
        FlashCache_Create,
        vspace::fcache::Delete,
        vspace::fcache::Load,
        vspace::fcache::Unload,
        vspace::fcache::Change,
        nullptr,
        vspace::fcache::Status,
        vspace::fcache::Startup,
        vspace::fcache::Allowed,
        vspace::fcache::Supported,
        vspace::fcache::ConfigSearch,
        vspace::fcache::ConfigList,
        vspace::fcache::ConfigFree,
        vspace::fcache::Cleanup,
    },
    {},
};

// The build fails unless the three type bits are 4, 2 and 1.
static_assert(VSPACE_TYPE_HA == 4 && VSPACE_TYPE_SNAPSHOT_ORG == 2 && VSPACE_TYPE_FCACHE == 1);

const VSPACE_IMPLEMENT* TENVVSpaceImplementGet(int type)
{
    // RowOf looks the row up by type; an unknown type is logged and gives nullptr.
    const VSPACE_IMPLEMENT* row = vspace::RowOf(gVSpaceImplement, type);
    if (row != nullptr) {
        return row;
    }
    TLIBC_LOG_ERR("Not found implementation of %d", type);
    return nullptr;
}
