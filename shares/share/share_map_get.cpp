/*
 * Reads a share from the share map, following at most one "guid" link to its data section. It
 * returns 0 when the map, the entry or its display name is missing, 1 with the share in *ppShare,
 * 2 when a share of that name is also in the database, and -1 on errors.
 */
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "share_internal.h"

int TENVShareMapGet(const char* szName, TENV_SHARE** ppShare)
{
    TLIBC_CHECK_ARG(nullptr != szName && nullptr != ppShare, -1);
    struct stat st {};
    // A map file that cannot be stat'ed means no entry, not an error.
    if (stat(TENV_SHARE_MAP, &st) != 0) {
        return 0;
    }
    qvx::SzHash h(1024);
    if (!h) {
        TLIBC_LOG_ERR("Failed to allocate hash, errno=0x%04X", TLIBCErrGet());
        return -1;
    }
    std::string section = szName;
    // One "guid" link at most: a link to a link (a cycle) is no entry.
    for (int hop = 0; hop < 2; hop++) {
        // Cleared on each hop so that the link section's pairs never mix with the data section's.
        TLIBCSzHashRemoveAll(h.get());
        const int n = TLIBCFileGetSection(TENV_SHARE_MAP, section.c_str(), h.addr());
        if (n < 0) {
            TLIBC_LOG_ERR("Failed to get %s from /usr/tenv/etc/share_right.map, errno=0x%04X", section.c_str(),
                          TLIBCErrGet());
            return -1;
        }
        const char* guid = TLIBCSzHashGetValue(h.get(), "guid");
        if (guid == nullptr) {
            break;
        }
        // A second guid means a chain longer than one link: for example, A links to B and B links
        // on, so the result is 0.
        if (hop == 1) {
            return 0;
        }
        section = guid;
    }
    // After the break, h holds the section that has no guid.
    const char* display = TLIBCSzHashGetValue(h.get(), "display name");
    if (display == nullptr) {
        return 0;
    }
    const std::string name = display;
    qvx::Malloced<TENV_SHARE> share(ShareAllocFromConf(name.c_str(), h.get()));
    if (!share) {
        TLIBC_LOG_ERR("Failed to ShareAllocFromConf(%s), tenverr=0x%04X", name.c_str(), TLIBCErrGet());
        return -1;
    }
    int rc = 1;
    TENV_SHARE_DB* db = TENVShareDBOpen();
    char key[qvx::shares::kShareKeySize];
    const int cbKey = qvx::shares::ShareKey(name.c_str(), key);
    // A failure to open the database or build the key is not an error; the result stays 1.
    if (db != nullptr && cbKey > 0 && TENVShareDBCheckExists(db, key, cbKey, nullptr, 0) == 1) {
        TLIBC_ERR_SET(TENV_ERR_SHARE_EXISTS);
        rc = 2;
    }
    if (db != nullptr) {
        TENVShareDBClose(db);
    }
    // The caller's previous share is freed and replaced.
    TENVShareFree(*ppShare);
    *ppShare = share.release();
    return rc;
}
