// Reads and writes of /dev/mtdN through read(), write(), pread() and pwrite():
// a write programs NOR flash (it needs unlocked erase blocks and can only
// clear bits, so unerased bytes come out as old & new), a read can be made to
// see a flipped byte. Both are recorded, with their byte counts and position.
// Writers the double does not see (stdio, writev) change the file directly;
// the next flash operation folds that in (flash_chip.h). Writes of other
// files go on in file_write.cpp.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "flash_chip.h"
#include "kdouble.h"

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(kd_real(name));
}

// The device number when fd is an MTD partition file, else -1.
int MtdOf(int fd, std::string& path)
{
    if (KdBusy::Active()) {
        return -1;
    }
    // The kernel's own answer: only the mode is looked at, and the double's
    // fstat would look up the path of every empty file.
    using FstatFn = int (*)(int, struct stat*);
    static const auto realFstat = Real<FstatFn>("fstat");
    struct stat st {};
    if (realFstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_ISVTX) == 0) {
        return -1;
    }
    path = kd_fd_path(fd);
    return kdflash::DevNumber(path.c_str());
}

std::string ReadRecords()
{
    int fd = open(KD_RECORD_FILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    std::string text = kdflash::ReadAll(fd);
    close(fd);
    return text;
}

// How many recorded reads of path already returned the byte at offset.
long EarlierPasses(const std::string& path, uint64_t offset)
{
    std::string text = ReadRecords();
    std::string prefix = "read\t" + path + "\tread\t";
    long passes = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        if (text.compare(pos, prefix.size(), prefix) == 0) {
            // read, path, read, in, out, result, errno, keys
            std::string line = text.substr(pos, nl - pos);
            size_t f = 0;
            std::string field[8];
            for (int k = 0; k < 8; ++k) {
                size_t tab = k < 7 ? line.find('\t', f) : std::string::npos;
                field[k] = line.substr(f, tab == std::string::npos ? std::string::npos : tab - f);
                f = tab == std::string::npos ? line.size() : tab + 1;
            }
            long got = strtol(field[5].c_str(), nullptr, 10);
            size_t at = field[7].find("pos=");
            if (got > 0 && at != std::string::npos) {
                uint64_t from = strtoull(field[7].c_str() + at + 4, nullptr, 10);
                if (from <= offset && offset < from + uint64_t(got)) {
                    ++passes;
                }
            }
        }
        pos = nl + 1;
    }
    return passes;
}

// Applies the "flip" rules to bytes just read at pos.
void Flip(KdCall& c, unsigned char* buf, ssize_t got, uint64_t pos)
{
    for (const KdRule& r : kd_rules("flip")) {
        const std::string* glob = r.Get("path");
        if (glob != nullptr && fnmatch(glob->c_str(), c.path.c_str(), 0) != 0) {
            continue;
        }
        long offset = r.Num("offset", -1);
        if (offset < 0 || uint64_t(offset) < pos || uint64_t(offset) >= pos + uint64_t(got)) {
            continue;
        }
        long at = r.Num("at", 0);
        if (at > 0) {
            long pass = EarlierPasses(c.path, uint64_t(offset)) + 1;
            long count = r.Num("count", 1);
            if (pass < at || (count > 0 && pass >= at + count)) {
                continue;
            }
        }
        buf[uint64_t(offset) - pos] ^= uint8_t(r.Num("xor", 0xFF));
        c.Set("flip", offset);
    }
}

long Fail(KdCall& c, int err)
{
    kd_record(c, -1, err);
    errno = err;
    return -1;
}

// A read or write of a device as the record and the rules see it.
KdCall Transfer(const char* what, const std::string& path, off_t pos)
{
    KdCall c;
    c.call = what;
    c.path = path;
    c.request = what;
    c.Set("pos", long(pos));
    return c;
}

ssize_t MtdRead(int fd, const std::string& path, void* buf, size_t n, off_t at, bool positioned)
{
    KdBusy busy;
    off_t pos = positioned ? at : lseek(fd, 0, SEEK_CUR);
    KdCall c = Transfer("read", path, pos);
    if (int err = kd_fault(c)) {
        return Fail(c, err);
    }
    kdflash::Flash f;
    if (f.Open()) {
        // The file must show what other windows wrote over its bytes.
        f.Sync();
        f.Flush();
    }
    static PreadFn realPread = Real<PreadFn>("pread");
    static ReadFn realRead = Real<ReadFn>("read");
    ssize_t got = positioned ? realPread(fd, buf, n, at) : realRead(fd, buf, n);
    int err = errno;
    if (got > 0 && pos >= 0) {
        Flip(c, static_cast<unsigned char*>(buf), got, uint64_t(pos));
    }
    c.out = got > 0 ? got : 0;
    kd_record(c, got, err);
    errno = err;
    return got;
}

ssize_t MtdWrite(int fd, int dev, const std::string& path, const void* buf, size_t n, off_t at, bool positioned)
{
    KdBusy busy;
    off_t pos = positioned ? at : lseek(fd, 0, SEEK_CUR);
    KdCall c = Transfer("write", path, pos);
    c.in = long(n);
    if (pos < 0) {
        return Fail(c, EINVAL);
    }
    if (int err = kd_fault(c)) {
        return Fail(c, err);
    }
    kdflash::Flash f;
    if (!f.Open() || !f.chip.part[dev].present) {
        return Fail(c, ENODEV);
    }
    if (!f.Sync()) {
        return Fail(c, EIO);
    }
    const kdflash::Part& p = f.chip.part[dev];
    if (n == 0) {
        kd_record(c, 0, 0);
        return 0;
    }
    if (uint64_t(pos) >= p.size) {
        return Fail(c, ENOSPC);
    }
    size_t count = std::min<uint64_t>(n, p.size - uint64_t(pos));
    uint64_t from = uint64_t(p.start) + uint64_t(pos);
    if (f.chip.Locked(from, count)) {
        return Fail(c, EROFS);
    }
    // NOR programming only clears bits.
    std::vector<unsigned char> bytes(count);
    if (!f.ReadImage(from, bytes.data(), count)) {
        return Fail(c, EIO);
    }
    const auto* in = static_cast<const unsigned char*>(buf);
    for (size_t k = 0; k < count; ++k) {
        bytes[k] &= in[k];
    }
    if (!f.WriteImage(from, bytes.data(), count) || !f.Flush()) {
        return Fail(c, EIO);
    }
    if (!positioned) {
        lseek(fd, pos + off_t(count), SEEK_SET);
    }
    kd_record(c, long(count), 0);
    return ssize_t(count);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n)
{
    std::string path;
    int dev = MtdOf(fd, path);
    if (dev >= 0) {
        return MtdRead(fd, path, buf, n, 0, false);
    }
    static ReadFn real = Real<ReadFn>("read");
    return real(fd, buf, n);
}

extern "C" ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen)
{
    if (n > buflen) {
        abort();
    }
    return read(fd, buf, n);
}

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t at)
{
    std::string path;
    int dev = MtdOf(fd, path);
    if (dev >= 0) {
        return MtdRead(fd, path, buf, n, at, true);
    }
    static PreadFn real = Real<PreadFn>("pread");
    return real(fd, buf, n, at);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t at) { return pread(fd, buf, n, at); }

extern "C" ssize_t __pread_chk(int fd, void* buf, size_t n, off_t at, size_t buflen)
{
    if (n > buflen) {
        abort();
    }
    return pread(fd, buf, n, at);
}

extern "C" ssize_t __pread64_chk(int fd, void* buf, size_t n, off_t at, size_t buflen)
{
    return __pread_chk(fd, buf, n, at, buflen);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n)
{
    std::string path;
    int dev = MtdOf(fd, path);
    if (dev >= 0) {
        return MtdWrite(fd, dev, path, buf, n, 0, false);
    }
    return kd_file_write(fd, buf, n, 0, false);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t at)
{
    std::string path;
    int dev = MtdOf(fd, path);
    if (dev >= 0) {
        return MtdWrite(fd, dev, path, buf, n, at, true);
    }
    return kd_file_write(fd, buf, n, at, true);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) { return pwrite(fd, buf, n, at); }
