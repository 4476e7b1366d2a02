#include <dirent.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/err.h"
#include "qvx/raii.h"
#include "storage/err.h"
#include "storage/fs.h"

namespace {

// Size of the regular files of one tree. Names beginning "." are left out;
// a symbolic link counts as what it points to when that is a file, but a
// linked directory is not entered (a link back up the tree would never end).
// The working directory is never changed: callers may rely on theirs.
uint64_t TreeSize(const std::string& dir)
{
    std::vector<std::string> subdirs;
    uint64_t total = 0;
    {
        qvx::Dir d(opendir(dir.c_str()));
        if (!d) {
            return 0;
        }
        while (struct dirent* ent = readdir(d.get())) {
            if (ent->d_name[0] == '.') {
                continue;
            }
            std::string path = dir + "/" + ent->d_name;
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                total += static_cast<uint64_t>(st.st_size);
            } else if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                subdirs.push_back(std::move(path));
            }
        }
    }
    // The directory is closed before going down, so depth costs no descriptors.
    for (const std::string& sub : subdirs) {
        total += TreeSize(sub);
    }
    return total;
}

}  // namespace

uint64_t TENVFSGetFullDirSize(const char* szDir)
{
    if (szDir == nullptr || *szDir == '\0') {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    struct stat st;
    if (stat(szDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return TLIBC_ERR_SET(TENV_ERR_BAD_PATH), 0;
    }
    try {
        return TreeSize(szDir);
    } catch (const std::bad_alloc&) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), 0;
    }
}
