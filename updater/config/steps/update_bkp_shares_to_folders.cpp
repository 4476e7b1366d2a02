/*
 * Rewrites each section of a backup file so that its comma-separated bkp_shares becomes a
 * colon-separated bkp_folders list, and drops bkp_shares. A missing or non-regular file is left
 * alone. Sections are read one at a time into one reused hash and written back whole.
 */
#include <sys/stat.h>

#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "section_pairs.h"
#include "updater/config.h"

// "a,b" as the folder list "/a:/b"; false when it would not fit the 4093
// characters the readers of the list allow.
static bool FoldersOfShares(const char* shares, std::string& folders)
{
    // Example: "a,b" yields "/a:/b"; an empty list yields "" and passes the length check.
    folders.assign(shares[0] != '\0' ? "/" : "");
    for (const char* p = shares; *p != '\0'; ++p) {
        if (*p == ',') {
            folders += ":/";
        } else {
            folders += *p;
        }
    }
    return folders.size() <= 4093;
}

int UpdateBkpSharesToFolders(const char* file)
{
    struct stat st {};
    if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    qvx::SzHash pairs(1024);
    qvx::SzList sections(1024);
    if (!pairs || !sections) {
        TLIBC_LOG_ERR("Out of memory");
        return -1;
    }
    int n = TLIBCFileEnumSection(file, sections.addr());
    if (n < 0) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        const char* section = TLIBCSzListGet(sections.get(), i);
        TLIBCSzHashRemoveAll(pairs.get());
        if (qvx::updater::ReadSectionPairs(file, section, pairs.addr()) < 0) {
            return -1;
        }
        const char* shares = TLIBCSzHashGetValue(pairs.get(), "bkp_shares");
        // A section that already has bkp_folders keeps that value, and only a leftover bkp_shares
        // is removed, so a second run changes nothing.
        if (TLIBCSzHashGetValue(pairs.get(), "bkp_folders") == nullptr) {
            std::string folders;
            if (shares == nullptr || !FoldersOfShares(shares, folders)) {
                TLIBC_LOG_ERR("Fail to convert bkp_share to bkp_folder in %s", file);
                return -1;
            }
            if (TLIBCSzHashSetValue(pairs.addr(), "bkp_folders", folders.c_str()) < 0) {
                return -1;
            }
        } else if (shares == nullptr) {
            continue;  // converted already: the section stays as it is
        }
        TLIBCSzHashRemoveKey(pairs.get(), "bkp_shares");
        // Any failed read or write returns -1, leaving earlier sections converted and later ones
        // untouched.
        if (TLIBCFileSetSection(file, section, nullptr, pairs.get(), "\t%s=\"%s\"\n") != 1) {
            return -1;
        }
    }
    return 0;
}
