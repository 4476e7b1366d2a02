// stat and fstat: an md array's node reads as block device 9:N, whatever
// stands behind it here (a loop device of the array's data, or an empty file
// for an array without data); an HFS+ resource fork is its side file.
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "kdouble.h"
#include "md_model.h"

namespace {

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(kd_real(name));
}

void AsArray(const char* path, struct stat* st)
{
    int n = kd_md_number(path);
    if (n >= 0) {
        st->st_mode = S_IFBLK | (st->st_mode & 07777);
        st->st_rdev = makedev(9, unsigned(n));
        st->st_size = 0;
    }
}

// Whether a file lies on the file system of /dev, where array nodes stand.
bool OnDev(const struct stat& st)
{
    static const dev_t dev = [] {
        static auto realStat = Real<int (*)(const char*, struct stat*)>("stat");
        struct stat d {};
        return realStat("/dev", &d) == 0 ? d.st_dev : dev_t(-1);
    }();
    return S_ISBLK(st.st_mode) || dev == dev_t(-1) || st.st_dev == dev;
}

}  // namespace

extern "C" int stat(const char* path, struct stat* st)
{
    static auto real = Real<int (*)(const char*, struct stat*)>("stat");
    // Also the stat entry for the paths the double serves from elsewhere
    // (an HFS+ resource fork, hfsplus.cpp).
    std::string side = kd_redirect(path, "stat");
    int r = real(side.empty() ? path : side.c_str(), st);
    if (r == 0 && !KdBusy::Active()) {
        AsArray(path, st);
    }
    return r;
}

extern "C" int stat64(const char* path, struct stat64* st) { return stat(path, reinterpret_cast<struct stat*>(st)); }

extern "C" int fstat(int fd, struct stat* st)
{
    static auto real = Real<int (*)(int, struct stat*)>("fstat");
    int r = real(fd, st);
    // Only a block device or an empty file in /dev can be an array's node:
    // the path of no other descriptor is looked up.
    if (r == 0 && !KdBusy::Active() && (S_ISBLK(st->st_mode) || (S_ISREG(st->st_mode) && st->st_size == 0)) &&
        OnDev(*st)) {
        KdBusy busy;
        std::string path = kd_fd_path(fd);
        AsArray(path.c_str(), st);
    }
    return r;
}

extern "C" int fstat64(int fd, struct stat64* st) { return fstat(fd, reinterpret_cast<struct stat*>(st)); }
