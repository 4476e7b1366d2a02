// Renames: the appliance's older kernels cannot swap two names
// (renameat2 with RENAME_EXCHANGE gives EINVAL or ENOSYS there), and a power
// cut may fall between two renames of a sequence. A "fail" rule that names
// call=rename makes a rename fail before it is tried; a "kill" rule ends the
// process right after a rename it names was done, and a "stop" rule stops it
// there (kill.cpp). The request is "rename"
// (rename, renameat, renameat2 without flags), "exchange", "noreplace" or
// the flags in hex; the path is the new name, made absolute, and the key
// "from" the old one. Only renames that some rule names are recorded, as
// with creating opens (every rename would flood the record).
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "kdouble.h"

namespace {

using Renameat2Fn = int (*)(int, const char*, int, const char*, unsigned int);

std::string Request(unsigned int flags)
{
    if (flags == 0) {
        return "rename";
    }
    if (flags == RENAME_EXCHANGE) {
        return "exchange";
    }
    if (flags == RENAME_NOREPLACE) {
        return "noreplace";
    }
    char hex[16];
    snprintf(hex, sizeof hex, "0x%x", flags);
    return hex;
}

int Rename(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags)
{
    static auto real = reinterpret_cast<Renameat2Fn>(kd_real("renameat2"));
    if (KdBusy::Active()) {
        return real(olddirfd, oldpath, newdirfd, newpath, flags);
    }
    KdCall c;
    {
        KdBusy busy;
        // The paths are looked up only when some rule names renames.
        if (!kd_any_acts_on("rename")) {
            return real(olddirfd, oldpath, newdirfd, newpath, flags);
        }
        c.call = "rename";
        c.path = kd_at_path(newdirfd, newpath);
        c.request = Request(flags);
        c.Set("from", kd_at_path(olddirfd, oldpath));
        if (!kd_acted_on(c)) {
            return real(olddirfd, oldpath, newdirfd, newpath, flags);
        }
        if (int e = kd_fault(c)) {
            kd_record(c, -1, e);
            errno = e;
            return -1;
        }
    }
    return static_cast<int>(kd_passed(c, real(olddirfd, oldpath, newdirfd, newpath, flags)));
}

}  // namespace

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags)
{
    return Rename(olddirfd, oldpath, newdirfd, newpath, flags);
}

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath)
{
    return Rename(olddirfd, oldpath, newdirfd, newpath, 0);
}

extern "C" int rename(const char* oldpath, const char* newpath)
{
    return Rename(AT_FDCWD, oldpath, AT_FDCWD, newpath, 0);
}
