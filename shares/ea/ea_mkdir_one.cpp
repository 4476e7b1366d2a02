// Making one companion directory: open to all, with its access-control
// list, and invisible to the Finder on HFS+.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "core/err.h"
#include "qvx/run.h"
#include "shares/ea.h"
#include "storage/err.h"
#include "storage/fs.h"

namespace {

constexpr int kFsHfsPlus = 6;

}  // namespace

int EAMkdirOne(const char* szPath)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    if (mkdir(szPath, 0777) != 0) {
        struct stat st;
        // A link in its place is not the directory: nothing is made through it.
        if (errno == EEXIST && lstat(szPath, &st) == 0 && S_ISDIR(st.st_mode)) {
            return 0;
        }
        TLIBC_ERR_SET(TENV_ERR_MKDIR);
        return -1;
    }
    // The umask must not narrow it: every user's client writes metadata here.
    // Through the name without following it (here and for the Finder's
    // flag): anyone who writes to the folder can put a link in the new
    // directory's place, and what it leads to would get the mode.
    if (fchmodat(AT_FDCWD, szPath, 0777, AT_SYMLINK_NOFOLLOW) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    if (!qvx::Run(qvx::Program({"/usr/tenv/bin/tenvacltool", "-set-eadir-acl", szPath})).Ok()) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    if (TENVGetFSType(szPath, 0) == kFsHfsPlus) {
        unsigned char finderInfo[32] = {};
        finderInfo[8] = 0x40;  // the Finder's invisible flag
        if (lsetxattr(szPath, "com.apple.FinderInfo", finderInfo, sizeof finderInfo, 0) != 0) {
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
    }
    return 0;
}
