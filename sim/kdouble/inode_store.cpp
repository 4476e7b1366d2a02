// Per-inode state of the handlers (creation times, DOS attribute words): one
// small file per device and inode in a folder of the state directory, so a
// lookup is one open however many files the sim has touched, and a new value
// replaces the old one by rename, which every process sees whole.
#include "kdouble.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string EntryPath(std::string_view store, uint64_t dev, uint64_t ino)
{
    char name[48];
    snprintf(name, sizeof name, "/%llu-%llu", static_cast<unsigned long long>(dev),
             static_cast<unsigned long long>(ino));
    return kd_state_path(store) + name;
}

}  // namespace

bool kd_inode_get(std::string_view store, uint64_t dev, uint64_t ino, std::string* value)
{
    int fd = open(EntryPath(store, dev, ino).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) {
        return false;
    }
    value->assign(buf, static_cast<size_t>(n));
    return true;
}

int kd_inode_put(std::string_view store, uint64_t dev, uint64_t ino, const std::string& value)
{
    const std::string path = EntryPath(store, dev, ino);
    const std::string tmp = path + "." + std::to_string(getpid()) + "." + std::to_string(gettid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT) {
        mkdir(kd_state_path(store).c_str(), 0777);
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        return -1;
    }
    ssize_t w = write(fd, value.data(), value.size());
    close(fd);
    if (w != static_cast<ssize_t>(value.size()) || rename(tmp.c_str(), path.c_str()) != 0) {
        int err = w != static_cast<ssize_t>(value.size()) ? EIO : errno;
        unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    return 0;
}
