// Steps the share and service folder moves share: which folders may be
// removed, removing them, and copying a tree that must arrive whole.
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "core/err.h"
#include "move_internal.h"
#include "qvx/run.h"
#include "shares/share_move.h"
#include "storage/volume_path.h"

namespace qvx::shares::move {

bool RemovableFolder(const char* szPath)
{
    VOL_PATH_INFO info{};
    if (szPath == nullptr || TENVVolumePathParse(szPath, &info) != 0) {
        return false;
    }
    const size_t rootLen = strlen(info.szVolPath);
    if (szPath[rootLen] != '/') {
        return false;
    }
    // Every component below the root is a real name, and something is left.
    std::string_view rest(szPath + rootLen);
    bool any = false;
    while (!rest.empty()) {
        rest.remove_prefix(1);
        const size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view name = rest.substr(0, end);
        if (name == "." || name == "..") {
            return false;
        }
        any = any || !name.empty();
        rest.remove_prefix(end);
    }
    if (!any) {
        return false;
    }
    // No link from the root down: the removal stays inside this volume.
    std::string prefix(szPath, rootLen);
    std::string_view tail(szPath + rootLen);
    for (;;) {
        struct stat st;
        if (lstat(prefix.c_str(), &st) != 0) {
            return true;  // nothing there to remove through
        }
        if (S_ISLNK(st.st_mode)) {
            return false;
        }
        if (tail.empty()) {
            return true;
        }
        const size_t next = std::min(tail.find('/', 1), tail.size());
        prefix.append(tail.substr(0, next));
        tail.remove_prefix(next);
    }
}

bool RemoveTree(const char* szPath) { return qvx::Run(qvx::Program({"/bin/rm", "-Rf", szPath})).Ok(); }

int CopyWhole(const char* szSrc, const char* szDst, const TENV_COPY_OPT& opt)
{
    CopyTally tally;
    if (CopyDirectory(szSrc, szDst, &opt, &tally) != 0) {
        return -1;
    }
    if (tally.cancelled) {
        return TLIBC_ERR_SET(TENV_ERR_COPY_CANCELLED), -1;
    }
    if (tally.failed != 0) {
        return TLIBC_ERR_SET(TENV_ERR_COPY_FAILED), -1;
    }
    return 0;
}

bool StagingPath(const char* szPath, std::string* pOut)
{
    char root[4096], name[4096];
    if (SHAREIMoveVolRootGet(szPath, root, sizeof root) != 0 || SHAREIMoveNameGet(szPath, name, sizeof name) != 0) {
        return false;
    }
    *pOut = std::string(root) + "/" TENV_SHARE_TMP_DIR "/" + name;
    return true;
}

}  // namespace qvx::shares::move
