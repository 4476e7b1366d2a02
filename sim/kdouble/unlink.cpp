// Removals: a power cut may fall between the removals of a sequence (the old
// files a conversion replaced, one after another). A "fail" rule that names
// call=unlink makes a removal fail before it is tried; a "kill" rule ends the
// process right after one it names was done, and a "stop" rule stops it there
// (kill.cpp). The request is "unlink" (unlink, unlinkat) or "rmdir" (rmdir,
// unlinkat with AT_REMOVEDIR); the path is the name removed, made absolute.
// Only removals that some rule names are recorded, as with renames.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kdouble.h"

namespace {

using UnlinkatFn = int (*)(int, const char*, int);

int Unlink(int dirfd, const char* path, int flags)
{
    static auto real = reinterpret_cast<UnlinkatFn>(kd_real("unlinkat"));
    if (KdBusy::Active()) {
        return real(dirfd, path, flags);
    }
    KdCall c;
    {
        KdBusy busy;
        if (!kd_any_acts_on("unlink")) {
            return real(dirfd, path, flags);
        }
        c.call = "unlink";
        c.path = kd_at_path(dirfd, path);
        c.request = (flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink";
        if (!kd_acted_on(c)) {
            return real(dirfd, path, flags);
        }
        if (int e = kd_fault(c)) {
            kd_record(c, -1, e);
            errno = e;
            return -1;
        }
    }
    return static_cast<int>(kd_passed(c, real(dirfd, path, flags)));
}

}  // namespace

extern "C" int unlinkat(int dirfd, const char* path, int flags) { return Unlink(dirfd, path, flags); }

extern "C" int unlink(const char* path) { return Unlink(AT_FDCWD, path, 0); }

extern "C" int rmdir(const char* path) { return Unlink(AT_FDCWD, path, AT_REMOVEDIR); }
