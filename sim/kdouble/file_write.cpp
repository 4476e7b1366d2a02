// Writes to files other than the flash partitions: a "fail", "kill" or
// "stop" rule that names call=write acts on the write() and pwrite() calls
// of the files its path matches, as a full volume or a power cut between two
// writes would. Only writes such a rule names are recorded (every write would
// flood the record), as call and request "write", path the file's, key "pos"
// the offset written at. A "fail" rule fails one before it is tried; the
// other two act once it was done. Writers the double does not see (stdio,
// writev) write unrecorded.
#include <cerrno>
#include <unistd.h>

#include "kdouble.h"

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);

}  // namespace

ssize_t kd_file_write(int fd, const void* buf, size_t n, off_t at, bool positioned)
{
    static const auto realWrite = reinterpret_cast<WriteFn>(kd_real("write"));
    static const auto realPwrite = reinterpret_cast<PwriteFn>(kd_real("pwrite"));
    auto real = [&] { return positioned ? realPwrite(fd, buf, n, at) : realWrite(fd, buf, n); };
    if (KdBusy::Active()) {
        return real();
    }
    KdCall c;
    {
        KdBusy busy;
        if (!kd_any_acts_on("write")) {
            return real();
        }
        c.call = "write";
        c.path = kd_fd_path(fd);
        c.request = "write";
        c.in = long(n);
        c.Set("pos", long(positioned ? at : lseek(fd, 0, SEEK_CUR)));
        if (!kd_acted_on(c)) {
            return real();
        }
        if (int e = kd_fault(c)) {
            kd_record(c, -1, e);
            errno = e;
            return -1;
        }
    }
    const ssize_t got = real();
    c.out = got > 0 ? long(got) : 0;
    return kd_passed(c, long(got));
}
