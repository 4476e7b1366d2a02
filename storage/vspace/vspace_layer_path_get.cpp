/*
 * Finds the device of one layer type for a space chosen by reference or, when no reference is
 * given, by path, and copies it into the caller's buffer.
 */
#include "core/err.h"
#include "dev_ident.h"
#include "storage/err.h"
#include "vspace_internal.h"

int TENVVSpaceLayerPathGet(int type, const VSPACE_LAYER_PATH_SELECTOR* pSel, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(pSel != nullptr && szBuf != nullptr && cbBuf > 0, -1);
    TLIBC_CHECK_ARG(pSel->szReference != nullptr || pSel->szSpacePath != nullptr, -1);
    const VSpaceLayerName* layer = vspace::LayerByType(type);
    if (layer == nullptr) {
        TLIBC_LOG_ERR("Unknown vspace type: %d ", type);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    const char* item = pSel->szReference != nullptr ? kVSpaceItemReference : kVSpaceItemSpace;
    const char* wanted = pSel->szReference != nullptr ? pSel->szReference : pSel->szSpacePath;
    int ret = -1;
    bool decided = false;
    // The walk stops at the first matching line, or at the first unreadable one, which fails the
    // call with the child code because that line might be the space asked for.
    int walked = vspace::WalkEntries([&](bool parsed, const TLIBSZHASH* hash) {
        if (!parsed) {
            // A line that cannot be read might be the one asked for.
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            decided = true;
            return vspace::Visit::kStop;
        }
        if (!storage_ident::SameId(vspace::ValueOf(hash, item), wanted)) {
            return vspace::Visit::kNext;
        }
        decided = true;
        const char* dev = vspace::ValueOf(hash, layer->szName);
        // The space has a line but no device in this layer: not found, unlike no line at all.
        if (*dev == '\0') {
            TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND);
        } else if (vspace::CopyOut(dev, szBuf, cbBuf)) {
            ret = 0;
        }
        return vspace::Visit::kStop;
    });
    if (walked != 0) {
        return -1;
    }
    // No line matched: no volume, and ret is still -1.
    if (!decided) {
        TLIBC_ERR_SET(TENV_ERR_NO_VOLUME);
    }
    return ret;
}
