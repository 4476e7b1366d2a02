// The simulated appliance's own promises: each profile's devices and keys,
// reset, fake tools, syslog capture, no clock setting, and the fixture's
// helpers. The host side (this machine untouched, refusals) is checked by
// host_check.sh, which runs sim/appliance from outside.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "appliance.h"
#include "flash.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::FlashChip;
using qvxtest::GetLe32;
using qvxtest::RunResult;

class SimTest : public ApplianceTest {};

std::string Key(const std::string& conf, const std::string& key)
{
    std::string prefix = key + "=\"";
    size_t pos = conf.find(prefix);
    if (pos == std::string::npos || (pos > 0 && conf[pos - 1] != '\n')) {
        return "";
    }
    pos += prefix.size();
    return conf.substr(pos, conf.find('"', pos) - pos);
}

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

struct ProfileFacts {
    const char* profile;
    const char* dynModule;
    bool junior;
    std::vector<std::string> partitions;  // FIS entries, /dev/mtd0 first
};

const ProfileFacts kProfiles[] = {
    {"flash8",
     "0\n",
     false,
     {"RedBoot", "zImage", "rd.gz", "AllLib.tgz", "vendor", "tenvcfg", "RedBoot Config", "FIS Directory"}},
    {"flash6", "0\n", true, {"RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory"}},
    {"bootdev", "1\n", false, {}},
};

TEST_F(SimTest, ProfileShowsItsDevicesKeysAndModelFiles)
{
    const ProfileFacts* facts = nullptr;
    for (const ProfileFacts& f : kProfiles) {
        if (Profile() == f.profile) {
            facts = &f;
        }
    }
    ASSERT_NE(facts, nullptr) << "unknown profile " << Profile();

    EXPECT_EQ(ReadFile("/proc/sys/kernel/tenv_dyn_module"), facts->dynModule);
    std::string defaults = ReadFile("/etc.defaults/tenvinfo.conf");
    std::string unique = Key(defaults, "unique");
    std::string hw = ReadFile("/proc/sys/kernel/tenv_hw_version");
    ASSERT_FALSE(unique.empty());
    EXPECT_LE(unique.size(), 32u);
    EXPECT_EQ(ReadFile("/etc/tenvinfo.conf"), defaults);
    EXPECT_EQ(EndsWith(unique, "_junior") || EndsWith(hw, "-j\n"), facts->junior) << unique << " " << hw;

    std::string version = ReadFile("/etc.defaults/VERSION");
    EXPECT_EQ(Key(version, "unique"), unique);
    EXPECT_GE(atoi(Key(version, "majorversion").c_str()) * 100 + atoi(Key(version, "minorversion").c_str()), 400);
    EXPECT_GT(atoi(Key(version, "buildnumber").c_str()), 0);
    EXPECT_FALSE(Key(version, "buildphase").empty());

    EXPECT_EQ(PathExists("/initrd"), !Installer());

    // Flash: one regular file per partition, and the FIS directory on the last
    // one describes them all, in order, sizes matching the files.
    size_t n = facts->partitions.size();
    EXPECT_FALSE(PathExists("/dev/mtd" + std::to_string(n)));
    if (n == 0) {
        return;
    }
    std::string fis = ReadFile("/dev/mtd" + std::to_string(n - 1));
    ASSERT_GT(fis.size(), (n + 1) * 256);
    uint32_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("mtd" + std::to_string(i));
        std::string entry = fis.substr(i * 256, 256);
        EXPECT_EQ(std::string(entry.c_str()), facts->partitions[i]);
        struct stat st;
        ASSERT_EQ(stat(("/dev/mtd" + std::to_string(i)).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(GetLe32(entry, 24), static_cast<uint32_t>(st.st_size));
        EXPECT_EQ(GetLe32(entry, 24) % 0x10000, 0u) << "not a whole number of erase blocks";
        EXPECT_GE(GetLe32(entry, 16), next) << "partitions overlap";
        next = GetLe32(entry, 16) + GetLe32(entry, 24);
    }
    EXPECT_EQ(static_cast<unsigned char>(fis[n * 256]), 0xFF);
}

TEST_F(SimTest, WritableFoldersAreTmpfsAndHostSettingsReadOnly)
{
    for (const char* dir : {"/etc", "/etc.defaults", "/tmp", "/var", "/usr/tenv", "/volume1", "/proc/sys/kernel"}) {
        EXPECT_TRUE(WriteFile(std::string(dir) + "/probe", "x")) << dir;
    }
    EXPECT_TRUE(WriteFile("/proc/sys/kernel/tenv_new_key", "1\n"));
    EXPECT_EQ(ReadFile("/proc/sys/kernel/tenv_new_key"), "1\n");
    // This machine's kernel settings and root stay out of reach.
    errno = 0;
    EXPECT_LT(open("/proc/sys/vm/overcommit_memory", O_WRONLY), 0);
    EXPECT_EQ(errno, EROFS);
    errno = 0;
    EXPECT_LT(open("/.qvx-host/etc/qvx-probe", O_WRONLY | O_CREAT, 0644), 0);
    EXPECT_EQ(errno, EROFS);
    EXPECT_TRUE(PathExists("/.qvx-host/usr/bin/true"));
}

std::string Octal(mode_t mode)
{
    char text[16];
    snprintf(text, sizeof text, "%04o", unsigned(mode));
    return text;
}

// Every file and folder below PATH (itself included) that a user other than
// root could change: owned by another, or writable by a group other than
// root's or by all. Sticky temporary folders and the subtrees in SKIP are
// let be; device nodes, sockets and links are not looked at.
void OthersCanWrite(int parent, const std::string& name, const std::string& path, const std::set<std::string>& sticky,
                    const std::set<std::string>& skip, std::vector<std::string>& found)
{
    if (skip.count(path) != 0) {
        return;
    }
    struct stat st {};
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        found.push_back(path + ": " + strerror(errno));
        return;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        return;
    }
    bool tmp = S_ISDIR(st.st_mode) && sticky.count(path) != 0 && (st.st_mode & 07777) == 01777;
    if (!tmp && (st.st_uid != 0 || (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0))) {
        found.push_back(path + " " + Octal(st.st_mode & 07777) + " " + std::to_string(st.st_uid) + ":" +
                        std::to_string(st.st_gid));
    }
    if (!S_ISDIR(st.st_mode)) {
        return;
    }
    int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        found.push_back(path + ": cannot list: " + strerror(errno));
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    while (dirent* e = readdir(dir)) {
        std::string child = e->d_name;
        if (child != "." && child != "..") {
            OthersCanWrite(dirfd(dir), child, (path == "/" ? "" : path) + "/" + child, sticky, skip, found);
        }
    }
    closedir(dir);
}

// A fresh appliance is laid out as one: its system folders and files are
// root's to write, the temporary folders are sticky, secrets are root's
// alone and the data volume's root is root's. (Safety rules that guard
// folders others can write would otherwise act on the appliance's own files,
// and a test could pass only on a layout no appliance has.)
TEST_F(SimTest, FreshApplianceHasAnAppliancesModes)
{
    std::vector<std::string> found;
    const std::set<std::string> sticky{"/tmp", "/var/tmp", "/dev/shm"};
    // The kernel double's own state: every process of the root, whoever runs
    // it, records its requests there.
    const std::set<std::string> skip{"/var/lib/qvx-kdouble"};
    struct stat top {};
    ASSERT_EQ(stat("/", &top), 0);
    EXPECT_EQ(top.st_mode & 07022, 0u) << "/";
    // The appliance's own folders and what the hooks made in this machine's
    // (whose other folders are as this machine has them).
    for (const char* area :
         {"/etc", "/etc.defaults", "/tmp", "/var", "/usr/tenv", "/volume1", "/initrd", "/dev", "/proc/sys/kernel",
          "/usr/local/etc/services.d", "/usr/local/libexec/service", "/usr/libexec/service"}) {
        if (std::string(area) != "/initrd" || !Installer()) {
            OthersCanWrite(AT_FDCWD, area, area, sticky, skip, found);
        }
    }
    EXPECT_EQ(found, std::vector<std::string>{});

    struct Expected {
        const char* path;
        mode_t mode;  // with the file type
    };
    const Expected expected[] = {
        {"/tmp", S_IFDIR | 01777},
        {"/var/tmp", S_IFDIR | 01777},
        {"/var/run", S_IFDIR | 0755},
        {"/usr/tenv/etc.defaults", S_IFDIR | 0755},
        {"/usr/tenv/etc/smb.conf", S_IFREG | 0644},
        {"/etc/tenvinfo.conf", S_IFREG | 0644},
        {"/usr/tenv/etc/private", S_IFDIR | 0700},
        {"/usr/tenv/etc/private/smbpasswd", S_IFREG | 0600},
        // A volume's root is root's; the shares made below it are another matter.
        {"/volume1", S_IFDIR | 0755},
    };
    for (const Expected& e : expected) {
        struct stat st {};
        ASSERT_EQ(lstat(e.path, &st), 0) << e.path;
        EXPECT_EQ(Octal(st.st_mode), Octal(e.mode)) << e.path;
        EXPECT_EQ(st.st_uid, 0u) << e.path;
        EXPECT_EQ(st.st_gid, 0u) << e.path;
    }
}

TEST_F(SimTest, NothingMaySetTheClock)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    // (libc's settimeofday is answered by the kernel double; the kernel itself refuses)
    errno = 0;
    EXPECT_EQ(syscall(SYS_settimeofday, &now, nullptr), -1);
    EXPECT_EQ(errno, EPERM);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    errno = 0;
    EXPECT_EQ(clock_settime(CLOCK_REALTIME, &ts), -1);
    EXPECT_EQ(errno, EPERM);
    // Nor can a child get the capability back.
    RunResult r = Run({"/bin/date", "-s", "@0"});
    EXPECT_NE(r.exitCode, 0);
}

TEST_F(SimTest, ResetRestoresTheFreshAppliance)
{
    std::string tenvinfo = ReadFile("/etc/tenvinfo.conf");
    std::string mtd0 = ReadFile("/dev/mtd0");
    std::string dyn = ReadFile("/proc/sys/kernel/tenv_dyn_module");

    WriteFile("/etc/tenvinfo.conf", "unique=\"other\"\n");
    WriteFile("/tmp/lock/lock_tenvinfo", "");
    WriteFile("/var/log/x.log", "x");
    WriteFile("/volume1/share/file", "x");
    WriteFile("/proc/sys/kernel/tenv_dyn_module", "7\n");
    WriteFile("/proc/sys/kernel/tenv_extra", "1\n");
    WriteFile("/dev/mtd0", "scribbled");
    WriteFile("/dev/extra", "x");
    WriteFile("/tmpRoot/x", "x");
    WriteFile("/.qvx-sim/state/part/requests", "x");
    WriteFile("/usr/local/etc/rc.d/pkg.sh", "x");
    WriteFile("/usr/local/libexec/ev/script", "x");
    WriteFile("/usr/libexec/ev/script", "x");
    ASSERT_EQ(mount("qvx-test", "/tmpRoot", "tmpfs", 0, nullptr), 0) << strerror(errno);
    rmdir("/initrd");
    unlink("/usr/tenv/bin/qvxsim-example");
    SetToolAnswer("qvxsim-example", "answer\n");
    Run({"/bin/sh", "-c", "/usr/tenv/bin/qvxsim-example </dev/null 2>/dev/null; logger reset-probe"});

    ResetAppliance();

    EXPECT_EQ(ReadFile("/etc/tenvinfo.conf"), tenvinfo);
    EXPECT_FALSE(PathExists("/tmp/lock"));
    EXPECT_FALSE(PathExists("/var/log/x.log"));
    EXPECT_FALSE(PathExists("/volume1/share"));
    EXPECT_EQ(ReadFile("/proc/sys/kernel/tenv_dyn_module"), dyn);
    EXPECT_FALSE(PathExists("/proc/sys/kernel/tenv_extra"));
    EXPECT_EQ(ReadFile("/dev/mtd0"), mtd0);
    EXPECT_FALSE(PathExists("/dev/extra"));
    EXPECT_FALSE(PathExists("/tmpRoot"));
    EXPECT_FALSE(PathExists("/.qvx-sim/state/part"));
    EXPECT_FALSE(PathExists("/usr/local/etc/rc.d"));
    EXPECT_FALSE(PathExists("/usr/local/libexec/ev"));
    EXPECT_FALSE(PathExists("/usr/libexec/ev"));
    EXPECT_EQ(ReadFile("/proc/self/mounts").find("/tmpRoot"), std::string::npos);
    EXPECT_EQ(PathExists("/initrd"), !Installer());
    EXPECT_TRUE(PathExists("/usr/tenv/bin/qvxsim-example"));
    EXPECT_TRUE(ToolCalls("qvxsim-example").empty());
    EXPECT_EQ(SyslogText(), "");
    RunResult r = Run({"/usr/tenv/bin/qvxsim-example"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    // What programs need from this machine is back too.
    EXPECT_NE(ReadFile("/etc/passwd").find("root:"), std::string::npos);
    EXPECT_EQ(Run({"/usr/bin/id", "-un"}).out, "root\n");
}

// What a test left running on its own (a detached program, what a killed
// script started) would write its records into the next test: the reset
// ends it. The test's own children are its business.
TEST_F(SimTest, ResetEndsWhatATestLeftRunningOnItsOwn)
{
    RunResult r = Run({"/bin/sh", "-c", "sleep 300 >/dev/null 2>&1 & echo $!"});
    ASSERT_EQ(r.exitCode, 0);
    const pid_t orphan = atoi(r.out.c_str());
    ASSERT_GT(orphan, 1);
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "300", nullptr);
        _exit(127);
    }
    ASSERT_EQ(kill(orphan, 0), 0);

    ResetAppliance();
    auto gone = [](pid_t pid) {
        std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    };
    EXPECT_TRUE(gone(orphan));
    EXPECT_FALSE(gone(child));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// A hash of a file's or device's bytes, read through a mapping: the kernel
// double takes read() of /dev/mtdN for a flash request and records it.
std::string BytesHash(int dirfd, const char* name)
{
    int fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return "<unreadable>";
    }
    struct stat st {};
    off_t size = fstat(fd, &st) == 0 ? lseek(fd, 0, SEEK_END) : -1;
    std::string out;
    if (size == 0) {
        out = "empty";
    } else if (size < 0) {
        out = "<unreadable>";
    } else if (S_ISBLK(st.st_mode) && size > (64 << 20)) {
        out = "size " + std::to_string(size);  // a disk: its image is looked at
    } else {
        // The nonzero aligned blocks of a (sparse) file, each with its place,
        // so that zeros written into a hole change nothing.
        const off_t kBlock = 64 << 10;
        std::hash<std::string_view> h;
        size_t hash = 0;
        std::vector<char> buf(size_t(kBlock), 0);
        off_t at = 0, done = -1;
        while (at < size) {
            off_t data = lseek(fd, at, SEEK_DATA);
            if (data < 0) {
                break;
            }
            off_t hole = lseek(fd, data, SEEK_HOLE);
            if (hole < 0) {
                hole = size;
            }
            for (off_t p = data / kBlock * kBlock; p < hole; p += kBlock) {
                if (p <= done) {
                    continue;
                }
                ssize_t n = pread(fd, buf.data(), size_t(std::min<off_t>(kBlock, size - p)), p);
                if (n <= 0) {
                    close(fd);
                    return "<unreadable>";
                }
                std::string_view block(buf.data(), size_t(n));
                if (block.find_first_not_of('\0') != std::string_view::npos) {
                    hash = hash * 31 + h(block) + size_t(p);
                }
                done = p;
            }
            at = hole;
        }
        out = std::to_string(hash);
    }
    close(fd);
    return out;
}

// Everything below a folder, one line per path: type, mode, owner, extended
// attributes, and a file's size, modification time and bytes (a link's
// target, a node's device number, a block device's bytes). Mounts below it
// are not entered.
void Describe(const std::string& path, dev_t dev, std::map<std::string, std::string>& out)
{
    int dirfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = dirfd >= 0 ? fdopendir(dirfd) : nullptr;
    if (d == nullptr) {
        out[path] = "<unlistable>";
        return;
    }
    std::vector<std::string> dirs;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name, child = path + "/" + name;
        struct stat st {};
        if (name == "." || name == ".." || fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_dev != dev) {
            continue;
        }
        char attrs[1024] = {};
        ssize_t alen = S_ISLNK(st.st_mode) ? 0 : listxattr(child.c_str(), attrs, sizeof attrs);
        std::string line = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                           std::to_string(st.st_gid) + " attrs " +
                           std::string(attrs, size_t(std::max<ssize_t>(alen, 0)));
        if (S_ISREG(st.st_mode)) {
            line += " size " + std::to_string(st.st_size) + " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec) + " bytes " + BytesHash(dirfd, e->d_name);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096] = {};
            line +=
                " -> " +
                std::string(target, size_t(std::max<ssize_t>(readlinkat(dirfd, e->d_name, target, sizeof target), 0)));
        } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            line += " node " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
            if (S_ISBLK(st.st_mode)) {
                line += " bytes " + BytesHash(dirfd, e->d_name);
            }
        } else if (S_ISDIR(st.st_mode)) {
            dirs.push_back(child);
        }
        out[child] = line;
    }
    closedir(d);
    for (const std::string& dir : dirs) {
        Describe(dir, dev, out);
    }
}

// The device the data volume is mounted from, as the mount table names it.
std::string VolumeSource()
{
    for (const std::string& line : ApplianceTest::RecordLines("/proc/self/mounts")) {
        size_t sp = line.find(' ');
        if (line.compare(sp + 1, 9, "/volume1 ") == 0) {
            return line.substr(0, sp);
        }
    }
    return "";
}

// What a reset puts back, as Describe gives it.
std::map<std::string, std::string> ApplianceState()
{
    std::map<std::string, std::string> out;
    for (const char* root : {"/etc", "/etc.defaults", "/tmp", "/var", "/usr/tenv", "/volume1", "/proc/sys/kernel",
                             "/dev", "/.qvx-sim/state", "/"}) {
        struct stat st {};
        if (stat(root, &st) == 0) {
            out[root] = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
            if (strcmp(root, "/") != 0) {
                Describe(root, st.st_dev, out);
            }
        }
    }
    // Of the root only the top names: the rest is this machine's.
    DIR* d = opendir("/");
    while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
        out[std::string("/ ") + e->d_name] = "";
    }
    if (d != nullptr) {
        closedir(d);
    }
    // The mounts without their numbers, by place (several at one place in
    // the order they stack): "device root options - type source options".
    std::map<std::string, int> stacked;
    for (const std::string& line : ApplianceTest::RecordLines("/proc/self/mountinfo")) {
        std::vector<std::string> f;
        for (size_t a = 0, b; a <= line.size(); a = b + 1) {
            b = std::min(line.find(' ', a), line.size());
            f.push_back(line.substr(a, b - a));
        }
        if (f.size() < 6) {
            continue;
        }
        std::string text = f[2] + " " + f[3];
        for (size_t i = 5; i < f.size(); ++i) {
            text += " " + f[i];
        }
        out["mount " + f[4] + " " + std::to_string(stacked[f[4]]++)] = text;
    }
    return out;
}

// The paths whose descriptions differ, for a failure message.
std::string Differences(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& have)
{
    std::string diff;
    for (const auto& [path, line] : want) {
        auto it = have.find(path);
        if (it == have.end()) {
            diff += "missing " + path + "\n";
        } else if (it->second != line) {
            diff += "changed " + path + ": " + line + " -> " + it->second + "\n";
        }
    }
    for (const auto& [path, line] : have) {
        if (want.count(path) == 0) {
            diff += "extra " + path + "\n";
        }
    }
    return diff;
}

std::string Flipped(std::string text)
{
    text[0] ^= 1;
    return text;
}

// Each kind of change a test may make is undone, whole: contents, inodes
// replaced, metadata, types, links, attributes, nodes, the flash through the
// kernel double and behind it, the boot device's blocks (written and
// mounted).
TEST_F(SimTest, ResetUndoesEachKindOfChange)
{
    const std::map<std::string, std::string> fresh = ApplianceState();
    const uint32_t eb = Profile() == "bootdev" ? 0 : FlashChip::EraseSize();
    struct Change {
        const char* what;
        const char* profiles;  // "" for every profile
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a fresh file's bytes, same size", "",
         [] { ASSERT_TRUE(WriteFile("/etc/passwd", Flipped(ReadFile("/etc/passwd")))); }},
        {"a fresh file replaced by another through rename", "",
         [] {
             ASSERT_TRUE(WriteFile("/etc/tenvinfo.conf.new", "unique=\"x\"\n"));
             ASSERT_EQ(rename("/etc/tenvinfo.conf.new", "/etc/tenvinfo.conf"), 0);
         }},
        {"mode, owner, times and attributes", "",
         [] {
             ASSERT_EQ(chown("/etc/group", 1, 1), 0);
             ASSERT_EQ(chmod("/etc/group", 0600), 0);
             ASSERT_EQ(chmod("/tmp", 0755), 0);
             timespec ts[2] = {{0, 0}, {1, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, "/etc.defaults/VERSION", ts, 0), 0);
             ASSERT_EQ(setxattr("/etc/passwd", "trusted.qvx", "1", 1, 0), 0) << strerror(errno);
         }},
        {"files made longer and shorter", "",
         [] {
             ASSERT_TRUE(WriteFile("/etc/hosts", ReadFile("/etc/hosts") + "10.0.0.1 extra\n"));
             ASSERT_EQ(truncate("/etc.defaults/VERSION", 3), 0);
         }},
        {"folders removed, a file and a link in place of others", "",
         [] {
             ASSERT_EQ(Run({"/bin/rm", "-rf", "/var/log", "/var/lock"}).exitCode, 0);
             ASSERT_TRUE(WriteFile("/var/lock", "x"));
             ASSERT_EQ(unlink("/etc/nsswitch.conf"), 0);
             ASSERT_EQ(symlink("/etc/passwd", "/etc/nsswitch.conf"), 0);
             ASSERT_EQ(unlink("/etc/mtab"), 0);
             ASSERT_EQ(symlink("/nowhere", "/etc/mtab"), 0);
         }},
        {"kernel keys changed, removed and added", "",
         [] {
             ASSERT_TRUE(WriteFile("/proc/sys/kernel/tenv_hw_version", "other\n"));
             ASSERT_EQ(unlink("/proc/sys/kernel/hostname"), 0);
             ASSERT_TRUE(WriteFile("/proc/sys/kernel/tenv_new", "1\n"));
         }},
        {"nodes of /dev removed, changed and added", "",
         [] {
             ASSERT_EQ(unlink("/dev/tenvbios"), 0);
             ASSERT_EQ(mknod("/dev/qvx-extra", S_IFCHR | 0600, makedev(1, 3)), 0);
             ASSERT_EQ(Run({"/bin/rm", "-rf", "/.qvx-sim/state/ebox"}).exitCode, 0);
         }},
        {"the flash erased through the kernel double and written behind it", "flash8 flash6",
         [eb] {
             int fd = open("/dev/mtd1", O_RDWR);
             ASSERT_GE(fd, 0);
             uint32_t range[2] = {0, eb};                   // (start, length), little-endian on both
             EXPECT_EQ(ioctl(fd, 0x40084D06UL, range), 0);  // MEMUNLOCK
             EXPECT_EQ(ioctl(fd, 0x40084D02UL, range), 0);  // MEMERASE
             close(fd);
             FlashChip::Put(FlashChip::Window(2).start + 100, "scribbled behind the double");
             ASSERT_EQ(chmod("/dev/mtd0", 0600), 0);
         }},
        // (Mount numbers are shared by the whole machine: another mount can
        // take a freed one in between.)
        {"the data volume unmounted, and mounted again under another number", "",
         [] {
             const std::string source = VolumeSource();
             ASSERT_EQ(umount("/volume1"), 0) << strerror(errno);
             ASSERT_EQ(mkdir("/tmpRoot", 0755), 0);
             ASSERT_EQ(mount("qvx-test", "/tmpRoot", "tmpfs", 0, nullptr), 0) << strerror(errno);
             ASSERT_EQ(mount(source.c_str(), "/volume1", "ext4", 0, nullptr), 0) << strerror(errno);
             ASSERT_TRUE(WriteFile("/volume1/file", "x"));
         }},
        {"the data volume unmounted and left so", "",
         [] {
             ASSERT_TRUE(WriteFile("/volume1/file", "x"));
             ASSERT_EQ(umount("/volume1"), 0) << strerror(errno);
         }},
        {"the data volume mounted read-only", "",
         [] { ASSERT_EQ(mount(nullptr, "/volume1", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno); }},
        {"the boot device's blocks written, the system partition mounted and written", "bootdev",
         [] {
             int fd = open("/dev/tenvboot2", O_WRONLY);
             ASSERT_GE(fd, 0);
             std::string junk(4096, 'x');
             EXPECT_EQ(pwrite(fd, junk.data(), junk.size(), 0), ssize_t(junk.size()));
             EXPECT_EQ(pwrite(fd, junk.data(), junk.size(), 1 << 20), ssize_t(junk.size()));
             close(fd);
             ASSERT_EQ(mkdir("/tmpRoot", 0755), 0);
             ASSERT_EQ(mount("/dev/sda1", "/tmpRoot", "ext4", 0, nullptr), 0) << strerror(errno);
             ASSERT_TRUE(WriteFile("/tmpRoot/file", "x"));
         }},
    };
    for (const Change& c : changes) {
        std::string profiles = std::string(" ") + c.profiles + " ";
        if (*c.profiles != '\0' && profiles.find(" " + Profile() + " ") == std::string::npos) {
            continue;
        }
        SCOPED_TRACE(c.what);
        c.make();
        ResetAppliance();
        EXPECT_EQ(Differences(fresh, ApplianceState()), "");
    }
}

// A reset leaves alone what a test did not touch, which it tells by the
// change time of each file: a change made at once after a reset (within the
// same tick of the clock files are stamped with) is still seen.
TEST_F(SimTest, ChangeRightAfterAResetIsUndoneByTheNext)
{
    const std::string passwd = ReadFile("/etc/passwd");
    for (int i = 0; i < 5; ++i) {
        ResetAppliance();
        int fd = open("/etc/passwd", O_WRONLY);
        ASSERT_GE(fd, 0);
        char c = char(passwd[0] ^ 1);
        ASSERT_EQ(pwrite(fd, &c, 1, 0), 1);
        close(fd);
        ResetAppliance();
        EXPECT_EQ(ReadFile("/etc/passwd"), passwd) << "after reset " << i;
    }
}

// The expansion units' file system outlives resets; a chip's state (the bank
// a command selected) does not.
TEST_F(SimTest, ResetForgetsTheExpansionUnitChips)
{
    const std::string host = "/.qvx-sim/state/ebox/host3";
    const std::string gpio = "/sys/class/scsi_host/host3/tenv_pm_gpio";
    auto addHost = [&] {
        ASSERT_TRUE(WriteFile(host + "/tenv_pm_info", "deviceid=0x3726\n"));
        ASSERT_TRUE(WriteFile(host + "/pins", "1=0x5\n"));
    };
    addHost();
    int fd = open(gpio.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << strerror(errno) << " (no FUSE in this kernel?)";
    EXPECT_EQ(write(fd, "0x80", 4), 4);  // selects bank 1
    close(fd);
    ASSERT_EQ(ReadFile(gpio), "gpio=0x5\n");

    ResetAppliance();
    EXPECT_FALSE(PathExists("/sys/class/scsi_host/host3"));
    addHost();
    EXPECT_EQ(ReadFile(gpio), "gpio=0x0\n");
}

TEST_F(SimTest, FakeToolRecordsCallsAndAnswersAsTold)
{
    const std::string tool = "/usr/tenv/bin/qvxsim-example";
    SetToolAnswer(tool, "default answer\n", 3);
    SetToolAnswer("qvxsim-example", "line 1\nline 2 \n\n", 0, "--get key");
    SetToolAnswer("qvxsim-example", "no newline", 1, "a  b");

    struct Case {
        std::vector<std::string> args;
        std::string in, out;
        int status;
    };
    const Case cases[] = {
        {{"--get", "key"}, "", "line 1\nline 2 \n\n", 0},
        {{"a ", "b"}, "stdin\ntext", "no newline", 1},
        {{"--get"}, "", "default answer\n", 3},
        {{}, "", "default answer\n", 3},
    };
    std::vector<std::string> expectCalls, expectInputs;
    std::vector<std::vector<std::string>> expectArgvs;
    for (const Case& c : cases) {
        std::vector<std::string> argv{tool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = Run(argv, c.in);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, c.status);
        std::string joined;
        for (size_t i = 0; i < c.args.size(); ++i) {
            joined += (i > 0 ? " " : "") + c.args[i];
        }
        expectCalls.push_back(joined);
        expectArgvs.push_back(c.args);
        expectInputs.push_back(c.in);
    }
    EXPECT_EQ(ToolCalls("qvxsim-example"), expectCalls);
    EXPECT_EQ(ToolInputs(tool), expectInputs);
    EXPECT_EQ(ToolArgvs(tool), expectArgvs);

    // Setting an answer again for the same arguments replaces it.
    SetToolAnswer(tool, "new\n", 0, "--get key");
    EXPECT_EQ(Run({tool, "--get", "key"}).out, "new\n");
    EXPECT_TRUE(ToolCalls("no-such-tool").empty());
}

// The appliance's ps: a header, then every process in the order of its pid,
// "%5s %-8s %6s %-4s %s" (pid, "root" or the uid, VmSize, state, command line
// with NULs as blanks), printed as it stands: a line feed in an argument
// starts a new line. One without a command line shows "[name]". A test's
// answer comes instead, and every call is recorded.
TEST_F(SimTest, PsListsEveryProcessAsItsCommandLineStands)
{
    auto line = [](pid_t pid, const char* user, const char* vsz, const char* state, const std::string& cmd) {
        char head[64];
        snprintf(head, sizeof(head), "%5d %-8s %6s %-4s ", static_cast<int>(pid), user, vsz, state);
        return head + cmd + "\n";
    };
    // A user's process whose argument holds a line feed, and a zombie.
    const pid_t user = fork();
    if (user == 0) {
        if (setgid(1000) == 0 && setuid(1000) == 0) {
            execl("/bin/sleep", "/bin/sleep x\ny", "600", static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    const pid_t zombie = fork();
    if (zombie == 0) {
        prctl(PR_SET_NAME, "qvxzombie");
        _exit(0);
    }
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, zombie, &info, WEXITED | WNOWAIT), 0);
    for (int i = 0;
         i < 30000 && ReadFile("/proc/" + std::to_string(user) + "/cmdline").find("x\ny") == std::string::npos; ++i) {
        usleep(1000);  // until it runs sleep
    }
    const RunResult r = Run({"/bin/ps", "-Iwww"});
    kill(user, SIGKILL);
    waitpid(user, nullptr, 0);
    waitpid(zombie, nullptr, 0);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("  PID USER        VSZ STAT COMMAND\n")) << r.out;
    EXPECT_NE(r.out.find(line(zombie, "root", "0", "Z", "[qvxzombie]")), std::string::npos) << r.out;
    const size_t at = r.out.find("\n" + line(user, "1000", "", "", "").substr(0, 15));
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find(" S    ", at), 25), " S    /bin/sleep x\ny 600\n") << r.out;
    long last = 0;
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);) {
        const long pid = strtol(l.c_str(), nullptr, 10);
        if (pid > 0 && l.size() > 5 && l[5] == ' ') {
            EXPECT_GT(pid, last) << l;
            last = pid;
        }
    }
    SetToolAnswer("ps", "answered\n", 0, "-I");
    EXPECT_EQ(Run({"/bin/ps", "-I"}).out, "answered\n");
    EXPECT_EQ(ToolCalls("ps"), (std::vector<std::string>{"-Iwww", "-I"}));
}

TEST_F(SimTest, FakeToolCanCallTheRealProgramItShadows)
{
    // A fake written by the test (in a tmpfs folder, so the reset removes it).
    ASSERT_TRUE(WriteFile("/usr/tenv/bin/cksum",
                          "#!/bin/bash\n. /.qvx-sim/fake.sh\nfake_record \"$@\"\nexec \"$(fake_real_path)\" \"$@\"\n",
                          0755));
    RunResult fake = Run({"/usr/tenv/bin/cksum"}, "some data\n");
    // The appliance has its own cksum fake at /usr/bin: compare with this machine's.
    RunResult real = Run({"/.qvx-host/usr/bin/cksum"}, "some data\n");
    EXPECT_EQ(fake.exitCode, 0) << fake.err;
    EXPECT_EQ(fake.out, real.out);
    EXPECT_EQ(ToolCalls("cksum"), std::vector<std::string>{""});
}

TEST_F(SimTest, FakeToolCallsAtTheSameTimeAreAllRecorded)
{
    RunResult r =
        Run({"/bin/sh", "-c",
             "for i in 1 2 3 4 5 6 7 8 9 10; do /usr/tenv/bin/qvxsim-example call $i </dev/null & done; wait"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> calls = ToolCalls("qvxsim-example");
    std::sort(calls.begin(), calls.end());
    std::vector<std::string> expect;
    for (int i = 1; i <= 10; ++i) {
        expect.push_back("call " + std::to_string(i));
    }
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(calls, expect);
}

// Readers look while the calls are still being made (a detached program's
// calls are read that way): every call they see is complete, its arguments
// and its standard input, never a number claimed and not yet filled.
TEST_F(SimTest, FakeToolCallsAreSeenOnlyWhenComplete)
{
    constexpr int kCalls = 40;
    std::set<std::string> args, inputs;
    std::set<std::vector<std::string>> argvs;
    for (int i = 1; i <= kCalls; ++i) {
        args.insert("call " + std::to_string(i) + " x");
        argvs.insert({"call", std::to_string(i), "x"});
        // Large enough to take more than one write.
        inputs.insert(std::string(100000, static_cast<char>('a' + i % 26)) + "\n");
    }
    std::atomic<bool> done{false};
    std::thread calls([&done] {
        RunResult r = Run({"/bin/bash", "-c",
                           "l=({a..z}); for ((i = 1; i <= " + std::to_string(kCalls) +
                               "; i++)); do { head -c 100000 /dev/zero | tr '\\0' ${l[i % 26]}; echo; } | "
                               "/usr/tenv/bin/qvxsim-example call $i x & done; wait"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        done = true;
    });
    auto whole = [&] {
        std::vector<std::string> a = ToolCalls("qvxsim-example");
        std::vector<std::vector<std::string>> v = ToolArgvs("qvxsim-example");
        std::vector<std::string> in = ToolInputs("qvxsim-example");
        return std::all_of(a.begin(), a.end(), [&](const std::string& x) { return args.count(x) == 1; }) &&
               std::all_of(v.begin(), v.end(), [&](const auto& x) { return argvs.count(x) == 1; }) &&
               std::all_of(in.begin(), in.end(), [&](const std::string& x) { return inputs.count(x) == 1; });
    };
    bool seenWhole = true;
    while (!done && seenWhole) {
        seenWhole = whole();
    }
    calls.join();
    EXPECT_TRUE(seenWhole) << "a call was seen before it was complete";
    std::vector<std::string> all = ToolCalls("qvxsim-example");
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), args);
    EXPECT_TRUE(whole());
}

TEST_F(SimTest, SyslogLinesReachTheLogFile)
{
    openlog("simtest", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "first %d", 1);
    closelog();
    EXPECT_EQ(InChild([] {
                  syslog(LOG_WARNING, "from a child\n");
                  return 0;
              }),
              0);
    RunResult r = Run({"/usr/bin/logger", "-t", "tool", "from a program"});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    std::string log = SyslogText();
    size_t first = log.find("simtest[" + std::to_string(getpid()) + "]: first 1\n");
    size_t child = log.find("from a child\n");
    size_t tool = log.find("tool: from a program\n");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(child, std::string::npos) << log;
    EXPECT_NE(tool, std::string::npos) << log;
    EXPECT_LT(first, child);
    EXPECT_LT(child, tool);
    EXPECT_EQ(log.compare(0, 4, "<11>"), 0) << "LOG_USER|LOG_ERR: " << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}

TEST_F(SimTest, RunGivesOutputsStatusAndSignal)
{
    RunResult r = Run({"/bin/sh", "-c", "cat; echo \"$QVX_T\" >&2; exit 5"}, "in\n", {{"QVX_T", "env value"}});
    EXPECT_EQ(r.out, "in\n");
    EXPECT_EQ(r.err, "env value\n");
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.signal, 0);

    // Large output on both streams and input the program never reads.
    r = Run({"/bin/sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"}, std::string(300000, 'x'));
    EXPECT_EQ(r.out.size(), 300000u);
    EXPECT_EQ(r.err.size(), 200000u);
    EXPECT_EQ(r.exitCode, 0);

    r = Run({"/bin/sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.exitCode, -1);

    r = Run({"/no/such/program"});
    EXPECT_EQ(r.exitCode, 127);
}

TEST_F(SimTest, InChildGivesExitCodeAndSignal)
{
    static int parentValue = 0;
    EXPECT_EQ(InChild([] {
                  parentValue = 1;  // the child's copy only
                  return 42;
              }),
              42);
    EXPECT_EQ(parentValue, 0);
    EXPECT_EQ(InChild([]() -> int {
                  raise(SIGKILL);
                  return 0;
              }),
              128 + SIGKILL);
}

// A failed expectation in the child fails the test that called InChild: seen
// from outside, by running the probe below in a process of its own.
TEST_F(SimTest, InChildFailureFailsTheCallingTest)
{
    RunResult r =
        Run({"/proc/self/exe", "--gtest_filter=SimTest.InChildFailureProbe"}, "", {{"QVX_CHILD_FAILURE_PROBE", "1"}});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("meant to fail"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("expectations failed in the child process"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[  FAILED  ] SimTest.InChildFailureProbe"), std::string::npos) << r.out;
}

TEST_F(SimTest, InChildFailureProbe)
{
    if (getenv("QVX_CHILD_FAILURE_PROBE") == nullptr) {
        GTEST_SKIP() << "run by InChildFailureFailsTheCallingTest";
    }
    EXPECT_EQ(InChild([] {
                  EXPECT_EQ(1, 2) << "meant to fail";
                  return 0;
              }),
              0);
}

// Driven by host_check.sh: the sim's writes must not reach this machine.
TEST_F(SimTest, HostIsolationWrites)
{
    const char* marker = getenv("QVX_HOST_MARKER");
    if (marker == nullptr) {
        GTEST_SKIP() << "run by tests/sim/host_check.sh";
    }
    EXPECT_TRUE(WriteFile("/etc/tenvinfo.conf", std::string("unique=\"") + marker + "\"\n"));
    EXPECT_EQ(mkdir("/etc.defaults/x", 0755), 0);
    EXPECT_TRUE(WriteFile(std::string("/") + marker, marker));
    EXPECT_TRUE(WriteFile(std::string("/tmp/") + marker, marker));
    EXPECT_TRUE(WriteFile(std::string("/dev/") + marker, marker));
    EXPECT_TRUE(WriteFile("/etc/passwd", "nobody:x:65534:65534::/:/bin/false\n"));
    EXPECT_TRUE(WriteFile("/proc/sys/kernel/hostname", marker));
}

}  // namespace
