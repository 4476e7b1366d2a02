// fcntl: the appliance's own file-system commands go to their handlers, the
// host's commands to the real kernel.
#include "kdouble.h"

#include <cerrno>
#include <cstdarg>

namespace {

// One registered command and its handler; several entries may share a command.
struct Entry {
    int cmd;
    KdFcntlFn fn;
};
Entry gTable[64];
int gCount = 0;

using RealFn = int (*)(int, int, ...);

int Dispatch(RealFn real, int fd, int cmd, long arg)
{
    // While a KdBusy guard is alive, the table is skipped and the real fcntl runs, so fcntl calls
    // made inside a handler do not come back here.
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
            // KD_PASS declines: the search goes on to later entries for the same command, and when
            // all decline, the real call runs.
            if (r == KD_PASS) {
                continue;
            }
            return static_cast<int>(kd_answered(c, r));
        }
    }
    return real(fd, cmd, arg);
}

}  // namespace

void kd_register_fcntl(int cmd, KdFcntlFn fn)
{
    // Registrations beyond the 64 slots are dropped without notice.
    if (gCount < static_cast<int>(sizeof gTable / sizeof gTable[0])) {
        gTable[gCount++] = Entry{cmd, fn};
    }
}

extern "C" int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    // One long is always read and forwarded, even for commands that take no argument.
    long arg = va_arg(ap, long);
    va_end(ap);
    static auto real = reinterpret_cast<RealFn>(kd_real("fcntl"));
    return Dispatch(real, fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    long arg = va_arg(ap, long);
    va_end(ap);
    static auto real = reinterpret_cast<RealFn>(kd_real("fcntl64"));
    return Dispatch(real, fd, cmd, arg);
}
