/*
 * Maps a device back to the path of the space whose layer line names it, taking the first line
 * that does.
 */
#include "core/err.h"
#include "dev_ident.h"
#include "qvx/raii.h"
#include "storage/err.h"
#include "vspace_internal.h"

// Whether any item of the hash has the value.
static bool AnyValueIs(const TLIBSZHASH* hash, const char* value)
{
    // Every item counts, not only layers, so the line's own reference or path also matches; a
    // failed enumeration reads as no match.
    qvx::SzList keys(512);
    if (!keys || TLIBCSzHashEnumKey(hash, keys.addr()) < 0) {
        return false;
    }
    for (int i = 0; i < keys.get()->nItem; i++) {
        if (storage_ident::SameId(vspace::ValueOf(hash, TLIBCSzListGet(keys.get(), i)), value)) {
            return true;
        }
    }
    return false;
}

int TENVVSpaceLayerSpacePathGet(const char* szDev, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(szDev != nullptr && szBuf != nullptr && cbBuf > 0, -1);
    int ret = -1;
    bool found = false;
    int walked = vspace::WalkEntries([&](bool parsed, const TLIBSZHASH* hash) {
        // Unreadable lines are skipped here, so a device named only on such a line gives no
        // volume.
        if (!parsed || !AnyValueIs(hash, szDev)) {
            return vspace::Visit::kNext;
        }
        found = true;
        // A match whose path CopyOut refuses still ends the walk, with -1.
        ret = vspace::CopyOut(vspace::ValueOf(hash, kVSpaceItemSpace), szBuf, cbBuf) ? 0 : -1;
        return vspace::Visit::kStop;
    });
    if (walked != 0) {
        return -1;
    }
    if (!found) {
        TLIBC_ERR_SET(TENV_ERR_NO_VOLUME);
    }
    return ret;
}
