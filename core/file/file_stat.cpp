/*
 * Wraps the TENV stat calls. Each public variant checks its arguments, calls the kernel stat and
 * hands the result to Finish. Finish sets a read error on failure and, when TENVST_FILL_CRTIME is
 * asked for, fills in a missing creation time. The plain variants refuse the caseless flag, and
 * the caseless variants add it. The descriptor variant refuses it with a kernel-call error
 * instead.
 */
#include "core/err.h"
#include "core/file.h"
#include "qvx/tenv_stat.h"

namespace {

bool Unset(int32_t sec) { return sec == 0 || sec == -1; }

bool Earlier(const TENVTIMESPEC& a, const TENVTIMESPEC& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A file system that keeps no creation time gives 0 or -1; the earliest of the
// other times is the best estimate of when the file came to be.
void FillCrtime(TENVSTAT* st)
{
    // The fields are decoded into a plain struct, changed there and encoded back, so st is
    // rewritten only when crtim is unset.
    TENVSTAT_FIELDS f{};
    qvx::kernel::StatDecode(st, &f);
    if (!Unset(f.st_crtim.tv_sec)) {
        return;
    }
    // For example, mtime 100, ctime 90 and atime 80 give a crtime of 80; an atime of 0 or -1 is
    // skipped, which leaves 90.
    TENVTIMESPEC earliest = Earlier(f.st_mtim, f.st_ctim) ? f.st_mtim : f.st_ctim;
    if (!Unset(f.st_atim.tv_sec) && Earlier(f.st_atim, earliest)) {
        earliest = f.st_atim;
    }
    f.st_crtim = earliest;
    qvx::kernel::StatEncode(&f, st);
}

// What every variant does with the kernel's answer.
int Finish(int kernelResult, int flags, TENVSTAT* st)
{
    if (kernelResult < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return -1;
    }
    if (flags & TENVST_FILL_CRTIME) {
        FillCrtime(st);
    }
    return 0;
}

}  // namespace

int TLIBCFileStat(const char* path, int flags, TENVSTAT* st)
{
    TLIBC_CHECK_ARG(path != nullptr && st != nullptr, -1);
    TLIBC_CHECK_ARG(!(flags & TENVST_IS_CASELESS), -1);
    return Finish(TENVStat(path, flags, st), flags, st);
}

int TLIBCFileLStat(const char* path, int flags, TENVSTAT* st)
{
    TLIBC_CHECK_ARG(path != nullptr && st != nullptr, -1);
    TLIBC_CHECK_ARG(!(flags & TENVST_IS_CASELESS), -1);
    return Finish(TENVLStat(path, flags, st), flags, st);
}

int TLIBCFileStatCaseless(const char* path, int flags, TENVSTAT* st)
{
    TLIBC_CHECK_ARG(path != nullptr && st != nullptr, -1);
    // The caller's flags, without the added caseless bit, go to Finish, where only the crtime bit
    // is read.
    return Finish(TENVStat(path, flags | TENVST_IS_CASELESS, st), flags, st);
}

int TLIBCFileLStatCaseless(const char* path, int flags, TENVSTAT* st)
{
    TLIBC_CHECK_ARG(path != nullptr && st != nullptr, -1);
    return Finish(TENVLStat(path, flags | TENVST_IS_CASELESS, st), flags, st);
}

int TLIBCFileFStat(int fd, int flags, TENVSTAT* st)
{
    TLIBC_CHECK_ARG(fd >= 0 && st != nullptr, -1);
    if (flags & TENVST_IS_CASELESS) {
        TLIBC_ERR_SET(TLIBC_ERR_KERNEL_CALL);
        return -1;
    }
    return Finish(TENVFStat(fd, flags, st), flags, st);
}
