// settimeofday: the appliance would set its clock; the sim only records the
// request (nothing in the sim may change this machine's time).
#include "kdouble.h"

#include <cerrno>
#include <sys/time.h>

extern "C" int settimeofday(const struct timeval* tv, const struct timezone* tz)
{
    KdBusy busy;
    KdCall c;
    c.call = "settimeofday";
    c.request = "settimeofday";
    if (tv != nullptr) {
        c.in += static_cast<long>(sizeof *tv);
        c.Set("sec", static_cast<long>(tv->tv_sec));
        c.Set("usec", static_cast<long>(tv->tv_usec));
    }
    if (tz != nullptr) {
        c.in += static_cast<long>(sizeof *tz);
        c.Set("minuteswest", static_cast<long>(tz->tz_minuteswest));
    }
    if (int e = kd_fault(c)) {
        kd_record(c, -1, e);
        errno = e;
        return -1;
    }
    kd_record(c, 0, 0);
    return 0;
}
