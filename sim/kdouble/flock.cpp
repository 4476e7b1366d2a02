// Locks taken with flock: a "kill" or "stop" rule that names call=flock acts
// right after a flock() on a file whose path matches, whether the lock was
// given or refused (a non-blocking request another holder keeps from it
// ends with -1 and EWOULDBLOCK), so that a test can hold a process at its
// attempt to take a lock. The request is "sh", "ex" or "un", the key "nb" 1
// for a non-blocking request, else 0. Only flocks that some rule names are
// recorded, as with creating opens.
#include <sys/file.h>

#include <cerrno>
#include <vector>

#include "kdouble.h"

namespace {

const char* Request(int op)
{
    switch (op & ~LOCK_NB) {
    case LOCK_SH:
        return "sh";
    case LOCK_EX:
        return "ex";
    case LOCK_UN:
        return "un";
    default:
        return "?";
    }
}

}  // namespace

extern "C" int flock(int fd, int op)
{
    static auto real = reinterpret_cast<int (*)(int, int)>(kd_real("flock"));
    const int ret = real(fd, op);
    if (KdBusy::Active()) {
        return ret;
    }
    const int err = errno;
    {
        KdBusy busy;
        std::vector<KdRule> rules = kd_rules("kill");
        const std::vector<KdRule> stops = kd_rules("stop");
        rules.insert(rules.end(), stops.begin(), stops.end());
        std::erase_if(rules, [](const KdRule& r) {
            const std::string* call = r.Get("call");
            return call == nullptr || *call != "flock";
        });
        // The descriptor's path is looked up only when some rule names flocks.
        if (!rules.empty()) {
            KdCall c;
            c.call = "flock";
            c.path = kd_fd_path(fd);
            c.request = Request(op);
            c.Set("nb", (op & LOCK_NB) != 0 ? 1 : 0);
            for (const KdRule& r : rules) {
                if (kd_rule_matches(r, c)) {
                    kd_record(c, ret, err);
                    break;
                }
            }
        }
    }
    errno = err;
    return ret;
}
