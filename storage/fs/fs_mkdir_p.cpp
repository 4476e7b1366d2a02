#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "storage/err.h"
#include "storage/fs.h"

namespace {

// The process umask is 0 while an explicit mode is applied, and restored after.
class UmaskScope {
public:
    explicit UmaskScope(bool active) : active_(active), old_(active ? umask(0) : 0) {}
    ~UmaskScope()
    {
        if (active_) {
            umask(old_);
        }
    }

private:
    bool active_;
    mode_t old_;
};

// Makes one directory, and gives it its owner when one is asked for.
bool MakeDir(const std::string& dir, mode_t mode, bool chownIt, uid_t uid, gid_t gid)
{
    if (mkdir(dir.c_str(), mode) != 0) {
        struct stat st;
        // Made by someone else in the meantime: that is what was wanted.
        if (errno != EEXIST || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return false;
        }
        return true;
    }
    return !chownIt || chown(dir.c_str(), uid, gid) == 0;
}

}  // namespace

int TENVFSMkdirP(const char* szPath, const char** ppEnd, int bReplace, uid_t uid, gid_t gid, int mode)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    // clang-format on
    TLIBC_CHECK_ARG(0 != *szPath, -1);

    std::string path;
    try {
        path = szPath;
    } catch (const std::bad_alloc&) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    const mode_t mkmode = mode == -1 ? 0777 : static_cast<mode_t>(mode);
    UmaskScope umaskScope(mode != -1);
    const bool chownIt = !(uid == static_cast<uid_t>(-1) && gid == static_cast<gid_t>(-1));
    if (chownIt) {
        uid = uid == static_cast<uid_t>(-1) ? geteuid() : uid;
        gid = gid == static_cast<gid_t>(-1) ? getegid() : gid;
    }

    size_t end = path[0] == '/' ? 1 : 0;
    while (end < path.size()) {
        size_t next = path.find('/', end);
        if (next == std::string::npos) {
            next = path.size();
        }
        if (next == end) {  // "//": no component
            ++end;
            continue;
        }
        end = next;
        const bool last = path.find_first_not_of('/', end) == std::string::npos;
        const std::string prefix = path.substr(0, end);
        struct stat st;
        bool exists = stat(prefix.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            continue;
        }
        if (exists && !bReplace) {
            if (ppEnd != nullptr) {
                *ppEnd = szPath + end;
            }
            errno = last ? EEXIST : ENOTDIR;
            return TLIBC_ERR_SET(last ? TENV_ERR_NOT_DIR_LAST : TENV_ERR_NOT_DIR_MIDDLE), -1;
        }
        if ((exists && unlink(prefix.c_str()) != 0) || !MakeDir(prefix, mkmode, chownIt, uid, gid)) {
            if (ppEnd != nullptr) {
                *ppEnd = szPath + end;
            }
            return TLIBC_ERR_SET(TENV_ERR_MKDIR), -1;
        }
    }
    if (ppEnd != nullptr) {
        *ppEnd = szPath + path.size();
    }
    return 0;
}
