// The appliance's HFS+ driver on a real ext4 mount: a rule
//
//     hfsplus mount=/volumeUSB1/usbshare
//
// makes every path below M answer the calls the metadata code makes as the
// driver would:
// - extended attributes named without a namespace ("com.apple.FinderInfo")
//   are kept below as "user." + name, and every "user." name is listed
//   without its prefix (by path, with and without following a link, and on
//   an open descriptor);
// - "FILE/rsrc" of a regular file FILE is its resource fork (stat, open,
//   fopen), served from a side file per inode under the state folder (an
//   empty one on first use, as every HFS+ file has a fork). Each such access
//   is recorded (call "rsrc", request "stat"/"open"/"fopen") with FILE's
//   mode, so a test sees the mode the caller gave the file meanwhile.
// A statfs rule with magic 0x482B beside it makes the volume HFS+ for the
// callers that ask.
#include "kdouble.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

bool Below(const std::string& path, const std::string& mount)
{
    return path.compare(0, mount.size(), mount) == 0 &&
           (path.size() == mount.size() || path[mount.size()] == '/' || mount == "/");
}

// Whether the resolved path lies on a mount an "hfsplus" rule names.
bool OnHfs(const std::string& resolved)
{
    if (resolved.empty()) {
        return false;
    }
    for (const KdRule& r : kd_rules("hfsplus")) {
        const std::string* m = r.Get("mount");
        if (m != nullptr && Below(resolved, *m)) {
            return true;
        }
    }
    return false;
}

// The absolute path of a file, following a final link or not.
std::string Resolve(const char* path, bool follow)
{
    char buf[PATH_MAX];
    if (follow) {
        return realpath(path, buf) != nullptr ? std::string(buf) : std::string();
    }
    std::string p(path);
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    if (realpath(dir.c_str(), buf) == nullptr) {
        return "";
    }
    std::string d(buf);
    return (d == "/" ? "" : d) + "/" + p.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool HasNamespace(const char* name)
{
    for (const char* ns : {"user.", "trusted.", "security.", "system.", "osx."}) {
        if (strncmp(name, ns, strlen(ns)) == 0) {
            return true;
        }
    }
    return false;
}

// The name to hand the real call: "user." + name on an HFS+ mount for a
// name without namespace (kept in *keep), else the name itself.
const char* Mapped(const char* path, const char* name, bool follow, std::string* keep)
{
    if (KdBusy::Active() || path == nullptr || name == nullptr || HasNamespace(name)) {
        return name;
    }
    KdBusy busy;
    if (!OnHfs(Resolve(path, follow))) {
        return name;
    }
    *keep = std::string("user.") + name;
    return keep->c_str();
}

// The same for a call on an open descriptor: the file it holds, wherever
// that is now.
const char* MappedFd(int fd, const char* name, std::string* keep)
{
    if (KdBusy::Active() || name == nullptr || HasNamespace(name)) {
        return name;
    }
    KdBusy busy;
    if (!OnHfs(kd_fd_path(fd))) {
        return name;
    }
    *keep = std::string("user.") + name;
    return keep->c_str();
}

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(kd_real(name));
}

// The names a listing call gives, without the "user." the driver's names
// are kept under; hfs tells whether the file lies on an HFS+ mount, list
// calls the real listing.
ssize_t List(bool hfs, const std::function<ssize_t(char*, size_t)>& list, char* out, size_t size)
{
    if (!hfs) {
        return list(out, size);
    }
    std::string names;
    for (;;) {
        ssize_t n = list(nullptr, 0);
        if (n < 0) {
            return -1;
        }
        names.resize(static_cast<size_t>(n));
        n = list(names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<size_t>(n));
            break;
        }
        if (errno != ERANGE) {
            return -1;
        }
    }
    std::string shown;
    for (size_t pos = 0; pos < names.size();) {
        size_t end = names.find('\0', pos);
        if (end == std::string::npos) {
            end = names.size();
        }
        std::string one = names.substr(pos, end - pos);
        shown += one.compare(0, 5, "user.") == 0 ? one.substr(5) : one;
        shown += '\0';
        pos = end + 1;
    }
    if (size == 0) {
        return static_cast<ssize_t>(shown.size());
    }
    if (size < shown.size()) {
        errno = ERANGE;
        return -1;
    }
    memcpy(out, shown.data(), shown.size());
    return static_cast<ssize_t>(shown.size());
}

using ListFn = ssize_t (*)(const char*, char*, size_t);

ssize_t ListPath(ListFn real, const char* path, char* list, size_t size, bool follow)
{
    if (KdBusy::Active() || path == nullptr) {
        return real(path, list, size);
    }
    KdBusy busy;
    return List(
        OnHfs(Resolve(path, follow)), [&](char* out, size_t n) { return real(path, out, n); }, list, size);
}

}  // namespace

std::string kd_redirect(const char* path, const char* op)
{
    if (path == nullptr || KdBusy::Active()) {
        return "";
    }
    size_t len = strlen(path);
    if (len <= 5 || strcmp(path + len - 5, "/rsrc") != 0) {
        return "";
    }
    int err = errno;
    KdBusy busy;
    std::string file(path, len - 5);
    struct stat st;
    std::string side;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && OnHfs(Resolve(file.c_str(), true))) {
        std::string dir = kd_state_path("rsrc");
        mkdir(dir.c_str(), 0777);
        side = dir + "/" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
        int fd = open(side.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
        }
        KdCall c;
        c.call = "rsrc";
        c.path = path;
        c.request = op;
        char mode[16];
        snprintf(mode, sizeof mode, "0%o", static_cast<unsigned>(st.st_mode & 07777));
        c.Set("mode", mode);
        kd_record(c, 0, 0);
    }
    errno = err;
    return side;
}

extern "C" ssize_t getxattr(const char* path, const char* name, void* value, size_t size)
{
    std::string keep;
    static auto real = Real<ssize_t (*)(const char*, const char*, void*, size_t)>("getxattr");
    return real(path, Mapped(path, name, true, &keep), value, size);
}

extern "C" ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size)
{
    std::string keep;
    static auto real = Real<ssize_t (*)(const char*, const char*, void*, size_t)>("lgetxattr");
    return real(path, Mapped(path, name, false, &keep), value, size);
}

extern "C" int setxattr(const char* path, const char* name, const void* value, size_t size, int flags)
{
    std::string keep;
    static auto real = Real<int (*)(const char*, const char*, const void*, size_t, int)>("setxattr");
    return real(path, Mapped(path, name, true, &keep), value, size, flags);
}

extern "C" int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags)
{
    std::string keep;
    static auto real = Real<int (*)(const char*, const char*, const void*, size_t, int)>("lsetxattr");
    return real(path, Mapped(path, name, false, &keep), value, size, flags);
}

extern "C" int removexattr(const char* path, const char* name)
{
    std::string keep;
    static auto real = Real<int (*)(const char*, const char*)>("removexattr");
    return real(path, Mapped(path, name, true, &keep));
}

extern "C" int lremovexattr(const char* path, const char* name)
{
    std::string keep;
    static auto real = Real<int (*)(const char*, const char*)>("lremovexattr");
    return real(path, Mapped(path, name, false, &keep));
}

extern "C" ssize_t listxattr(const char* path, char* list, size_t size)
{
    static auto real = Real<ListFn>("listxattr");
    return ListPath(real, path, list, size, true);
}

extern "C" ssize_t llistxattr(const char* path, char* list, size_t size)
{
    static auto real = Real<ListFn>("llistxattr");
    return ListPath(real, path, list, size, false);
}

extern "C" ssize_t fgetxattr(int fd, const char* name, void* value, size_t size)
{
    std::string keep;
    static auto real = Real<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
    return real(fd, MappedFd(fd, name, &keep), value, size);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    std::string keep;
    static auto real = Real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    return real(fd, MappedFd(fd, name, &keep), value, size, flags);
}

extern "C" int fremovexattr(int fd, const char* name)
{
    std::string keep;
    static auto real = Real<int (*)(int, const char*)>("fremovexattr");
    return real(fd, MappedFd(fd, name, &keep));
}

extern "C" ssize_t flistxattr(int fd, char* list, size_t size)
{
    static auto real = Real<ssize_t (*)(int, char*, size_t)>("flistxattr");
    if (KdBusy::Active()) {
        return real(fd, list, size);
    }
    KdBusy busy;
    return List(
        OnHfs(kd_fd_path(fd)), [&](char* out, size_t n) { return real(fd, out, n); }, list, size);
}
