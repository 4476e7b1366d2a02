// The generic `syscall` entry: the appliance kernel's numbered calls go to
// their registered handlers, every other number to the real kernel.
#include "kdouble.h"

#include <cerrno>
#include <cstdarg>

namespace {

struct Entry {
    long nr;
    KdSyscallFn fn;
};
// Holds at most 64 handlers, and registrations past that are dropped. Several may share one
// number; they are tried in registration order.
Entry gTable[64];
int gCount = 0;

}  // namespace

void kd_register_syscall(long nr, KdSyscallFn fn)
{
    if (gCount < static_cast<int>(sizeof gTable / sizeof gTable[0])) {
        gTable[gCount++] = Entry{nr, fn};
    }
}

extern "C" long syscall(long number, ...)
{
    va_list ap;
    va_start(ap, number);
    // Exactly six long arguments are taken, whatever the call needs, so every handler and the real
    // call see the same six.
    long a[6];
    for (long& v : a) {
        v = va_arg(ap, long);
    }
    va_end(ap);

    // While KdBusy::Active() is true, as it is during a handler below, no handler is consulted and
    // the call goes to the real kernel.
    if (!KdBusy::Active()) {
        for (int i = 0; i < gCount; ++i) {
            if (gTable[i].nr != number) {
                continue;
            }
            KdBusy busy;
            KdCall c;
            c.call = "syscall";
            c.request = std::to_string(number);
            long r = gTable[i].fn(c, a);
            // KD_PASS lets the next handler for the same number try; if every one passes, the real
            // call runs.
            if (r == KD_PASS) {
                continue;
            }
            return kd_answered(c, r);
        }
    }
    using Fn = long (*)(long, ...);
    // Looked up once, on the first call that reaches it.
    static Fn real = reinterpret_cast<Fn>(kd_real("syscall"));
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
