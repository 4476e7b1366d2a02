/*
 * Removes every layer recorded for a space, walking from the last table row back to the first and
 * using the devices in the space's layer line. Rows with no device are skipped, and the first
 * failed delete stops the walk. On success szBuf gets the bare space device, and the space's top
 * and origin device fields are cleared. On failure the error is TENV_ERR_VSPACE_STEP.
 * TENVVSpaceDeleteAll runs this against the global table.
 */
#include <string>

#include "core/err.h"
#include "qvx/vspace_tables.h"
#include "storage/err.h"
#include "storage/space.h"
#include "vspace_internal.h"
#include "vspace_stack.h"

namespace qvx::vspace {

int DeleteAllInTable(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pSpace != nullptr, -1);
    char* uuid = nullptr;
    TLIBSZHASH* hash = nullptr;
    if (!::vspace::CommonInput(pSpace, &uuid, &hash)) {
        return -1;
    }
    int ret = 0;
    // The reverse walk takes off later rows before earlier ones; with three rows the order is 2,
    // 1, 0.
    for (int i = ::vspace::RowCount(table) - 1; i >= 0; i--) {
        const VSPACE_IMPLEMENT& row = table[i];
        const std::string dev = ::vspace::ValueOf(hash, row.szName);
        if (dev.empty()) {
            continue;
        }
        VSPACE_DELETE_ARGS args = {dev.c_str(), pSpace};
        if ((row.pfnDelete != nullptr ? row.pfnDelete(&args) : kVSpaceNoOperation) < 0) {
            TLIBC_LOG_ERR("Failed to delete [%s]", row.szName);
            ret = -1;
            break;
        }
        // The key is removed only after a successful delete, so the written line still lists the
        // layer that failed.
        TLIBCSzHashRemoveKey(hash, row.szName);
    }
    // After a stop the line keeps the layers still there and loses those
    // already gone, so that a later attempt starts where this one stopped.
    if (::vspace::WriteOrRemoveLine(uuid, hash) != 0) {
        ret = -1;
    }
    if (ret == 0) {
        const char* space = ::vspace::ValueOf(hash, kVSpaceItemSpace);
        ::vspace::CopyDev(*space != '\0' ? space : pSpace->szPath, szBuf, cbBuf);
        pSpace->szTopDev[0] = '\0';
        pSpace->szOriginDev[0] = '\0';
    } else {
        TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
    }
    TENVVSpaceCommonInputFree(uuid, hash);
    return ret;
}

}  // namespace qvx::vspace

int TENVVSpaceDeleteAll(SPACE_INFO* pSpace, char* szBuf, int cbBuf)
{
    return qvx::vspace::DeleteAllInTable(gVSpaceImplement, pSpace, szBuf, cbBuf);
}
