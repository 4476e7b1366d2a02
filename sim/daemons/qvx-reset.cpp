// Puts the appliance back into the fresh state of its profile. Installed as
// /.qvx-sim/reset by sim/lib/inner.sh and run inside the root:
//
//   /.qvx-sim/reset --init   once, when the root is made: seeds /etc and the
//                            kernel keys, installs the fake tools, runs every
//                            sim/setup.d hook, then keeps a copy of what the
//                            fresh appliance holds under /.qvx-sim/fresh/
//   /.qvx-sim/reset          before every test (the fixture's SetUp):
//                            ends what a test left running, unmounts what
//                            was mounted since (mounting again what went),
//                            and makes the appliance's folders equal to that
//                            copy again
//
// A reset runs before every test, so it undoes only what a test touched: a
// file whose inode and change time are still the ones recorded after the last
// reset (/.qvx-sim/fresh.ledger) is left alone, a changed one is compared
// with its fresh copy and rewritten in place where it differs. Files keep
// their inodes: the kernel double's flash records the inode of each
// /dev/mtdN. Mounts and processes the hooks started (the expansion units'
// FUSE file system, the bootdev appliance's loop devices) stay; a block
// device of the fresh /dev is flushed before and after its backing file is
// put back, so no stale block of it remains cached.
//
// It is linked statically: the kernel double preloaded into every dynamically
// linked program of the root would take its reads and writes of /dev/mtdN for
// flash requests, and a static program also starts faster.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sleepers.h"

namespace {

const std::string kSim = "/.qvx-sim";
const std::string kFresh = kSim + "/fresh";
const std::string kLedger = kSim + "/fresh.ledger";
const std::string kBaseMounts = kSim + "/base.mounts";
const std::string kBaseProcesses = kSim + "/base.processes";
const std::string kToolsList = kSim + "/tools.list";

// The appliance's folders a reset restores: the tmpfs folders and the sim's
// per-test state entirely; of /, /dev and the script folders under /usr only
// the names that appeared while the root was made (the hooks' /initrd,
// /dev/mtdN ...), the names the launcher made being left alone (base list).
struct Area {
    const char* live;
    const char* fresh;  // below kFresh
    const char* base;   // names left alone, or nullptr: the whole folder
};
const Area kAreas[] = {
    {"/etc", "etc", nullptr},
    {"/etc.defaults", "etc.defaults", nullptr},
    {"/tmp", "tmp", nullptr},
    {"/var", "var", nullptr},
    {"/usr/tenv", "usr-tenv", nullptr},
    {"/volume1", "volume1", nullptr},
    {"/proc/sys/kernel", "kernel", nullptr},
    {"/.qvx-sim/state", "state", nullptr},
    {"/dev", "dev", "/.qvx-sim/base.dev"},
    {"/", "top", "/.qvx-sim/base.top"},
    // Package start-up scripts and event plug-ins that tests install.
    {"/usr/local/etc", "usr-local-etc", "/.qvx-sim/base.usr-local-etc"},
    {"/usr/local/libexec", "usr-local-libexec", "/.qvx-sim/base.usr-local-libexec"},
    {"/usr/libexec", "usr-libexec", "/.qvx-sim/base.usr-libexec"},
};

int gErrors = 0;

void Fail(const std::string& what)
{
    fprintf(stderr, "qvx-reset: %s: %s\n", what.c_str(), strerror(errno));
    ++gErrors;
}

std::string Join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

bool ReadAll(const std::string& path, std::string& text)
{
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        return false;
    }
    text.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buf, size_t(n));
    }
}

bool WriteAll(int fd, const char* p, size_t len, off_t at)
{
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= size_t(n);
        at += n;
    }
    return true;
}

// Reads up to len bytes at an offset; fewer only at the end of the file.
ssize_t ReadAt(int fd, char* p, size_t len, off_t at)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = pread(fd, p + got, len - got, at + off_t(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += size_t(n);
    }
    return ssize_t(got);
}

// Replaces a small file of the sim's own (lists, the ledger).
bool WriteFile(const std::string& path, const std::string& text)
{
    std::string tmp = path + ".new";
    Fd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.ok() || !WriteAll(fd.get(), text.data(), text.size(), 0) || rename(tmp.c_str(), path.c_str()) != 0) {
        Fail("cannot write " + path);
        return false;
    }
    return true;
}

// NUL-separated words of a file of the sim's own.
std::vector<std::string> ReadWords(const std::string& path)
{
    std::string text;
    std::vector<std::string> words;
    if (!ReadAll(path, text)) {
        Fail("cannot read " + path);
        return words;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\0', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        words.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

std::string Words(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& w : words) {
        text += w;
        text += '\0';
    }
    return text;
}

// The names in a folder, without "." and "..", sorted.
std::vector<std::string> Names(int dirfd)
{
    std::vector<std::string> names;
    int fd = dup(dirfd);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (d == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        Fail("cannot list a folder");
        return names;
    }
    rewinddir(d);
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

int OpenDir(int dirfd, const std::string& name)
{
    return openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The mount an entry lies on (an empty name: the descriptor itself). Mount
// points are told apart by it, not by device numbers: the overlay shows its
// files with the device numbers of the layers below.
uint64_t MountOf(int dirfd, const std::string& name)
{
    struct statx stx {};
    int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0);
    if (statx(dirfd, name.c_str(), flags, STATX_MNT_ID, &stx) != 0 || (stx.stx_mask & STATX_MNT_ID) == 0) {
        return 0;
    }
    return stx.stx_mnt_id;
}

// ---------------------------------------------------------------------------
// The ledger: each fresh file as the last reset left it. An inode whose change
// time is still the recorded one was not touched since (every write, chmod,
// chown, utime or link changes it, and nothing in the appliance may set the
// clock).

struct Seen {
    dev_t dev;
    ino_t ino;
    off_t size;
    int64_t ctimeNs;
};

std::unordered_map<std::string, Seen> gLedger;
int64_t gNewestCtime = 0;

int64_t CtimeNs(const struct stat& st) { return int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec; }

void LoadLedger()
{
    std::vector<std::string> words = ReadWords(kLedger);
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
        unsigned long long dev = 0, ino = 0;
        long long size = 0, ctime = 0;
        if (sscanf(words[i + 1].c_str(), "%llu %llu %lld %lld", &dev, &ino, &size, &ctime) == 4) {
            gLedger[words[i]] = Seen{dev_t(dev), ino_t(ino), off_t(size), ctime};
        }
    }
}

void Record(const std::string& path, const struct stat& st)
{
    gLedger[path] = Seen{st.st_dev, st.st_ino, st.st_size, CtimeNs(st)};
    gNewestCtime = std::max(gNewestCtime, CtimeNs(st));
}

bool Untouched(const std::string& path, const struct stat& st)
{
    auto it = gLedger.find(path);
    return it != gLedger.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
           it->second.size == st.st_size && it->second.ctimeNs == CtimeNs(st);
}

void SaveLedger()
{
    std::string text;
    char line[128];
    for (const auto& [path, s] : gLedger) {
        snprintf(line, sizeof line, "%llu %llu %lld %lld", (unsigned long long)s.dev, (unsigned long long)s.ino,
                 (long long)s.size, (long long)s.ctimeNs);
        text += path;
        text += '\0';
        text += line;
        text += '\0';
    }
    WriteFile(kLedger, text);
}

// File times come from the kernel's coarse clock: a write within the same
// tick as the last recorded change could leave the change time as it was.
// Waiting until the clock has passed every recorded change time makes any
// later change visible (at most one tick, and only after a reset that wrote).
void WaitPastRecordedChanges()
{
    for (int i = 0; i < 1000; ++i) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (int64_t(now.tv_sec) * 1000000000 + now.tv_nsec > gNewestCtime) {
            return;
        }
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Copying and removing, one file system at a time.

// Extended attributes (ACLs included) of one descriptor, by name.
std::map<std::string, std::string> Xattrs(int fd)
{
    std::map<std::string, std::string> attrs;
    ssize_t len = flistxattr(fd, nullptr, 0);
    if (len <= 0) {
        return attrs;
    }
    std::string names(size_t(len), '\0');
    len = flistxattr(fd, names.data(), names.size());
    for (size_t pos = 0; len > 0 && pos < size_t(len); pos = names.find('\0', pos) + 1) {
        std::string name = names.c_str() + pos;
        ssize_t vlen = fgetxattr(fd, name.c_str(), nullptr, 0);
        std::string value(vlen > 0 ? size_t(vlen) : 0, '\0');
        if (vlen >= 0 && fgetxattr(fd, name.c_str(), value.data(), value.size()) == vlen) {
            attrs[name] = value;
        }
    }
    return attrs;
}

void SyncXattrs(int from, int to, const std::string& shown)
{
    std::map<std::string, std::string> want = Xattrs(from), have = Xattrs(to);
    if (want == have) {
        return;
    }
    for (const auto& [name, value] : have) {
        if (want.count(name) == 0 && fremovexattr(to, name.c_str()) != 0) {
            Fail("cannot remove attribute " + name + " of " + shown);
        }
    }
    for (const auto& [name, value] : want) {
        auto it = have.find(name);
        if ((it == have.end() || it->second != value) &&
            fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            Fail("cannot set attribute " + name + " of " + shown);
        }
    }
}

// Owner, mode and attributes of an open file or folder as in want (and its
// times for a file); only what differs is changed.
void SyncMeta(int fd, const struct stat& want, const std::string& shown, bool times)
{
    struct stat have {};
    if (fstat(fd, &have) != 0) {
        Fail("cannot stat " + shown);
        return;
    }
    if ((have.st_uid != want.st_uid || have.st_gid != want.st_gid) && fchown(fd, want.st_uid, want.st_gid) != 0) {
        Fail("cannot chown " + shown);
    }
    // (a chown drops set-id bits, so the mode is looked at afterwards)
    if (fstat(fd, &have) == 0 && (have.st_mode & 07777) != (want.st_mode & 07777) &&
        fchmod(fd, want.st_mode & 07777) != 0) {
        Fail("cannot chmod " + shown);
    }
    if (times && (have.st_mtim.tv_sec != want.st_mtim.tv_sec || have.st_mtim.tv_nsec != want.st_mtim.tv_nsec)) {
        timespec ts[2] = {want.st_atim, want.st_mtim};
        if (futimens(fd, ts) != 0) {
            Fail("cannot set the times of " + shown);
        }
    }
}

void RemoveEntry(int dirfd, const std::string& name, uint64_t mnt, const std::string& shown)
{
    struct stat st {};
    if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            Fail("cannot stat " + shown);
        }
        return;
    }
    if (MountOf(dirfd, name) != mnt) {
        return;  // a mount point of the fresh appliance: never crossed
    }
    if (S_ISDIR(st.st_mode)) {
        Fd d(OpenDir(dirfd, name));
        if (!d.ok()) {
            Fail("cannot open " + shown);
            return;
        }
        for (const std::string& child : Names(d.get())) {
            RemoveEntry(d.get(), child, mnt, Join(shown, child));
        }
    }
    if (unlinkat(dirfd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
        Fail("cannot remove " + shown);
    }
}

// The data of one open file into another, holes kept as holes.
bool CopyData(int from, int to, off_t size)
{
    std::vector<char> buf(1 << 20);
    off_t at = 0;
    while (at < size) {
        off_t data = lseek(from, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {
                break;  // only a hole left
            }
            data = at;  // no hole support: copy everything
        }
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0) {
            hole = size;
        }
        for (at = data; at < hole;) {
            ssize_t n = ReadAt(from, buf.data(), size_t(std::min<off_t>(hole - at, off_t(buf.size()))), at);
            if (n <= 0) {
                return n == 0;
            }
            if (!WriteAll(to, buf.data(), size_t(n), at)) {
                return false;
            }
            at += n;
        }
    }
    return ftruncate(to, size) == 0;
}

// Copies one entry (a folder with everything below it) from one folder into
// another, where the name does not exist. Entries on another file system
// than dev (mount points) are not copied. With ledgerPath, the files made are
// recorded in the ledger under that path.
void CopyEntry(int fromDir, int toDir, const std::string& name, uint64_t mnt, const std::string& shown,
               const std::string* ledgerPath)
{
    struct stat st {};
    if (fstatat(fromDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail("cannot stat the copy of " + shown);
        return;
    }
    if (MountOf(fromDir, name) != mnt) {
        return;
    }
    const char* n = name.c_str();
    switch (st.st_mode & S_IFMT) {
    case S_IFDIR: {
        if (mkdirat(toDir, n, 0700) != 0) {
            Fail("cannot make " + shown);
            return;
        }
        Fd from(OpenDir(fromDir, name)), to(OpenDir(toDir, name));
        if (!from.ok() || !to.ok()) {
            Fail("cannot open " + shown);
            return;
        }
        for (const std::string& child : Names(from.get())) {
            std::string childLedger = ledgerPath != nullptr ? Join(*ledgerPath, child) : "";
            CopyEntry(from.get(), to.get(), child, mnt, Join(shown, child),
                      ledgerPath != nullptr ? &childLedger : nullptr);
        }
        SyncXattrs(from.get(), to.get(), shown);
        SyncMeta(to.get(), st, shown, false);
        return;
    }
    case S_IFREG: {
        Fd from(openat(fromDir, n, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        Fd to(openat(toDir, n, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!from.ok() || !to.ok() || !CopyData(from.get(), to.get(), st.st_size)) {
            Fail("cannot copy " + shown);
            return;
        }
        SyncXattrs(from.get(), to.get(), shown);
        SyncMeta(to.get(), st, shown, true);
        struct stat made {};
        if (ledgerPath != nullptr && fstat(to.get(), &made) == 0) {
            Record(*ledgerPath, made);
        }
        return;
    }
    case S_IFLNK: {
        std::string target(size_t(st.st_size) + 1, '\0');
        ssize_t len = readlinkat(fromDir, n, target.data(), target.size());
        if (len < 0 || symlinkat(target.substr(0, size_t(len)).c_str(), toDir, n) != 0) {
            Fail("cannot copy the link " + shown);
            return;
        }
        timespec ts[2] = {st.st_atim, st.st_mtim};
        if (fchownat(toDir, n, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0 ||
            utimensat(toDir, n, ts, AT_SYMLINK_NOFOLLOW) != 0) {
            Fail("cannot set the owner or times of the link " + shown);
        }
        return;
    }
    default:  // device nodes, FIFOs, sockets
        if (mknodat(toDir, n, (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0 ||
            fchownat(toDir, n, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0 ||
            fchmodat(toDir, n, st.st_mode & 07777, 0) != 0) {
            Fail("cannot make the node " + shown);
        }
        return;
    }
}

// ---------------------------------------------------------------------------
// Restoring.

// A fresh regular file put back in place: only the blocks that differ are
// written, so a file that was read, or rewritten with the same bytes, costs a
// comparison.
void RestoreFile(int liveDir, int freshDir, const std::string& name, const std::string& path, const struct stat& fresh,
                 const struct stat& live)
{
    if (Untouched(path, live)) {
        return;
    }
    Fd to(openat(liveDir, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    Fd from(openat(freshDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!to.ok() || !from.ok()) {
        Fail("cannot open " + path);
        return;
    }
    const size_t kChunk = 256 * 1024;
    std::vector<char> want(kChunk), have(kChunk);
    off_t at = 0;
    while (at < fresh.st_size) {
        // Where both files have a hole, both read as zeros.
        off_t a = lseek(from.get(), at, SEEK_DATA), b = lseek(to.get(), at, SEEK_DATA);
        if (a < 0 && errno == ENXIO) {
            a = fresh.st_size;
        }
        if (b < 0 && errno == ENXIO) {
            b = fresh.st_size;
        }
        if (a > at && b > at) {
            at = std::min(std::min(a, b), fresh.st_size) / off_t(kChunk) * off_t(kChunk);
            if (at >= fresh.st_size) {
                break;
            }
        }
        size_t len = size_t(std::min<off_t>(off_t(kChunk), fresh.st_size - at));
        ssize_t w = ReadAt(from.get(), want.data(), len, at);
        ssize_t h = ReadAt(to.get(), have.data(), len, at);
        if (w != ssize_t(len) || h < 0) {
            Fail("cannot read " + path);
            return;
        }
        if (h != w || memcmp(want.data(), have.data(), len) != 0) {
            if (!WriteAll(to.get(), want.data(), len, at)) {
                Fail("cannot write " + path);
                return;
            }
        }
        at += off_t(len);
    }
    if (live.st_size != fresh.st_size && ftruncate(to.get(), fresh.st_size) != 0) {
        Fail("cannot truncate " + path);
    }
    SyncXattrs(from.get(), to.get(), path);
    SyncMeta(to.get(), fresh, path, true);
    struct stat done {};
    if (fstat(to.get(), &done) == 0) {
        Record(path, done);
    }
}

bool SameLink(int liveDir, int freshDir, const std::string& name)
{
    char a[4096], b[4096];
    ssize_t la = readlinkat(liveDir, name.c_str(), a, sizeof a);
    ssize_t lb = readlinkat(freshDir, name.c_str(), b, sizeof b);
    return la >= 0 && la == lb && memcmp(a, b, size_t(la)) == 0;
}

// Makes the live folder hold what the fresh one holds. Names in leaveAlone
// are not looked at; entries on another file system (mount points) neither.
void RestoreDir(int liveDir, int freshDir, const std::string& path, uint64_t liveMnt, uint64_t freshMnt,
                const std::set<std::string>* leaveAlone)
{
    std::vector<std::string> freshNames = Names(freshDir);
    std::set<std::string> wanted(freshNames.begin(), freshNames.end());
    for (const std::string& name : Names(liveDir)) {
        if (wanted.count(name) == 0 && (leaveAlone == nullptr || leaveAlone->count(name) == 0)) {
            RemoveEntry(liveDir, name, liveMnt, Join(path, name));
        }
    }
    for (const std::string& name : freshNames) {
        std::string child = Join(path, name);
        struct stat fresh {
        }, live{};
        if (fstatat(freshDir, name.c_str(), &fresh, AT_SYMLINK_NOFOLLOW) != 0) {
            Fail("cannot stat the copy of " + child);
            continue;
        }
        bool exists = fstatat(liveDir, name.c_str(), &live, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && MountOf(liveDir, name) != liveMnt) {
            continue;
        }
        mode_t type = fresh.st_mode & S_IFMT;
        bool same = exists && (live.st_mode & S_IFMT) == type;
        if (same && (S_ISCHR(fresh.st_mode) || S_ISBLK(fresh.st_mode))) {
            same = live.st_rdev == fresh.st_rdev;
        }
        if (same && S_ISLNK(fresh.st_mode)) {
            same = SameLink(liveDir, freshDir, name);
        }
        if (!same) {
            if (exists) {
                RemoveEntry(liveDir, name, liveMnt, child);
            }
            CopyEntry(freshDir, liveDir, name, freshMnt, child, &child);
            continue;
        }
        if (S_ISREG(fresh.st_mode)) {
            RestoreFile(liveDir, freshDir, name, child, fresh, live);
        } else if (S_ISDIR(fresh.st_mode)) {
            Fd l(OpenDir(liveDir, name)), f(OpenDir(freshDir, name));
            if (!l.ok() || !f.ok()) {
                Fail("cannot open " + child);
                continue;
            }
            RestoreDir(l.get(), f.get(), child, liveMnt, freshMnt, nullptr);
            SyncXattrs(f.get(), l.get(), child);
            SyncMeta(l.get(), fresh, child, false);
        } else if (!S_ISLNK(fresh.st_mode)) {
            if ((live.st_uid != fresh.st_uid || live.st_gid != fresh.st_gid) &&
                fchownat(liveDir, name.c_str(), fresh.st_uid, fresh.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
                Fail("cannot chown " + child);
            }
            if ((live.st_mode & 07777) != (fresh.st_mode & 07777) &&
                fchmodat(liveDir, name.c_str(), fresh.st_mode & 07777, 0) != 0) {
                Fail("cannot chmod " + child);
            }
        }
    }
}

std::set<std::string> BaseNames(const Area& a)
{
    std::vector<std::string> names = ReadWords(a.base);
    return std::set<std::string>(names.begin(), names.end());
}

void RestoreAreas()
{
    for (const Area& a : kAreas) {
        std::string freshPath = kFresh + "/" + a.fresh;
        Fd live(open(a.live, O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
            fresh(open(freshPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat ls {
        }, fs{};
        if (!live.ok() || !fresh.ok() || fstat(live.get(), &ls) != 0 || fstat(fresh.get(), &fs) != 0) {
            Fail(std::string("cannot open ") + a.live + " or its fresh copy");
            continue;
        }
        if (a.base != nullptr) {
            std::set<std::string> base = BaseNames(a);
            RestoreDir(live.get(), fresh.get(), a.live, MountOf(live.get(), ""), MountOf(fresh.get(), ""), &base);
        } else {
            RestoreDir(live.get(), fresh.get(), a.live, MountOf(live.get(), ""), MountOf(fresh.get(), ""), nullptr);
            SyncXattrs(fresh.get(), live.get(), a.live);
            SyncMeta(live.get(), fs, a.live, false);
        }
    }
}

// The fresh copy: each area as the hooks left it.
void Snapshot()
{
    {
        struct stat st {};
        if (lstat(kFresh.c_str(), &st) == 0) {
            Fd sim(open(kSim.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            RemoveEntry(sim.get(), "fresh", MountOf(sim.get(), ""), kFresh);
        }
    }
    if (mkdir(kFresh.c_str(), 0700) != 0) {
        Fail("cannot make " + kFresh);
        return;
    }
    Fd fresh(open(kFresh.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const Area& a : kAreas) {
        Fd live(open(a.live, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat ls {};
        if (!live.ok() || fstat(live.get(), &ls) != 0 || mkdirat(fresh.get(), a.fresh, 0700) != 0) {
            Fail(std::string("cannot copy ") + a.live);
            continue;
        }
        Fd to(OpenDir(fresh.get(), a.fresh));
        std::set<std::string> base;
        if (a.base != nullptr) {
            base = BaseNames(a);
        } else {
            SyncMeta(to.get(), ls, a.live, false);
        }
        for (const std::string& name : Names(live.get())) {
            if (base.count(name) == 0) {
                CopyEntry(live.get(), to.get(), name, MountOf(live.get(), ""), Join(a.live, name), nullptr);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Mounts, block devices, tools, logs.

// One line of the mount table: "ID PARENT MAJ:MIN ROOT POINT OPTIONS
// [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS".
struct Mount {
    std::string device;  // MAJ:MIN
    std::string root;    // the folder of the file system that is mounted
    std::string point;
    std::string options;
    std::string type;
    std::string source;
    std::string super;

    std::vector<std::string> Words() const { return {device, root, point, options, type, source, super}; }
    // The same file system at the same place, mounted the same way. Mount
    // numbers say nothing: they are shared by the whole machine, so one that
    // a test freed may go to a mount elsewhere and the same file system
    // mounted again gets another.
    bool Same(const Mount& o) const
    {
        return device == o.device && root == o.root && point == o.point && options == o.options && type == o.type;
    }
};

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Mount points are written with octal escapes for blanks and backslashes.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && IsOctal(s[i + 1]) && IsOctal(s[i + 2]) && IsOctal(s[i + 3])) {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::vector<std::string> Split(const std::string& line, char sep)
{
    std::vector<std::string> f;
    for (size_t a = 0; a <= line.size();) {
        size_t b = line.find(sep, a);
        if (b == std::string::npos) {
            b = line.size();
        }
        f.push_back(line.substr(a, b - a));
        a = b + 1;
    }
    return f;
}

// The mount table, oldest mount first.
std::vector<Mount> Mounts()
{
    std::string text;
    std::vector<Mount> mounts;
    if (!ReadAll("/proc/self/mountinfo", text)) {
        Fail("cannot read the mount table");
        return mounts;
    }
    for (const std::string& line : Split(text, '\n')) {
        std::vector<std::string> f = Split(line, ' ');
        size_t dash = std::find(f.begin(), f.end(), "-") - f.begin();
        if (f.size() < 6 || dash + 2 >= f.size()) {
            continue;
        }
        mounts.push_back(Mount{f[2], Unescape(f[3]), Unescape(f[4]), f[5], f[dash + 1], Unescape(f[dash + 2]),
                               dash + 3 < f.size() ? f[dash + 3] : ""});
    }
    return mounts;
}

// A mount of the fresh appliance that a test took away, made again as it
// was: a whole file system (not a folder of one bound elsewhere) from its
// source, with its options. False when that cannot be done.
bool MountAgain(const Mount& m)
{
    static const std::map<std::string, unsigned long> kFlags = {
        {"ro", MS_RDONLY},         {"nosuid", MS_NOSUID},           {"nodev", MS_NODEV},
        {"noexec", MS_NOEXEC},     {"noatime", MS_NOATIME},         {"nodiratime", MS_NODIRATIME},
        {"relatime", MS_RELATIME}, {"strictatime", MS_STRICTATIME}, {"sync", MS_SYNCHRONOUS},
        {"dirsync", MS_DIRSYNC},
    };
    if (m.root != "/") {
        return false;
    }
    unsigned long flags = 0;
    for (const std::string& o : Split(m.options, ',')) {
        auto it = kFlags.find(o);
        flags |= it != kFlags.end() ? it->second : 0;
    }
    std::string data;
    for (const std::string& o : Split(m.super, ',')) {
        if (o != "rw" && o != "ro" && !o.empty()) {
            data += (data.empty() ? "" : ",") + o;
        }
    }
    mkdir(m.point.c_str(), 0755);  // (a test may have removed the folder once it was free)
    return mount(m.source.c_str(), m.point.c_str(), m.type.c_str(), flags, data.c_str()) == 0;
}

// Mounts a test left (a loop file system under /volume1, /tmpRoot ...), the
// most recent first; a busy one is detached. A mount of the fresh appliance
// that a test took away, or changed (read-only ...), is made again as it was.
void UnmountExtras()
{
    std::vector<std::string> words = ReadWords(kBaseMounts);
    std::vector<Mount> base;
    for (size_t i = 0; i + 7 <= words.size(); i += 7) {
        base.push_back(
            Mount{words[i], words[i + 1], words[i + 2], words[i + 3], words[i + 4], words[i + 5], words[i + 6]});
    }
    std::vector<bool> found(base.size(), false);
    std::vector<Mount> extras;
    for (const Mount& m : Mounts()) {
        size_t i = 0;
        while (i < base.size() && (found[i] || !base[i].Same(m))) {
            ++i;
        }
        if (i < base.size()) {
            found[i] = true;
        } else {
            extras.push_back(m);
        }
    }
    for (auto it = extras.rbegin(); it != extras.rend(); ++it) {
        if (umount2(it->point.c_str(), 0) != 0 && umount2(it->point.c_str(), MNT_DETACH) != 0 && errno != EINVAL &&
            errno != ENOENT) {
            Fail("cannot unmount " + it->point);
        }
    }
    for (size_t i = 0; i < base.size(); ++i) {
        if (!found[i] && !MountAgain(base[i])) {
            Fail("a mount of the fresh appliance is gone and cannot be made again: " + base[i].point);
        }
    }
}

// The block devices of the fresh /dev (the bootdev appliance's loop devices):
// their cached blocks written out before the backing files are put back, and
// dropped afterwards.
void FlushBlockDevices(bool drop)
{
    std::string dir = kFresh + "/dev";
    Fd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d.ok()) {
        return;
    }
    for (const std::string& name : Names(d.get())) {
        struct stat st {};
        if (fstatat(d.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISBLK(st.st_mode)) {
            continue;
        }
        Fd dev(openat(d.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!dev.ok()) {
            continue;  // no longer attached
        }
        fsync(dev.get());
        if (drop) {
            ioctl(dev.get(), BLKFLSBUF, 0);
        }
    }
}

// The fake tools (sim/tools/<path> at /<path>): all at init, afterwards those
// a test removed.
void InstallTools(bool all)
{
    std::vector<std::string> list = ReadWords(kToolsList);
    if (list.empty()) {
        return;
    }
    const std::string& from = list[0];
    for (size_t i = 1; i < list.size(); ++i) {
        const std::string& rel = list[i];
        std::string to = "/" + rel;
        struct stat st {};
        if (!all && lstat(to.c_str(), &st) == 0) {
            continue;
        }
        // The folders on the way, then the tool in place of anything there.
        for (size_t p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1)) {
            mkdir(("/" + rel.substr(0, p)).c_str(), 0755);
        }
        size_t slash = to.rfind('/');
        std::string dir = slash == 0 ? "/" : to.substr(0, slash), name = to.substr(slash + 1);
        std::string srcDir = from + "/" + rel.substr(0, rel.size() - name.size());
        Fd toDir(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
            fromDir(open(srcDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat fs {
        }, ts{};
        if (!toDir.ok() || !fromDir.ok() || fstat(toDir.get(), &ts) != 0 || fstat(fromDir.get(), &fs) != 0) {
            Fail("cannot install " + to);
            continue;
        }
        RemoveEntry(toDir.get(), name, MountOf(toDir.get(), ""), to);
        CopyEntry(fromDir.get(), toDir.get(), name, MountOf(fromDir.get(), ""), to, nullptr);
    }
}

void EmptyFolder(const std::string& path)
{
    Fd d(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!d.ok() || fstat(d.get(), &st) != 0) {
        Fail("cannot open " + path);
        return;
    }
    for (const std::string& name : Names(d.get())) {
        RemoveEntry(d.get(), name, MountOf(d.get(), ""), Join(path, name));
    }
}

// ---------------------------------------------------------------------------
// Processes a test left behind.

struct Process {
    long parent = 0;
    std::string start;  // start time in clock ticks: a pid with its start is one process
};

std::map<long, Process> Processes()
{
    std::map<long, Process> all;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc != nullptr ? readdir(proc) : nullptr) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        std::string stat;
        if (pid <= 0 || *end != '\0' || !ReadAll(std::string("/proc/") + e->d_name + "/stat", stat)) {
            continue;
        }
        // "PID (NAME) STATE PPID ..." with the start time the 22nd field; the
        // name may hold blanks and parentheses.
        size_t close = stat.rfind(')');
        std::vector<std::string> f = Split(close == std::string::npos ? "" : stat.substr(close + 2), ' ');
        if (f.size() > 19) {
            all[pid] = Process{strtol(f[1].c_str(), nullptr, 10), f[19]};
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return all;
}

// The processes that run when the root is made (the syslog daemon, the
// holders and file systems the hooks started), as "PID START" words.
std::vector<std::string> ProcessWords()
{
    std::vector<std::string> words;
    for (const auto& [pid, p] : Processes()) {
        words.push_back(std::to_string(pid) + " " + p.start);
    }
    return words;
}

// SIGKILL to every process a test left running on its own (a detached
// program, the child of a script killed at its time-out), with everything
// it started: an orphan of the appliance that ran neither when the root was
// made nor is this reset's caller. Its records must not reach the next test,
// so the reset waits until it is gone.
void KillLeftovers()
{
    std::vector<std::string> words = ReadWords(kBaseProcesses);
    std::set<std::string> base(words.begin(), words.end());
    std::map<long, Process> all = Processes();
    std::set<long> callers;
    for (long pid = getpid(); pid > 1 && all.count(pid) != 0; pid = all[pid].parent) {
        callers.insert(pid);
    }
    std::vector<long> doomed;
    for (const auto& [pid, p] : all) {
        long top = pid;
        for (int depth = 0; top > 1 && all.count(top) != 0 && all[top].parent != 1 && depth < 4096; ++depth) {
            top = all[top].parent;
        }
        if (top > 1 && all.count(top) != 0 && all[top].parent == 1 && callers.count(top) == 0 &&
            base.count(std::to_string(top) + " " + all[top].start) == 0) {
            doomed.push_back(pid);
        }
    }
    for (long pid : doomed) {
        kill(pid_t(pid), SIGKILL);
    }
    for (long pid : doomed) {
        std::string stat;
        for (int i = 0; i < 1000 && ReadAll("/proc/" + std::to_string(pid) + "/stat", stat); ++i) {
            size_t close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') {
                break;  // dead; its parent reaps it
            }
            timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------
// Init.

// Every file and link below sim/tools, by path below it.
void ListTools(const std::string& root, const std::string& rel, std::vector<std::string>& out)
{
    std::string dir = rel.empty() ? root : root + "/" + rel;
    Fd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d.ok()) {
        return;
    }
    for (const std::string& name : Names(d.get())) {
        std::string child = rel.empty() ? name : rel + "/" + name;
        struct stat st {};
        if (fstatat(d.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            ListTools(root, child, out);
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            out.push_back(child);
        }
    }
}

std::vector<std::string> NamesOf(const char* dir)
{
    Fd d(open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d.ok()) {
        Fail(std::string("cannot open ") + dir);
        return {};
    }
    return Names(d.get());
}

// A seed folder's entries copied over a live folder's.
void Seed(const std::string& from, const std::string& to)
{
    Fd f(open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        t(open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat fs {
    }, ts{};
    if (!f.ok() || !t.ok() || fstat(f.get(), &fs) != 0 || fstat(t.get(), &ts) != 0) {
        Fail("cannot seed " + to);
        return;
    }
    for (const std::string& name : Names(f.get())) {
        RemoveEntry(t.get(), name, MountOf(t.get(), ""), Join(to, name));
        CopyEntry(f.get(), t.get(), name, MountOf(f.get(), ""), Join(to, name), nullptr);
    }
}

// The profile: every hook, in name order, with bash from /.
bool RunHooks(const std::string& source)
{
    std::string dir = source + "/sim/setup.d";
    std::vector<std::string> hooks;
    for (const std::string& name : NamesOf(dir.c_str())) {
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".sh") == 0) {
            hooks.push_back(dir + "/" + name);
        }
    }
    for (const std::string& hook : hooks) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            // As the appliance's own boot scripts do: what a hook makes is
            // root's to write unless it says otherwise.
            umask(022);
            if (chdir("/") == 0) {
                execl("/bin/bash", "bash", hook.c_str(), static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        int status = 0;
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "sim: setup hook %s failed\n", hook.c_str());
            return false;
        }
    }
    return true;
}

int Init()
{
    const char* source = getenv("QVX_SOURCE_DIR");
    for (const char* key : {"QVX_PROFILE", "QVX_INSTALLER", "QVX_SOURCE_DIR", "QVX_SIM_ID"}) {
        if (getenv(key) == nullptr) {
            fprintf(stderr, "qvx-reset --init: %s is not set\n", key);
            return 1;
        }
    }
    for (const Area& a : kAreas) {
        if (a.base != nullptr) {
            // (A folder this machine lacks is made, empty, in the overlay.)
            mkdir(a.live, 0755);
            WriteFile(a.base, Words(NamesOf(a.live)));
        }
    }
    std::string toolsDir = std::string(source) + "/sim/tools";
    std::vector<std::string> tools{toolsDir};
    ListTools(toolsDir, "", tools);
    WriteFile(kToolsList, Words(tools));

    Seed(kSim + "/seed/etc", "/etc");
    Seed(kSim + "/seed/kernel", "/proc/sys/kernel");
    InstallTools(true);
    if (gErrors != 0 || !RunHooks(source)) {
        return 1;
    }

    std::vector<std::string> mounts;
    for (const Mount& m : Mounts()) {
        for (const std::string& w : m.Words()) {
            mounts.push_back(w);
        }
    }
    WriteFile(kBaseMounts, Words(mounts));
    WriteFile(kBaseProcesses, Words(ProcessWords()));
    Snapshot();
    // A first pass over the copy records every fresh file in the ledger.
    RestoreAreas();
    SaveLedger();
    WaitPastRecordedChanges();
    return gErrors == 0 ? 0 : 1;
}

int Reset()
{
    KillSleepers();
    KillLeftovers();
    LoadLedger();
    UnmountExtras();
    FlushBlockDevices(false);
    RestoreAreas();
    FlushBlockDevices(true);
    EmptyFolder(kSim + "/calls");
    EmptyFolder(kSim + "/answers");
    if (truncate((kSim + "/syslog").c_str(), 0) != 0) {
        Fail("cannot empty the syslog file");
    }
    InstallTools(false);
    SaveLedger();
    WaitPastRecordedChanges();
    return gErrors == 0 ? 0 : 1;
}

// This program empties folders: it runs only inside an appliance, whose root
// is the sim's overlay, in a PID namespace of its own.
bool InsideAppliance()
{
    char ns[64] = {};
    if (readlink("/proc/self/ns/pid", ns, sizeof ns - 1) <= 0 || strcmp(ns, "pid:[4026531836]") == 0) {
        return false;
    }
    std::string text;
    if (!ReadAll("/proc/self/mountinfo", text)) {
        return false;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        // "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS ... - TYPE SOURCE SUPEROPTIONS"
        size_t a = 0;
        for (int i = 0; i < 4 && a != std::string::npos; ++i) {
            a = line.find(' ', a);
            a = a == std::string::npos ? a : a + 1;
        }
        if (a == std::string::npos || line.compare(a, 2, "/ ") != 0) {
            continue;
        }
        static const std::string kOverlay = " - overlay qvx-root ";
        size_t dash = line.find(" - ");
        if (dash != std::string::npos && line.compare(dash, kOverlay.size(), kOverlay) == 0) {
            return access((kSim + "/marker").c_str(), F_OK) == 0;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    bool init = argc == 2 && strcmp(argv[1], "--init") == 0;
    if (argc > 2 || (argc == 2 && !init)) {
        fprintf(stderr, "usage: /.qvx-sim/reset [--init]\n");
        return 2;
    }
    if (!InsideAppliance()) {
        fprintf(stderr, "qvx-reset: not inside the simulated appliance; refusing to touch this machine\n");
        return 1;
    }
    umask(0);
    return init ? Init() : Reset();
}
