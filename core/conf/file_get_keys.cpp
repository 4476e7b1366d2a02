#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "core/str.h"

// Reads key/value lines, split at any of the caller's delimiters, into a hash that is allocated
// when null, and returns the hash's item count. A non-empty wanted list limits the keys taken and
// lets reading stop early.
int TLIBCFileGetKeys(const char* szFile, TLIBSZLIST* pWanted, TLIBSZHASH** ppHash, const char* szDelims)
{
    TLIBC_CHECK_ARG(szFile != nullptr && ppHash != nullptr && szDelims != nullptr, -1);
    if (!qvx::conf::EnsureHash(ppHash)) {
        return -1;
    }
    // A working copy of the wanted names loses each name once its first line
    // is read, so that reading stops when every wanted key is in.
    bool selective = pWanted != nullptr && pWanted->nItem > 0;
    qvx::SzList wanted(selective ? TLIBCSzListAlloc(512) : nullptr);
    // The working copy is filled from pWanted, so names are removed only from the copy.
    if (selective && (!wanted || TLIBCSzListOr(wanted.addr(), pWanted, 0) == nullptr)) {
        TLIBC_LOG_ERR("TLIBCSzListOr() failed!! tenverr=[0x%04X]", TLIBCErrGet());
        return -1;
    }
    qvx::conf::FileLines lines;
    if (!lines.Open(szFile)) {
        return -1;
    }
    while (lines.Next()) {
        if (qvx::conf::IsComment(lines.view())) {
            continue;
        }
        char* cursor = lines.CString();
        // Lines where the split yields no key, or nothing after it, are skipped. The value is
        // everything after the split point, trimmed of white space.
        char* key = TLIBCStrSepNonEmpty(&cursor, szDelims);
        if (key == nullptr || cursor == nullptr) {
            continue;
        }
        TLIBCStrTrimSpace(key, nullptr);
        TLIBCStrTrimSpace(cursor, nullptr);
        if (*key == '\0' || *cursor == '\0') {
            continue;
        }
        // A wanted key is taken only from its first line: once its name leaves the working list,
        // its later lines fail the find.
        if (selective) {
            int idx = TLIBCSzListFind(wanted.get(), key);
            if (idx < 0) {
                continue;
            }
            TLIBCSzListRemove(wanted.get(), idx);
        }
        if (TLIBCSzHashSetValue(ppHash, key, cursor) < 0) {
            return -1;
        }
        // Stops reading once every wanted name has been taken.
        if (selective && wanted.get()->nItem == 0) {
            break;
        }
    }
    if (lines.Failed()) {
        return qvx::conf::ReadFailure(szFile);
    }
    // The count includes entries the hash held before the call.
    return (*ppHash)->nItem;
}
