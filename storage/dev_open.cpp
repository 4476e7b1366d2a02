#include "dev_open.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace storage_dev {

bool IsDevName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

qvx::Fd OpenBlock(const char* path, int flags, Also also)
{
    // O_PATH opens no device and waits on no FIFO: the node is judged first.
    const int follow = also == Also::kLinkAndImage ? 0 : O_NOFOLLOW;
    qvx::Fd node(open(path, O_PATH | follow | O_CLOEXEC));
    if (!node) {
        return node;
    }
    struct stat st;
    if (fstat(node.get(), &st) != 0) {
        return qvx::Fd();
    }
    if (!S_ISBLK(st.st_mode) && !(also == Also::kLinkAndImage && S_ISREG(st.st_mode))) {
        errno = ENOTBLK;
        return qvx::Fd();
    }
    // The node judged, whatever stands at the name by now.
    const std::string self = "/proc/self/fd/" + std::to_string(node.get());
    return qvx::Fd(open(self.c_str(), (flags & O_ACCMODE) | O_CLOEXEC));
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
