// ioctl: a request on a device the double serves goes to the handler that
// claims its path and request; everything else to the real kernel.
#include "kdouble.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

struct Entry {
    KdIoctlMatch match;
    KdIoctlFn fn;
};
Entry gTable[64];
int gCount = 0;

}  // namespace

void kd_register_ioctl(KdIoctlMatch match, KdIoctlFn fn)
{
    if (gCount < static_cast<int>(sizeof gTable / sizeof gTable[0])) {
        gTable[gCount++] = Entry{match, fn};
    }
}

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);

    if (!KdBusy::Active() && gCount > 0) {
        KdBusy busy;
        std::string path = kd_fd_path(fd);
        for (int i = 0; i < gCount; ++i) {
            if (!gTable[i].match(path.c_str(), request)) {
                continue;
            }
            KdCall c;
            c.call = "ioctl";
            c.path = path;
            char hex[32];
            snprintf(hex, sizeof hex, "0x%lx", request);
            c.request = hex;
            long r = gTable[i].fn(c, fd, request, arg);
            if (r == KD_PASS) {
                continue;
            }
            return static_cast<int>(kd_answered(c, r));
        }
    }
    using Fn = int (*)(int, unsigned long, ...);
    static Fn real = reinterpret_cast<Fn>(kd_real("ioctl"));
    return real(fd, request, arg);
}
