// fcntl: the appliance's own file-system commands go to their handlers, the
// host's commands to the real kernel.
#include "kdouble.h"

#include <cerrno>
#include <cstdarg>

namespace {

struct Entry {
    int cmd;
    KdFcntlFn fn;
};
Entry gTable[64];
int gCount = 0;

int Dispatch(const char* realName, int fd, int cmd, long arg)
{
    if (!KdBusy::Active()) {
        for (int i = 0; i < gCount; ++i) {
            if (gTable[i].cmd != cmd) {
                continue;
            }
            KdBusy busy;
            KdCall c;
            c.call = "fcntl";
            c.path = kd_fd_path(fd);
            c.request = std::to_string(cmd);
            long r = gTable[i].fn(c, fd, cmd, arg);
            if (r == KD_PASS) {
                continue;
            }
            int err = errno;
            kd_record(c, r, err);
            errno = err;
            return static_cast<int>(r);
        }
    }
    using Fn = int (*)(int, int, ...);
    Fn real = reinterpret_cast<Fn>(kd_real(realName));
    return real(fd, cmd, arg);
}

}  // namespace

void kd_register_fcntl(int cmd, KdFcntlFn fn)
{
    if (gCount < static_cast<int>(sizeof gTable / sizeof gTable[0])) {
        gTable[gCount++] = Entry{cmd, fn};
    }
}

extern "C" int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    long arg = va_arg(ap, long);
    va_end(ap);
    return Dispatch("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    long arg = va_arg(ap, long);
    va_end(ap);
    return Dispatch("fcntl64", fd, cmd, arg);
}
