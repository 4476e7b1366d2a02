/*
 * Removes one layer of a given type from a space. Prepare finds the layer's own device, and the
 * row's delete removes it. Its key then leaves the layer line, and the device left below is worked
 * out from the remaining entries. The line is written back even after a failed delete, and Finish
 * restacks the upper layers onto the resulting device.
 */
#include <string>

#include "core/err.h"
#include "qvx/vspace_tables.h"
#include "storage/err.h"
#include "storage/space.h"
#include "vspace_internal.h"
#include "vspace_stack.h"

namespace qvx::vspace {

int DeleteInTable(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, int type, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pSpace != nullptr, -1);
    ::vspace::Prepared p;
    if (!::vspace::Prepare(table, pSpace, type, VSPACE_ACTION_DELETE, ::vspace::At::kOwn, &p)) {
        return -1;
    }
    const VSPACE_IMPLEMENT* row = p.row;
    TLIBSZHASH*& hash = p.hash;
    const std::string& dev = p.dev;

    VSPACE_DELETE_ARGS args = {dev.c_str(), pSpace};
    const int deleted = row->pfnDelete != nullptr ? row->pfnDelete(&args) : kVSpaceNoOperation;
    bool ok = deleted >= 0;
    std::string below = dev;
    if (ok) {
        TLIBCSzHashRemoveKey(hash, row->szName);
        // DeviceBelow uses the row index and the line without this layer, so the upper layers land
        // on what lay beneath it.
        below = ::vspace::DeviceBelow(table, p.index, hash, pSpace);
    } else {
        TLIBC_LOG_ERR("Failed to delete [%s] of [%s]", row->szName, pSpace->szPath);
    }
    // A failed write marks the call failed even when the layer was deleted.
    if (::vspace::WriteOrRemoveLine(p.uuid, hash) != 0) {
        ok = false;
    }
    return ::vspace::Finish(table, pSpace, type, &p, below, ok, szBuf, cbBuf);
}

}  // namespace qvx::vspace

int TENVVSpaceDelete(SPACE_INFO* pSpace, int type, char* szBuf, int cbBuf)
{
    return qvx::vspace::DeleteInTable(gVSpaceImplement, pSpace, type, szBuf, cbBuf);
}
