#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "core/conf.h"
#include "core/err.h"
#include "dev_ident.h"
#include "qvx/raii.h"
#include "root_file.h"
#include "vspace_internal.h"

// The entry of the line with that key; false with the code set.
static bool EntryByKey(const char* szFile, const char* szKey, std::string* entry)
{
    if (szKey[0] == '\0') {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), false;  // no line is the space of none
    }
    char buf[1024];
    // Read only as root's own file: its lines name devices that are taken
    // down for the space (a file refused reads as one that cannot be opened).
    int ret = storage_file::ReadByName(
        szFile, [&](const char* szName) { return TLIBCFileGetKeyValue(szName, szKey, buf, sizeof buf, 0); });
    if (ret > 0) {
        entry->assign(buf);
        return true;
    }
    if (ret < 0 && TLIBCErrGet() == TLIBC_ERR_OPEN) {
        TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND);
    } else if (ret < 0) {
        TLIBC_LOG_ERR("failed to get key (%s) from %s. [0x%04X %s:%d]", szKey, szFile, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
    }
    return false;
}

// The key and entry of the first line whose SPACE item is the path; false
// with 0x2000 when there is none.
static bool EntryBySpacePath(const char* szFile, const char* szPath, std::string* key, std::string* entry)
{
    qvx::File fp(vspace::OpenStatusFile(szFile, "r"));
    if (!fp) {
        TLIBC_LOG_ERR("failed to fopen [%s], errno=%m", szFile);
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), false;
    }
    vspace::LineReader lines(fp.get());
    std::string_view line;
    while (lines.Next(&line)) {
        std::string_view k, e;
        // A line without a SPACE item names no space, not the one of an empty
        // path: its layers would be taken down for it.
        if (vspace::SplitStatusLine(line, &k, &e) && storage_ident::SameId(vspace::SpaceItemOf(e), szPath)) {
            key->assign(k);
            entry->assign(e);
            return true;
        }
    }
    return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), false;
}

int TENVVSpaceLayerGet(const char* szFile, const VSPACE_LAYER_SELECTOR* pSel, TLIBSZHASH** ppHash,
                       VSPACE_LAYER_ENTRY** ppList)
{
    TLIBC_CHECK_ARG(szFile != nullptr && pSel != nullptr, -1);
    TLIBC_CHECK_ARG(pSel->szKey != nullptr || pSel->szSpacePath != nullptr, -1);
    TLIBC_CHECK_ARG(ppHash == nullptr || *ppHash != nullptr, -1);
    struct stat st;
    if (stat(szFile, &st) != 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), -1;
    }
    FILE* lock = nullptr;
    if (TENVVSpaceLayerLock(VSPACE_LAYER_LOCK_SHARED, &lock) != 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_LOCK), -1;
    }
    std::string key, entry;
    bool found = pSel->szKey != nullptr ? EntryByKey(szFile, pSel->szKey, &entry)
                                        : EntryBySpacePath(szFile, pSel->szSpacePath, &key, &entry);
    int ret = -1;
    if (found && TENVVSpaceLayerEntryParse(entry.c_str(), ppHash, ppList) == 0) {
        ret = 0;
        if (ppHash != nullptr && TLIBCSzHashSetValue(ppHash, kVSpaceItemUUID, key.c_str()) < 0) {
            if (ppList != nullptr) {
                TENVVSpaceLayerEntryFree(*ppList);
                *ppList = nullptr;
            }
            ret = -1;
        }
    }
    TENVVSpaceLayerUnlock(&lock);
    return ret;
}
