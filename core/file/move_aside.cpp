#include "qvx/move_aside.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/err.h"
#include "qvx/raii.h"

namespace qvx {

bool MoveAside(const char* path, bool (*keep)(const struct stat& st))
{
    struct stat st;
    if (lstat(path, &st) != 0) {
        return errno == ENOENT;
    }
    if (keep(st)) {
        return true;  // the caller's own, put there meanwhile
    }
    std::string aside = std::string(path) + ".aside.XXXXXX";
    const bool dir = S_ISDIR(st.st_mode);
    if (dir ? mkdtemp(aside.data()) == nullptr : !Fd(mkstemp(aside.data()))) {
        TLIBC_LOG_ERR("no name to move %s aside to, errno=%d/%m", path, errno);
        return false;
    }
    // A folder goes over the empty folder made for it, anything else over the
    // empty file; one of another kind put at the name meanwhile fails.
    if (rename(path, aside.c_str()) != 0) {
        const int err = errno;
        dir ? rmdir(aside.c_str()) : unlink(aside.c_str());
        TLIBC_LOG_ERR("moving %s aside failed, errno=%d", path, err);
        return err == ENOENT;
    }
    TLIBC_LOG_ERR("%s was not the caller's own (owner %u, mode %04o): moved aside to %s", path,
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777), aside.c_str());
    return true;
}

}  // namespace qvx
