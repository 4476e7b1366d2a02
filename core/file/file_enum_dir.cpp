/*
 * Appends to a caller's list the names in one directory that pass a kind filter and an optional
 * pattern, then returns the list's item count. Each entry is joined to dir and stat'ed, so a link
 * is judged by its target's kind. An entry whose joined path does not fit in 4096 bytes, or that
 * cannot be stat'ed, is skipped without error.
 */
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/raii.h"

static bool KindWanted(mode_t mode, int flags)
{
    bool dirs = (flags & TLIBC_ENUM_DIR) != 0;
    bool files = (flags & TLIBC_ENUM_FILE) != 0;
    // With no kind bit set, both kinds are wanted, so flags 0 lists directories and files alike.
    if (!dirs && !files) {
        dirs = files = true;
    }
    // stat follows links, so S_ISLNK never shows here; it is taken for files
    // all the same.
    return (dirs && S_ISDIR(mode)) || (files && (S_ISREG(mode) || S_ISLNK(mode)));
}

int TLIBCFileEnumDir(const char* dir, const char* pattern, TLIBSZLIST** list, int flags)
{
    // The list must already exist, and names are appended to it, so entries from earlier calls
    // stay and count in the result.
    if (dir == nullptr || list == nullptr || *list == nullptr || flags < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    qvx::Dir d(opendir(dir));
    if (!d) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    char path[4096];
    while (struct dirent* ent = readdir(d.get())) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0) {
            continue;
        }
        int n = snprintf(path, sizeof(path), "%s/%s", dir, ent->d_name);
        struct stat st {};
        if (n < 0 || n >= static_cast<int>(sizeof(path)) || stat(path, &st) != 0) {
            continue;
        }
        if (!KindWanted(st.st_mode, flags)) {
            continue;
        }
        // flags also goes to the matcher, so it may carry matching bits besides the kind bits.
        if (pattern != nullptr && TLIBCFileLineMatch(ent->d_name, pattern, flags) != 1) {
            continue;
        }
        // A failed push returns -1 and leaves the names pushed so far in the list.
        if (TLIBCSzListPush(list, ent->d_name) < 0) {
            return -1;
        }
    }
    return (*list)->nItem;
}
