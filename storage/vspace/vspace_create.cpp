/*
 * Adds one layer of a given type to a space. Prepare checks the action and finds the device the
 * layer goes on. The row's create builds the layer there, and the new device is recorded in the
 * space's layer line with the reference and space path, stored under the space's UUID. Finish then
 * restacks the upper layers and fills szBuf. TENVVSpaceCreate runs this against the global table.
 */
#include <string>

#include "core/err.h"
#include "qvx/vspace_tables.h"
#include "storage/err.h"
#include "storage/space.h"
#include "vspace_internal.h"
#include "vspace_stack.h"

namespace qvx::vspace {

int CreateInTable(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, int type, void* pConfig, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pSpace != nullptr, -1);
    ::vspace::Prepared p;
    if (!::vspace::Prepare(table, pSpace, type, VSPACE_ACTION_CREATE, ::vspace::At::kBelow, &p)) {
        return -1;
    }
    const VSPACE_IMPLEMENT* row = p.row;
    TLIBSZHASH*& hash = p.hash;
    const std::string& below = p.dev;
    void* list = nullptr;
    // Without a caller configuration, the stored one for this layer is used. list owns it and is
    // released after the create.
    if (pConfig == nullptr) {
        int found = 0;
        pConfig = ::vspace::ConfigOf(row, pSpace, &list, &found);
    }

    char out[kVSpaceDevLen] = {};
    VSPACE_CREATE_ARGS args = {below.c_str(), pSpace, pConfig};
    // A row without create yields kVSpaceNoOperation instead; success is judged by the sign of the
    // result.
    const int created = row->pfnCreate != nullptr ? row->pfnCreate(&args, out) : kVSpaceNoOperation;
    bool ok = created >= 0;
    std::string top = below;
    if (ok) {
        // From here top is the new layer's device, even if storing the line fails, since the layer
        // itself exists.
        top = out;
        if (TLIBCSzHashSetValue(&hash, kVSpaceItemReference, pSpace->szReference) < 0 ||
            TLIBCSzHashSetValue(&hash, kVSpaceItemSpace, pSpace->szPath) < 0 ||
            TLIBCSzHashSetValue(&hash, row->szName, out) < 0 || TENVVSpaceLayerSet(p.uuid, hash) != 0) {
            ok = false;
        }
    } else {
        TLIBC_LOG_ERR("Failed to create layer on device [%s] of space [%s], ret=%d", below.c_str(), pSpace->szPath,
                      created);
    }
    ::vspace::ConfigFree(row, list);
    // The upper layers come back in any case, on the new layer or, when it
    // was not made, where they were.
    return ::vspace::Finish(table, pSpace, type, &p, top, ok, szBuf, cbBuf);
}

}  // namespace qvx::vspace

int TENVVSpaceCreate(SPACE_INFO* pSpace, int type, void* pConfig, char* szBuf, int cbBuf)
{
    return qvx::vspace::CreateInTable(gVSpaceImplement, pSpace, type, pConfig, szBuf, cbBuf);
}
