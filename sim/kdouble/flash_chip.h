// The simulated flash chip: one image file of the whole flash, and the MTD
// partition files /dev/mtdN, each holding the bytes of its window of the
// image. Shared by the kernel double (which answers the MTD requests and the
// reads and writes of /dev/mtdN) and by sim/daemons/qvx-flash.cpp (which lays
// out a profile's flash and folds the files for tests).
//
// Programs that the double never sees (stdio writers, a test's own file
// writes) change the partition files directly, so the files are the truth of
// their windows. Every operation therefore starts with Sync(): the bytes of a
// partition file that changed since the double last wrote it and that differ
// from the image are folded into the image (older files first, so the latest
// writer wins where windows overlap), and every file whose window the image
// changed under is rewritten. The double's own I/O uses preadv/pwritev, which
// it does not intercept.
//
// State files under KD_STATE_DIR "/flash" (tmpfs /var: every reset starts anew):
//   image   the whole flash
//   chip    text: "size N", "erasesize N", "fis N", one "part N start size ino
//           bytes mtime" line per device (the last three: the file as the
//           double last left it), "locks" and one L or - per erase block.
// All of them are read and written under an flock of the chip file.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "kdouble.h"

namespace kdflash {

inline constexpr char kDir[] = KD_STATE_DIR "/flash";
inline constexpr int kMaxParts = 16;
// Regular files that stand for MTD devices carry the sticky bit, so that the
// read and write hooks can tell them from other files with one fstat.
inline constexpr mode_t kDevMode = S_ISVTX | 0644;
// The double stamps each file it writes with this modification time: a write
// by anyone else sets the clock's time, which differs even within the same
// clock tick (file times are only as fine as the kernel's tick).
inline constexpr time_t kStamp = 946684800;  // 2000-01-01

inline std::string StatePath(const char* name) { return std::string(kDir) + "/" + name; }
inline std::string DevPath(int n) { return "/dev/mtd" + std::to_string(n); }

// The device number of a path "/dev/mtdN", else -1.
inline int DevNumber(const char* path)
{
    if (path == nullptr || strncmp(path, "/dev/mtd", 8) != 0 || path[8] == '\0') {
        return -1;
    }
    int n = 0;
    for (const char* p = path + 8; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || n > kMaxParts) {
            return -1;
        }
        n = n * 10 + (*p - '0');
    }
    return n < kMaxParts ? n : -1;
}

inline bool PreadAll(int fd, void* buf, size_t len, off_t off, size_t* got = nullptr)
{
    size_t done = 0;
    while (done < len) {
        iovec iov{static_cast<char*>(buf) + done, len - done};
        ssize_t n = preadv(fd, &iov, 1, off + off_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += size_t(n);
    }
    if (got != nullptr) {
        *got = done;
    }
    return done == len;
}

inline bool PwriteAll(int fd, const void* buf, size_t len, off_t off)
{
    size_t done = 0;
    while (done < len) {
        iovec iov{const_cast<char*>(static_cast<const char*>(buf)) + done, len - done};
        ssize_t n = pwritev(fd, &iov, 1, off + off_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// The whole content of an open file, read from its start.
inline std::string ReadAll(int fd)
{
    std::string text;
    char buf[8192];
    for (off_t off = 0;;) {
        iovec iov{buf, sizeof buf};
        ssize_t n = preadv(fd, &iov, 1, off);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buf, size_t(n));
        off += n;
    }
}

struct Part {
    bool present = false;
    uint32_t start = 0;
    uint32_t size = 0;
    // The file as the double last left it.
    uint64_t ino = 0;
    uint64_t bytes = 0;
    int64_t mtimeNs = -1;
};

struct Chip {
    uint32_t size = 0;
    uint32_t erasesize = 0;
    int fis = -1;
    Part part[kMaxParts];
    std::string locks;  // one 'L' (locked) or '-' per erase block

    // Whether any erase block of flash bytes [from, from + len) is locked.
    bool Locked(uint64_t from, uint64_t len) const
    {
        if (len == 0 || erasesize == 0) {
            return false;
        }
        for (uint64_t b = from / erasesize; b <= (from + len - 1) / erasesize && b < locks.size(); ++b) {
            if (locks[b] == 'L') {
                return true;
            }
        }
        return false;
    }
    void SetLock(uint64_t from, uint64_t len, bool lock)
    {
        if (len == 0 || erasesize == 0) {
            return;
        }
        for (uint64_t b = from / erasesize; b <= (from + len - 1) / erasesize && b < locks.size(); ++b) {
            locks[b] = lock ? 'L' : '-';
        }
    }
};

inline std::string FormatChip(const Chip& c)
{
    std::string s;
    char line[160];
    snprintf(line, sizeof line, "size 0x%" PRIx32 "\nerasesize 0x%" PRIx32 "\nfis %d\n", c.size, c.erasesize, c.fis);
    s += line;
    for (int i = 0; i < kMaxParts; ++i) {
        const Part& p = c.part[i];
        if (p.present) {
            snprintf(line, sizeof line, "part %d 0x%" PRIx32 " 0x%" PRIx32 " %" PRIu64 " %" PRIu64 " %" PRId64 "\n", i,
                     p.start, p.size, p.ino, p.bytes, p.mtimeNs);
            s += line;
        }
    }
    s += "locks " + c.locks + "\n";
    return s;
}

inline bool ParseChip(const std::string& text, Chip& c)
{
    c = Chip();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        unsigned long a = 0, b = 0;
        unsigned long long ino = 0, bytes = 0;
        long long mt = 0;
        int n = 0;
        if (sscanf(line.c_str(), "size %li", &a) == 1) {
            c.size = uint32_t(a);
        } else if (sscanf(line.c_str(), "erasesize %li", &a) == 1) {
            c.erasesize = uint32_t(a);
        } else if (sscanf(line.c_str(), "fis %d", &n) == 1) {
            c.fis = n;
        } else if (sscanf(line.c_str(), "part %d %li %li %llu %llu %lld", &n, &a, &b, &ino, &bytes, &mt) == 6 &&
                   n >= 0 && n < kMaxParts) {
            c.part[n] = Part{true, uint32_t(a), uint32_t(b), ino, bytes, mt};
        } else if (line.rfind("locks ", 0) == 0) {
            c.locks = line.substr(6);
        }
    }
    return c.size != 0 && c.erasesize != 0;
}

// One operation on the flash: holds the chip's lock from Open() to the end.
class Flash {
public:
    Chip chip;

    Flash() = default;
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;
    ~Flash()
    {
        if (img_ >= 0) {
            close(img_);
        }
        if (lock_ >= 0) {
            close(lock_);  // drops the flock
        }
    }

    // Takes the lock and loads the chip; false when this appliance has no flash.
    bool Open()
    {
        lock_ = open(StatePath("chip").c_str(), O_RDWR | O_CLOEXEC);
        if (lock_ < 0) {
            return false;
        }
        while (flock(lock_, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (!ParseChip(ReadAll(lock_), chip)) {
            return false;
        }
        img_ = open(StatePath("image").c_str(), O_RDWR | O_CLOEXEC);
        return img_ >= 0;
    }

    // Makes a new chip (profile set-up): state folder, lock, blank image.
    bool Create(const Chip& c)
    {
        mkdir(KD_STATE_DIR, 0755);
        mkdir(kDir, 0755);
        lock_ = open(StatePath("chip").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) {
            return false;
        }
        chip = c;
        chip.locks.assign(chip.size / chip.erasesize, 'L');
        img_ = open(StatePath("image").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (img_ < 0) {
            return false;
        }
        std::vector<unsigned char> blank(chip.size, 0xFF);
        if (!PwriteAll(img_, blank.data(), blank.size(), 0)) {
            return false;
        }
        for (int i = 0; i < kMaxParts; ++i) {
            if (chip.part[i].present) {
                chip.part[i].mtimeNs = -1;
                full_[i] = true;
            }
        }
        changed_ = true;
        return true;
    }

    bool ReadImage(uint64_t off, void* buf, size_t len) { return PreadAll(img_, buf, len, off_t(off)); }

    // Changes flash bytes; the files of the windows over them follow in Flush().
    bool WriteImage(uint64_t off, const void* buf, size_t len)
    {
        if (!PwriteAll(img_, buf, len, off_t(off))) {
            return false;
        }
        MarkDirty(off, len);
        return true;
    }

    bool Fill(uint64_t off, size_t len, unsigned char value)
    {
        std::vector<unsigned char> bytes(len, value);
        return WriteImage(off, bytes.data(), len);
    }

    // A partition's window moved: its file is rewritten whole.
    void MoveWindow(int n, uint32_t start, uint32_t size)
    {
        chip.part[n].start = start;
        chip.part[n].size = size;
        full_[n] = true;
        changed_ = true;
    }

    void LocksChanged() { changed_ = true; }

    // Folds partition files that changed behind the double's back into the image.
    bool Sync()
    {
        std::vector<std::pair<int64_t, int>> changed;
        for (int i = 0; i < kMaxParts; ++i) {
            const Part& p = chip.part[i];
            if (!p.present) {
                continue;
            }
            struct stat st {};
            if (stat(DevPath(i).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                full_[i] = true;  // gone or replaced by something else: made anew
                continue;
            }
            int64_t mt = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            if (uint64_t(st.st_ino) != p.ino || uint64_t(st.st_size) != p.bytes || mt != p.mtimeNs) {
                changed.emplace_back(mt, i);
            }
        }
        if (changed.empty()) {
            return true;
        }
        std::sort(changed.begin(), changed.end());
        std::vector<unsigned char> before(chip.size);
        if (!ReadImage(0, before.data(), before.size())) {
            return false;
        }
        std::vector<unsigned char> after = before;
        for (auto [mt, i] : changed) {
            const Part& p = chip.part[i];
            full_[i] = true;
            int fd = open(DevPath(i).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            std::vector<unsigned char> file(p.size);
            size_t got = 0;
            PreadAll(fd, file.data(), file.size(), 0, &got);
            close(fd);
            // Bytes past the end of a shortened file keep the flash's bytes.
            for (size_t k = 0; k < got && p.start + k < chip.size; ++k) {
                if (file[k] != before[p.start + k]) {
                    after[p.start + k] = file[k];
                }
            }
        }
        for (size_t k = 0; k < after.size();) {
            if (after[k] == before[k]) {
                ++k;
                continue;
            }
            size_t end = k;
            while (end < after.size() && after[end] != before[end]) {
                ++end;
            }
            if (!WriteImage(k, after.data() + k, end - k)) {
                return false;
            }
            k = end;
        }
        return true;
    }

    // Rewrites the files the image changed under, and saves the chip.
    bool Flush()
    {
        bool ok = true;
        for (int i = 0; i < kMaxParts; ++i) {
            Part& p = chip.part[i];
            if (!p.present) {
                continue;
            }
            std::vector<std::pair<uint64_t, uint64_t>> spans;  // in the window
            if (full_[i]) {
                spans.emplace_back(0, p.size);
            } else {
                for (auto [from, to] : dirty_) {
                    uint64_t a = std::max<uint64_t>(from, p.start);
                    uint64_t b = std::min<uint64_t>(to, uint64_t(p.start) + p.size);
                    if (a < b) {
                        spans.emplace_back(a - p.start, b - p.start);
                    }
                }
            }
            if (spans.empty()) {
                continue;
            }
            if (!RewriteFile(i, spans)) {
                ok = false;
            }
            changed_ = true;
        }
        dirty_.clear();
        for (bool& f : full_) {
            f = false;
        }
        if (changed_) {
            std::string text = FormatChip(chip);
            ok = ftruncate(lock_, 0) == 0 && PwriteAll(lock_, text.data(), text.size(), 0) && ok;
            changed_ = false;
        }
        return ok;
    }

private:
    int lock_ = -1;
    int img_ = -1;
    bool full_[kMaxParts] = {};
    bool changed_ = false;
    std::vector<std::pair<uint64_t, uint64_t>> dirty_;

    void MarkDirty(uint64_t off, size_t len)
    {
        if (len > 0) {
            dirty_.emplace_back(off, off + len);
        }
    }

    bool RewriteFile(int n, const std::vector<std::pair<uint64_t, uint64_t>>& spans)
    {
        Part& p = chip.part[n];
        std::string path = DevPath(n);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            unlink(path.c_str());
        }
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kDevMode);
        if (fd < 0) {
            return false;
        }
        bool ok = fchmod(fd, kDevMode) == 0 && ftruncate(fd, p.size) == 0;
        std::vector<unsigned char> bytes;
        for (auto [from, to] : spans) {
            bytes.resize(to - from);
            ok = ok && ReadImage(p.start + from, bytes.data(), bytes.size()) &&
                 PwriteAll(fd, bytes.data(), bytes.size(), off_t(from));
        }
        const timespec times[2] = {{0, UTIME_OMIT}, {kStamp, 0}};
        ok = futimens(fd, times) == 0 && ok;
        if (fstat(fd, &st) == 0) {
            p.ino = st.st_ino;
            p.bytes = uint64_t(st.st_size);
            p.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        }
        close(fd);
        return ok;
    }
};

}  // namespace kdflash
