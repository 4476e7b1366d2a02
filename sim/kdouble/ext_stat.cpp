// The appliance's extended stat (419 by path, 420 by descriptor, 421 of a
// link itself) and its creation-time call (402). Creation times set through
// 402 live in the state folder "crtime", one file per device and inode, so
// every process sees them and they follow a renamed file.
#include "kdouble.h"
#include "core/kernel.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Joins statx's split major and minor device numbers with makedev, so the key matches the st_dev
// that stat() gives SetCrtime and the stored creation times are found again.
uint64_t DevOf(const struct statx& x) { return makedev(x.stx_dev_major, x.stx_dev_minor); }

// The stored creation time of a file, when 402 set one.
bool StoredCrtime(uint64_t dev, uint64_t ino, int32_t* sec, int32_t* nsec)
{
    std::string value;
    long s, n;
    // Fails when no entry exists or the stored text does not parse as two integers; SetCrtime
    // writes "sec nsec\n", so "100 5\n" gives sec 100 and nsec 5.
    if (!kd_inode_get("crtime", dev, ino, &value) || sscanf(value.c_str(), "%ld %ld", &s, &n) != 2) {
        return false;
    }
    *sec = static_cast<int32_t>(s);
    *nsec = static_cast<int32_t>(n);
    return true;
}

// The path with each component replaced by the directory entry that matches
// it ignoring (ASCII) case, when the exact name does not exist.
std::string CaselessPath(const std::string& path)
{
    // A leading slash keeps an absolute path absolute; a relative path starts empty, so its first
    // component is searched for in ".".
    std::string out = path[0] == '/' ? "/" : "";
    size_t pos = 0;
    bool first = true;
    // The <= takes the last component, which has no trailing slash, with slash set to the size;
    // pos then passes the end. Empty components from doubled or trailing slashes are skipped.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        std::string comp = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (comp.empty()) {
            continue;
        }
        std::string dir = out.empty() ? "." : out;
        // For "/Etc/Hosts", out starts as "/" and the first cand is "/Etc"; if that is missing and
        // "/" holds "etc", out becomes "/etc" and the next cand is "/etc/Hosts". A relative "a/b"
        // gives "a", then "a/b".
        std::string cand = out + (first || out == "/" ? "" : "/") + comp;
        struct stat st;
        // "." and ".." are never looked up, and a name that exists exactly keeps its case; only a
        // missing name scans its directory, taking the first entry readdir gives that matches.
        // With no match, or an unreadable directory, the name stays as given.
        if (comp != "." && comp != ".." && lstat(cand.c_str(), &st) != 0) {
            if (DIR* d = opendir(dir.c_str())) {
                while (struct dirent* e = readdir(d)) {
                    if (strcasecmp(e->d_name, comp.c_str()) == 0) {
                        cand = out + (first || out == "/" ? "" : "/") + e->d_name;
                        break;
                    }
                }
                closedir(d);
            }
        }
        out = cand;
        first = false;
    }
    // out stays empty only when every component was empty, and then the input comes back
    // unchanged.
    return out.empty() ? path : out;
}

// Writes the record little-endian at fixed offsets; the inode goes in twice, cut to 32 bits and in
// full, and each time is 32-bit seconds then nanoseconds, 8 bytes per time from the access time
// on.
long Fill(KdCall& c, const struct statx& x, unsigned char* rec)
{
    uint64_t dev = DevOf(x);
    kd_put_le64(rec + TENVSTAT_OFF_DEV, dev);
    kd_put_le32(rec + TENVSTAT_OFF_INO32, static_cast<uint32_t>(x.stx_ino));
    kd_put_le32(rec + TENVSTAT_OFF_MODE, x.stx_mode);
    kd_put_le32(rec + TENVSTAT_OFF_NLINK, x.stx_nlink);
    kd_put_le32(rec + TENVSTAT_OFF_UID, x.stx_uid);
    kd_put_le32(rec + TENVSTAT_OFF_GID, x.stx_gid);
    kd_put_le64(rec + TENVSTAT_OFF_RDEV, makedev(x.stx_rdev_major, x.stx_rdev_minor));
    kd_put_le64(rec + TENVSTAT_OFF_SIZE, x.stx_size);
    kd_put_le32(rec + TENVSTAT_OFF_BLKSIZE, x.stx_blksize);
    kd_put_le64(rec + TENVSTAT_OFF_BLOCKS, x.stx_blocks);
    const struct statx_timestamp* times[] = {&x.stx_atime, &x.stx_mtime, &x.stx_ctime};
    for (int i = 0; i < 3; ++i) {
        kd_put_le32(rec + TENVSTAT_OFF_ATIME + 8 * i, static_cast<uint32_t>(times[i]->tv_sec));
        kd_put_le32(rec + TENVSTAT_OFF_ATIME + 8 * i + 4, times[i]->tv_nsec);
    }
    kd_put_le64(rec + TENVSTAT_OFF_INO, x.stx_ino);
    int32_t sec = 0, nsec = 0;
    // A time stored through SetCrtime wins over the file system's birth time; the birth time is
    // used only when statx reported one, else both words stay 0.
    if (!StoredCrtime(dev, x.stx_ino, &sec, &nsec) && (x.stx_mask & STATX_BTIME) != 0) {
        sec = static_cast<int32_t>(x.stx_btime.tv_sec);
        nsec = static_cast<int32_t>(x.stx_btime.tv_nsec);
    }
    kd_put_le32(rec + TENVSTAT_OFF_CRTIME, static_cast<uint32_t>(sec));
    kd_put_le32(rec + TENVSTAT_OFF_CRTIME + 4, static_cast<uint32_t>(nsec));
    kd_put_le32(rec + TENVSTAT_OFF_ATTR, kd_attr_word(dev, x.stx_ino));
    c.out = TENVSTAT_SIZE;
    return 0;
}

long StatByPath(KdCall& c, const long a[6], bool follow)
{
    const char* path = reinterpret_cast<const char*>(a[0]);
    int flags = static_cast<int>(a[1]);
    auto* rec = reinterpret_cast<unsigned char*>(a[2]);
    c.path = path != nullptr ? path : "";
    c.Set("flags", std::to_string(flags));
    // A nonzero value from kd_fault fails the call with that errno before the file system is
    // touched; path and flags are set first, a null path as empty.
    if (int e = kd_fault(c)) {
        errno = e;
        return -1;
    }
    if (path == nullptr || rec == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::string target = path;
    // When the caseless lookup changed the path, the name it found is recorded under "found".
    if ((flags & TENVST_IS_CASELESS) != 0 && !target.empty()) {
        target = CaselessPath(target);
        if (target != path) {
            c.Set("found", target);
        }
    }
    struct statx x;
    if (statx(AT_FDCWD, target.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &x) != 0) {
        return -1;
    }
    return Fill(c, x, rec);
}

long Stat(KdCall& c, const long a[6]) { return StatByPath(c, a, true); }
long LStat(KdCall& c, const long a[6]) { return StatByPath(c, a, false); }

long FStat(KdCall& c, const long a[6])
{
    int fd = static_cast<int>(a[0]);
    int flags = static_cast<int>(a[1]);
    auto* rec = reinterpret_cast<unsigned char*>(a[2]);
    c.path = kd_fd_path(fd);
    c.Set("fd", fd);
    c.Set("flags", std::to_string(flags));
    if (int e = kd_fault(c)) {
        errno = e;
        return -1;
    }
    if (rec == nullptr) {
        errno = EFAULT;
        return -1;
    }
    struct statx x;
    // AT_EMPTY_PATH with "" makes statx describe the open descriptor itself, wherever its file now
    // lies.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &x) != 0) {
        return -1;
    }
    return Fill(c, x, rec);
}

long SetCrtime(KdCall& c, const long a[6])
{
    const char* path = reinterpret_cast<const char*>(a[0]);
    const auto* ts = reinterpret_cast<const unsigned char*>(a[1]);
    c.path = path != nullptr ? path : "";
    // The input is 8 bytes, two little-endian 32-bit words read as signed: seconds, then
    // nanoseconds.
    c.in = 8;
    if (ts != nullptr) {
        c.Set("sec", static_cast<long>(static_cast<int32_t>(kd_get_le32(ts))));
        c.Set("nsec", static_cast<long>(static_cast<int32_t>(kd_get_le32(ts + 4))));
    }
    if (int e = kd_fault(c)) {
        errno = e;
        return -1;
    }
    if (path == nullptr || ts == nullptr) {
        errno = EFAULT;
        return -1;
    }
    struct stat st;
    // stat follows a final link, so the time is kept under the target's device and inode.
    if (stat(path, &st) != 0) {
        return -1;
    }
    char line[64];
    // This "sec nsec\n" text is the form StoredCrtime parses back.
    snprintf(line, sizeof line, "%d %d\n", static_cast<int32_t>(kd_get_le32(ts)),
             static_cast<int32_t>(kd_get_le32(ts + 4)));
    return kd_inode_put("crtime", st.st_dev, st.st_ino, line);
}

// Runs when the library loads, before main, binding the four call numbers to their handlers.
__attribute__((constructor)) void Register()
{
    kd_register_syscall(TENV_NR_STAT, Stat);
    kd_register_syscall(TENV_NR_FSTAT, FStat);
    kd_register_syscall(TENV_NR_LSTAT, LStat);
    kd_register_syscall(TENV_NR_CRTIME, SetCrtime);
}

}  // namespace
