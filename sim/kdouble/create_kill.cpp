// Opens: the paths the double serves from elsewhere (kd_redirect), and
// files being created: a "kill" rule (kill.cpp) that names call=open ends
// the process with SIGKILL right after open() made a file whose path
// matches, before anything is written to it, as a crash or an out-of-memory
// kill would at that point. Only opens with O_CREAT read the rules.
// Folders being made: a "kill" or "stop" rule that names call=mkdir acts
// right after mkdir()/mkdirat() made a folder whose path matches, before
// the maker does anything more with it (gives it its owner ...).
#include "kdouble.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using OpenatFn = int (*)(int, const char*, int, ...);

// Records a creating call that succeeded when a "kill" or "stop" rule
// matches it, so that the rule counts it and acts; named: only rules that
// name the call count.
void AfterCreate(const char* call, const char* request, int dirfd, const char* path, int result, bool named)
{
    int err = errno;
    KdBusy busy;
    // A "stop" rule (kill.cpp) counts creating calls as a "kill" rule does.
    std::vector<KdRule> rules = kd_rules("kill");
    const std::vector<KdRule> stops = kd_rules("stop");
    rules.insert(rules.end(), stops.begin(), stops.end());
    if (named) {
        std::erase_if(rules, [&](const KdRule& r) {
            const std::string* c = r.Get("call");
            return c == nullptr || *c != call;
        });
    }
    if (rules.empty()) {
        errno = err;
        return;
    }
    KdCall c;
    c.call = call;
    c.path = kd_at_path(dirfd, path);
    c.request = request;
    // Only creating calls a rule names are recorded (every open would flood
    // the record); recording one lets the kill rules count it and kill.
    for (const KdRule& r : rules) {
        if (kd_rule_matches(r, c)) {
            kd_record(c, result, 0);
            break;
        }
    }
    errno = err;
}

int AfterOpen(int fd, int dirfd, const char* path, int flags)
{
    if (fd >= 0 && (flags & O_CREAT) != 0 && !KdBusy::Active()) {
        AfterCreate("open", "creat", dirfd, path, fd, false);
    }
    return fd;
}

mode_t ModeArg(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

// open(path) is openat(AT_FDCWD, path); the 64-bit names are the same calls.
// A path the double serves from elsewhere (an HFS+ resource fork) is opened
// there.
int OpenAt(int dirfd, const char* path, int flags, mode_t mode)
{
    static auto real = reinterpret_cast<OpenatFn>(kd_real("openat"));
    std::string side = dirfd == AT_FDCWD || (path != nullptr && path[0] == '/') ? kd_redirect(path, "open") : "";
    const char* target = side.empty() ? path : side.c_str();
    return AfterOpen(real(dirfd, target, flags, mode), dirfd, target, flags);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return OpenAt(AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return OpenAt(dirfd, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
extern "C" int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

extern "C" int mkdirat(int dirfd, const char* path, mode_t mode)
{
    static auto real = reinterpret_cast<int (*)(int, const char*, mode_t)>(kd_real("mkdirat"));
    const int ret = real(dirfd, path, mode);
    if (ret == 0 && !KdBusy::Active()) {
        AfterCreate("mkdir", "mkdir", dirfd, path, ret, true);
    }
    return ret;
}

extern "C" int mkdir(const char* path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }
