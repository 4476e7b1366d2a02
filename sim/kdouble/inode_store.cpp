// Per-inode state of the handlers (creation times, DOS attribute words): one
// entry per device and inode in a folder of the state directory, so a lookup
// is one call however many files the sim has touched. The value is held by a
// symbolic link's text: read with one readlink, and replaced by a rename,
// which every process sees whole.
#include "kdouble.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name beside an entry that this thread writes its new value under,
// made once a thread (and again in a forked child): two calls a write saved.
thread_local std::string tSuffix;

std::string& Suffix()
{
    if (tSuffix.empty()) {
        tSuffix = "." + std::to_string(getpid()) + "." + std::to_string(gettid());
    }
    return tSuffix;
}

__attribute__((constructor)) void ForgetSuffixInChildren()
{
    pthread_atfork(nullptr, nullptr, [] { tSuffix.clear(); });
}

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
    char buf[256];
    ssize_t n = readlink(EntryPath(store, dev, ino).c_str(), buf, sizeof buf);
    if (n <= 0) {
        return false;
    }
    value->assign(buf, static_cast<size_t>(n));
    return true;
}

int kd_inode_put(std::string_view store, uint64_t dev, uint64_t ino, const std::string& value)
{
    const std::string path = EntryPath(store, dev, ino);
    const std::string tmp = path + Suffix();
    int r = symlink(value.c_str(), tmp.c_str());
    if (r != 0 && errno == ENOENT) {
        mkdir(kd_state_path(store).c_str(), 0777);
        r = symlink(value.c_str(), tmp.c_str());
    }
    if (r != 0 && errno == EEXIST) {
        // Left by a thread of a process of this number that was killed.
        unlink(tmp.c_str());
        r = symlink(value.c_str(), tmp.c_str());
    }
    if (r != 0) {
        return -1;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    return 0;
}
