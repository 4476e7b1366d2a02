#include "dev_open.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace storage_dev {

bool IsDevName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

qvx::Fd OpenBlock(const char* path, int flags)
{
    qvx::Fd fd(open(path, (flags & O_ACCMODE) | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return fd;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        return qvx::Fd();
    }
    if (!S_ISBLK(st.st_mode)) {
        errno = ENOTBLK;
        return qvx::Fd();
    }
    // Only wanted for the open: reads of the disk wait as usual.
    const int fl = fcntl(fd.get(), F_GETFL);
    if (fl < 0 || fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) {
        return qvx::Fd();
    }
    return fd;
}

qvx::Fd OpenBlockByName(const char* name, int flags, std::string* pPath)
{
    if (name == nullptr || !IsDevName(name)) {
        errno = EINVAL;
        return qvx::Fd();
    }
    const std::string path = std::string("/dev/") + name;
    if (pPath != nullptr) {
        *pPath = path;
    }
    return OpenBlock(path.c_str(), flags);
}

}  // namespace storage_dev
