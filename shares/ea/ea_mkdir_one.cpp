// Making one companion directory: open to all, with its access-control
// list, and invisible to the Finder on HFS+.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <sys/xattr.h>

#include "core/err.h"
#include "ea_internal.h"
#include "shares/ea.h"
#include "storage/err.h"
#include "storage/fs.h"

namespace {

constexpr int kFsHfsPlus = 6;

}  // namespace

int EAMkdirOne(const char* szPath)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    // Made and opened in the folder held above it: anyone who writes to the
    // share can put a link in the place of "@eaDir" at any moment, and a
    // folder made through it would be one open to all in root's folder.
    std::string name;
    const qvx::Dir parent = ea::ParentFolder(szPath, &name);
    if (!parent) {
        TLIBC_ERR_SET(TENV_ERR_MKDIR);
        return -1;
    }
    const int at = dirfd(parent.get());
    const bool made = mkdirat(at, name.c_str(), 0777) == 0;
    // A link in its place is not the directory: nothing is made through it.
    const qvx::Fd dir(
        made || errno == EEXIST ? openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
    if (!dir) {
        TLIBC_ERR_SET(TENV_ERR_MKDIR);
        return -1;
    }
    if (!made) {
        return 0;
    }
    // The umask must not narrow it: every user's client writes metadata here.
    if (fchmod(dir.get(), 0777) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    // Its list and its Finder flag go on the folder made, held: a link put
    // at its name meanwhile would hand them to a folder of root's.
    if (!ea::AclTool("-set-eadir-acl", dir.get())) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    if (TENVGetFSType(ea::HeldByPid(dir.get()).c_str(), 0) == kFsHfsPlus) {
        unsigned char finderInfo[32] = {};
        finderInfo[8] = 0x40;  // the Finder's invisible flag
        if (fsetxattr(dir.get(), "com.apple.FinderInfo", finderInfo, sizeof finderInfo, 0) != 0) {
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
    }
    return 0;
}
