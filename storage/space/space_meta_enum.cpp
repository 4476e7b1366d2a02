/*
 * Reads the space metadata file section by section. Each section that passes the filter is copied
 * into a new entry and appended to the caller's list.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "core/err.h"
#include "qvx/sections.h"
#include "storage/space_meta.h"
#include "root_file.h"

namespace {

// A null or empty filter field matches anything. A value missing from the file compares as "".
bool Matches(const char* szWant, const char* szHave)
{
    return szWant == nullptr || szWant[0] == '\0' || strcmp(szWant, szHave != nullptr ? szHave : "") == 0;
}

// Copies the value into the fixed field, truncated to fit, with a null value stored as "".
void CopyField(char* szDst, size_t cbDst, const char* szSrc)
{
    snprintf(szDst, cbDst, "%s", szSrc != nullptr ? szSrc : "");
}

}  // namespace

int TENVSpaceMetaEnum(const SPACE_META_FILTER* pFilter, SPACE_META** ppList)
{
    if (ppList == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    struct stat st {};
    // A file that does not exist means zero entries, not an error. Any other stat failure still
    // goes on to the read, which reports it.
    if (stat(SPACE_META_FILE, &st) != 0 && errno == ENOENT) {
        return 0;
    }
    SPACE_META_FILTER any{};
    // A null filter behaves like an all-empty one and accepts every section.
    const SPACE_META_FILTER& f = pFilter != nullptr ? *pFilter : any;
    int count = 0;
    // In /tmp: only root's own file is read.
    int r = storage_file::ReadByName(SPACE_META_FILE, [&](const char* szFile) {
        return qvx::ForEachSection(szFile, [&](const char* szName, const TLIBSZHASH* pPairs) {
            const char* reuse = TLIBCSzHashGetValue(pPairs, "reuse_space_id");
            const char* desc = TLIBCSzHashGetValue(pPairs, "desc");
            if (!Matches(f.szSpacePath, szName) || !Matches(f.szReuseSpaceId, reuse) || !Matches(f.szDesc, desc)) {
                return 0;
            }
            SPACE_META* meta = TENVSpaceMetaAlloc();
            if (meta == nullptr) {
                TLIBC_LOG_ERR("failed to alloc space meta");
                // When allocation fails, this section is skipped and the walk goes on.
                return 0;
            }
            CopyField(meta->szSpacePath, sizeof meta->szSpacePath, szName);
            CopyField(meta->szReuseSpaceId, sizeof meta->szReuseSpaceId, reuse);
            CopyField(meta->szDesc, sizeof meta->szDesc, desc);
            // Appends after whatever the list already holds. The returned count covers only the
            // entries added by this call.
            TENVSpaceMetaPush(ppList, meta);
            ++count;
            return 0;
        });
    });
    if (r != 0) {
        TLIBC_LOG_ERR("failed to enum file sections [%s] [0x%04X %s:%d]", SPACE_META_FILE, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return count;
}
