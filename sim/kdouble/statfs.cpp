// statfs and statvfs: file-system kinds this machine's kernel lacks are
// answered per mount point by the registered handlers; every other path gets
// the real answer.
#include "kdouble.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace {

// Handlers in registration order, at most 64; kd_register_statfs ignores any beyond that.
KdStatfsFn gTable[64];
int gCount = 0;

// -1 with errno or 0 when a handler answered, KD_PASS otherwise.
long Ask(const std::string& path, struct statfs* out)
{
    // While busy, a handler's own statfs call (statfs_kinds.cpp calls statfs on the path) passes
    // straight to the real function instead of recursing. An empty path means Resolve or
    // kd_fd_path found nothing, so the real call reports the error.
    if (KdBusy::Active() || gCount == 0 || path.empty()) {
        return KD_PASS;
    }
    KdBusy busy;
    // The first handler not returning KD_PASS decides. Its -1 keeps the handler's errno, and on 0
    // its record is copied out; the result goes back through kd_answered.
    for (int i = 0; i < gCount; ++i) {
        KdCall c;
        c.call = "statfs";
        c.path = path;
        c.request = "statfs";
        struct statfs st;
        // Zeroed so fields a handler leaves unset read as 0.
        memset(&st, 0, sizeof st);
        long r = gTable[i](c, &st);
        if (r == KD_PASS) {
            continue;
        }
        if (r == 0) {
            *out = st;
        }
        return kd_answered(c, r);
    }
    return KD_PASS;
}

// realpath gives the canonical path that mount-point rules compare against. A path that does not
// resolve yields an empty string, which Ask passes on.
std::string Resolve(const char* path)
{
    if (path == nullptr) {
        return "";
    }
    char buf[PATH_MAX];
    return realpath(path, buf) != nullptr ? std::string(buf) : std::string();
}

// statfs has no separate count for unprivileged free inodes, so f_favail repeats f_ffree. The fsid
// joins the two 32-bit halves with __val[0] low: {1, 2} becomes 0x200000001.
void ToVfs(const struct statfs& s, struct statvfs* v)
{
    memset(v, 0, sizeof *v);
    v->f_bsize = static_cast<unsigned long>(s.f_bsize);
    v->f_frsize = static_cast<unsigned long>(s.f_frsize != 0 ? s.f_frsize : s.f_bsize);
    v->f_blocks = s.f_blocks;
    v->f_bfree = s.f_bfree;
    v->f_bavail = s.f_bavail;
    v->f_files = s.f_files;
    v->f_ffree = s.f_ffree;
    v->f_favail = s.f_ffree;
    v->f_fsid = static_cast<unsigned long>(static_cast<unsigned>(s.f_fsid.__val[0])) |
                (static_cast<unsigned long>(static_cast<unsigned>(s.f_fsid.__val[1])) << 32);
    v->f_flag = static_cast<unsigned long>(s.f_flags) & ~0x20UL;  // ST_VALID is statfs-only
    v->f_namemax = static_cast<unsigned long>(s.f_namelen);
}

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(kd_real(name));
}

}  // namespace

void kd_register_statfs(KdStatfsFn fn)
{
    if (gCount < static_cast<int>(sizeof gTable / sizeof gTable[0])) {
        gTable[gCount++] = fn;
    }
}

// On this machine statfs64 and statvfs64 are the same records as statfs and
// statvfs; the 64 names exist for programs built with large-file names.
extern "C" int statfs(const char* path, struct statfs* buf)
{
    // Handlers see the resolved path, but the real call still gets the caller's original path.
    long r = Ask(Resolve(path), buf);
    if (r != KD_PASS) {
        return static_cast<int>(r);
    }
    static auto real = Real<int (*)(const char*, struct statfs*)>("statfs");
    return real(path, buf);
}

extern "C" int statfs64(const char* path, struct statfs64* buf)
{
    static_assert(sizeof(struct statfs64) == sizeof(struct statfs));
    return statfs(path, reinterpret_cast<struct statfs*>(buf));
}

extern "C" int fstatfs(int fd, struct statfs* buf)
{
    long r = Ask(kd_fd_path(fd), buf);
    if (r != KD_PASS) {
        return static_cast<int>(r);
    }
    static auto real = Real<int (*)(int, struct statfs*)>("fstatfs");
    return real(fd, buf);
}

extern "C" int fstatfs64(int fd, struct statfs64* buf) { return fstatfs(fd, reinterpret_cast<struct statfs*>(buf)); }

extern "C" int statvfs(const char* path, struct statvfs* buf)
{
    struct statfs s;
    long r = Ask(Resolve(path), &s);
    // buf is converted only on success; on -1 the caller's buffer is left untouched.
    if (r == 0) {
        ToVfs(s, buf);
    }
    if (r != KD_PASS) {
        return static_cast<int>(r);
    }
    static auto real = Real<int (*)(const char*, struct statvfs*)>("statvfs");
    return real(path, buf);
}

extern "C" int statvfs64(const char* path, struct statvfs64* buf)
{
    static_assert(sizeof(struct statvfs64) == sizeof(struct statvfs));
    return statvfs(path, reinterpret_cast<struct statvfs*>(buf));
}

extern "C" int fstatvfs(int fd, struct statvfs* buf)
{
    struct statfs s;
    long r = Ask(kd_fd_path(fd), &s);
    if (r == 0) {
        ToVfs(s, buf);
    }
    if (r != KD_PASS) {
        return static_cast<int>(r);
    }
    static auto real = Real<int (*)(int, struct statvfs*)>("fstatvfs");
    return real(fd, buf);
}

extern "C" int fstatvfs64(int fd, struct statvfs64* buf)
{
    return fstatvfs(fd, reinterpret_cast<struct statvfs*>(buf));
}
