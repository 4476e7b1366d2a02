#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/err.h"
#include "qvx/raii.h"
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

constexpr int kHold = O_PATH | O_CLOEXEC;

// Makes the folder name in the held folder dir and opens it, giving it its
// owner when one is asked for: on the descriptor, and only when what stands
// at the name is still a folder of this process's own (the one just made),
// since the parent may be a folder others can write. A folder someone else
// made in the meantime is what was wanted; it keeps its owner.
qvx::Fd MakeDirAt(int dir, const char* name, mode_t mode, bool chownIt, uid_t uid, gid_t gid)
{
    if (mkdirat(dir, name, mode) != 0) {
        return errno == EEXIST ? qvx::Fd(openat(dir, name, kHold | O_DIRECTORY)) : qvx::Fd();
    }
    qvx::Fd made(openat(dir, name, kHold | O_DIRECTORY | O_NOFOLLOW));
    struct stat st;
    if (!made || fstat(made.get(), &st) != 0) {
        return qvx::Fd();
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        errno = EPERM;
        return qvx::Fd();
    }
    if (chownIt && fchownat(made.get(), "", uid, gid, AT_EMPTY_PATH) != 0) {
        return qvx::Fd();
    }
    return made;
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

    // Each component is looked up in the folder held before it, so a swap of
    // a folder on the way after it was reached changes nothing of the walk.
    qvx::Fd dir(open(path[0] == '/' ? "/" : ".", kHold | O_DIRECTORY));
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
        const std::string name = path.substr(end, next - end);
        end = next;
        const bool last = path.find_first_not_of('/', end) == std::string::npos;
        // A folder on the way may be reached through a link, as "mkdir -p" does.
        qvx::Fd found(dir ? openat(dir.get(), name.c_str(), kHold) : -1);
        struct stat st;
        const bool exists = found && fstat(found.get(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            dir = std::move(found);
            continue;
        }
        if (exists && !bReplace) {
            if (ppEnd != nullptr) {
                *ppEnd = szPath + end;
            }
            errno = last ? EEXIST : ENOTDIR;
            return TLIBC_ERR_SET(last ? TENV_ERR_NOT_DIR_LAST : TENV_ERR_NOT_DIR_MIDDLE), -1;
        }
        if (!dir || (exists && unlinkat(dir.get(), name.c_str(), 0) != 0) ||
            !(dir = MakeDirAt(dir.get(), name.c_str(), mkmode, chownIt, uid, gid))) {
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
