// The settable clock: a "clock now=SECONDS [at=SECONDS]" rule makes the
// real-time clocks answer now plus the real seconds elapsed since at (frozen
// at now without at), so tests reach any date without waiting. Monotonic and
// CPU clocks stay real. These calls are frequent and leave no record. Like
// libc, the functions take their non-null pointers as given.
#include "kdouble.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/time.h>

namespace {

using ClockGettimeFn = int (*)(clockid_t, struct timespec*);
using GettimeofdayFn = int (*)(struct timeval*, void*);
using TimeFn = time_t (*)(time_t*);

ClockGettimeFn RealClockGettime()
{
    static const auto fn = reinterpret_cast<ClockGettimeFn>(kd_real("clock_gettime"));
    return fn;
}

struct ClockRule {
    bool set = false;
    int64_t now = 0;
    bool running = false;
    int64_t at = 0;
};

// The clock rule is taken again only when the rules changed: a program may
// ask the time thousands of times.
struct Cache {
    bool valid = false;
    unsigned long version = 0;
    ClockRule rule;
};
thread_local Cache tCache;

ClockRule CurrentRule()
{
    Cache& c = tCache;
    const unsigned long version = kd_rules_version();
    if (c.valid && c.version == version) {
        return c.rule;
    }
    ClockRule rule;
    for (const KdRule& r : kd_rules("clock")) {
        if (r.Get("now") == nullptr) {
            continue;
        }
        rule.set = true;
        rule.now = r.Num("now", 0);
        rule.running = r.Get("at") != nullptr;
        rule.at = r.Num("at", 0);
        break;
    }
    c = Cache{true, version, rule};
    return rule;
}

bool IsRealTime(clockid_t id)
{
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_REALTIME_ALARM || id == CLOCK_TAI;
}

// The set time, or false when no rule sets one (the caller asks the real clock).
bool SetTime(struct timespec* ts)
{
    if (KdBusy::Active()) {
        return false;
    }
    KdBusy busy;
    ClockRule rule = CurrentRule();
    if (!rule.set) {
        return false;
    }
    int64_t ns = rule.now * 1000000000LL;
    if (rule.running) {
        struct timespec real {};
        RealClockGettime()(CLOCK_REALTIME, &real);
        ns += (static_cast<int64_t>(real.tv_sec) - rule.at) * 1000000000LL + real.tv_nsec;
    }
    int64_t sec = ns / 1000000000LL;
    int64_t rest = ns % 1000000000LL;
    if (rest < 0) {
        rest += 1000000000LL;
        --sec;
    }
    ts->tv_sec = static_cast<time_t>(sec);
    ts->tv_nsec = static_cast<long>(rest);
    return true;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* ts)
{
    if (IsRealTime(id) && SetTime(ts)) {
        return 0;
    }
    return RealClockGettime()(id, ts);
}

extern "C" int gettimeofday(struct timeval* tv, void* tz)
{
    static const auto real = reinterpret_cast<GettimeofdayFn>(kd_real("gettimeofday"));
    struct timespec ts;
    if (SetTime(&ts)) {
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
        if (tz != nullptr) {
            struct timeval ignored;
            real(&ignored, tz);
        }
        return 0;
    }
    return real(tv, tz);
}

extern "C" time_t time(time_t* out)
{
    struct timespec ts;
    if (SetTime(&ts)) {
        if (out != nullptr) {
            *out = ts.tv_sec;
        }
        return ts.tv_sec;
    }
    static const auto real = reinterpret_cast<TimeFn>(kd_real("time"));
    return real(out);
}
