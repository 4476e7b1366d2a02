#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "core/file.h"
#include "qvx/held_file.h"
#include "qvx/io.h"
#include "qvx/le.h"
#include "sdk/tenvlog1/tenvlog1_internal.h"

namespace {

using namespace qvx::eventlog;

// A run of whole records of the source, in ring order.
struct Span {
    int64_t from;
    int64_t to;
};

// Walks the records from off while they stay below limit; where the walk
// stopped (a marker, the limit, or the first length that is no record).
int64_t WalkTo(int fd, int64_t off, int64_t limit, int64_t size)
{
    while (off < limit) {
        int64_t n = RecordLengthAt(fd, off, limit, size);
        if (n <= 0) {
            break;
        }
        off += n;
    }
    return off;
}

// The records that stay: the oldest ones skipped until bytesToDrop bytes of
// records are gone.
std::vector<Span> Survivors(int fd, int64_t bytesToDrop, int64_t size)
{
    int64_t first = LOGIHeadFirstGet(fd);
    int64_t end = LOGIHeadEndGet(fd);
    unsigned char magic[4];
    if (first < TENV_LOG_HEAD_SIZE || end < TENV_LOG_HEAD_SIZE || first > size || end > size ||
        !qvx::ReadAllAt(fd, magic, sizeof(magic), 0) || memcmp(magic, "TENV", 4) != 0) {
        return {};  // not a ring we know: nothing to keep
    }
    bool wrapped = first > end;
    int64_t skipped = 0;
    while (skipped < bytesToDrop) {
        if (!wrapped && first >= end) {
            break;
        }
        int64_t n = RecordLengthAt(fd, first, wrapped ? size : end, size);
        if (n == 0 && wrapped) {
            wrapped = false;
            first = TENV_LOG_HEAD_SIZE;
            continue;
        }
        if (n <= 0) {
            return {};
        }
        first += n;
        skipped += n;
    }
    if (!wrapped) {
        return {{first, std::max(first, WalkTo(fd, first, end, size))}};
    }
    return {{first, WalkTo(fd, first, size, size)}, {TENV_LOG_HEAD_SIZE, WalkTo(fd, TENV_LOG_HEAD_SIZE, end, size)}};
}

// Whether name is a copy of the log base would have: base, then the process
// id, "-" and a counter.
bool IsCopyOf(std::string_view name, std::string_view base)
{
    if (name.substr(0, base.size()) != base) {
        return false;
    }
    name.remove_prefix(base.size());
    const size_t dash = name.find('-');
    auto digits = [](std::string_view t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

// The copy is held while this shrink lives: the copies of shrinks killed
// halfway, which their names would keep for ever, go at the next one.
qvx::Fd CreateTemp(const char* szPath, std::string& tmpName)
{
    const std::string path = szPath;
    const size_t slash = path.rfind('/');
    const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    qvx::Fd dir(
        open(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        qvx::RemoveUnheld(
            dir.get(), [&base](std::string_view name) { return IsCopyOf(name, base); },
            "the copy of a shrink that did not finish");
    }
    char name[1024];
    for (int count = 1;; ++count) {
        if (TLIBCFileTmpName(szPath, name, sizeof(name)) != 0) {
            return qvx::Fd();
        }
        qvx::Fd fd = qvx::CreateHeld(AT_FDCWD, name, 0600);
        if (fd) {
            tmpName = name;
            return fd;
        }
        syslog(LOG_ERR, "count=%d, errno=%d/%m", count, errno);
        if (count >= kOpenTries) {
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            return qvx::Fd();
        }
        PauseBeforeRetry();
    }
}

// Copies the spans behind a fresh header in blocks; the new end, or -1.
int64_t CopySpans(int src, int dst, const std::vector<Span>& spans)
{
    unsigned char head[TENV_LOG_HEAD_SIZE] = {'T', 'E', 'N', 'V'};
    qvx::le::Put32(head + TENV_LOG_FIRST_OFF, TENV_LOG_HEAD_SIZE);
    qvx::le::Put32(head + TENV_LOG_END_OFF, TENV_LOG_HEAD_SIZE);
    if (TENVLogWriteByte(dst, head, sizeof(head)) != 0) {
        return -1;
    }
    std::vector<unsigned char> buf(64 * 1024);
    int64_t out = TENV_LOG_HEAD_SIZE;
    for (size_t i = 0; i < spans.size(); ++i) {
        for (int64_t off = spans[i].from; off < spans[i].to;) {
            auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), spans[i].to - off));
            if (!qvx::ReadAllAt(src, buf.data(), n, off)) {
                TLIBC_ERR_SET(TLIBC_ERR_READ);
                return -1;
            }
            if (TENVLogWriteByte(dst, buf.data(), static_cast<int>(n)) != 0) {
                if (i == 0) {
                    syslog(LOG_ERR, "sdk/tenvlog1.c : line 533");
                } else {
                    syslog(LOG_ERR, "sdk/tenvlog1.c : line %d", 171);
                }
                return -1;
            }
            off += static_cast<int64_t>(n);
            out += static_cast<int64_t>(n);
        }
    }
    return out;
}

void SyncFolderOf(const std::string& path)
{
    std::string dir = path.substr(0, path.rfind('/') + 1);
    qvx::Fd d(open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d) {
        fsync(d.get());
    }
}

}  // namespace

namespace {

// Rewrites the ring held (open and locked) at src with only the records of
// spans. The lock is held from the read through the rename: a writer waiting
// for it then finds the new file at the path and writes there.
int ShrinkHeld(int src, const std::vector<Span>& spans, const char* szPath)
{
    std::string tmpName;
    qvx::Fd dst = CreateTemp(szPath, tmpName);
    if (!dst) {
        return -1;
    }
    int64_t end = CopySpans(src, dst.get(), spans);
    bool ok = end >= 0 && LOGIHeadEndSet(dst.get(), static_cast<uint32_t>(end)) == 0;
    if (ok && (fchmod(dst.get(), 0600) != 0 || fsync(dst.get()) != 0 || dst.close() != 0)) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        ok = false;
    }
    if (ok && rename(tmpName.c_str(), szPath) != 0) {
        TLIBC_LOG_ERR("rename(%s, %s) failed, errno=%d/%m", tmpName.c_str(), szPath, errno);
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        ok = false;
    }
    if (!ok) {
        unlink(tmpName.c_str());
        return -1;
    }
    SyncFolderOf(szPath);
    return 0;
}

// The ring at the path, open and locked, and its fstat; an empty holder on
// failure (code set).
qvx::Fd Held(const char* szPath, struct stat* st)
{
    if (lstat(szPath, st) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_STAT);
        return qvx::Fd();
    }
    qvx::Fd src = OpenLocked(szPath, O_RDONLY);
    if (src && fstat(src.get(), st) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_STAT);
        return qvx::Fd();
    }
    return src;
}

}  // namespace

int LOGIFileShrink(int bytesToDrop, const char* szPath)
{
    TLIBC_CHECK_ARG(szPath != nullptr, -1);
    struct stat st {};
    qvx::Fd src = Held(szPath, &st);
    return src ? ShrinkHeld(src.get(), Survivors(src.get(), bytesToDrop, st.st_size), szPath) : -1;
}

namespace qvx::eventlog {

int ShrinkToFit(const char* szPath, int64_t maxSize)
{
    struct stat st {};
    qvx::Fd src = Held(szPath, &st);
    if (!src) {
        return -1;
    }
    if (st.st_size <= maxSize) {
        return 0;
    }
    // What must go is measured in records: the free gap of a wrapped ring
    // and the bytes behind its end take room in the file but need no
    // record dropped.
    int64_t live = 0;
    for (const Span& s : Survivors(src.get(), 0, st.st_size)) {
        live += s.to - s.from;
    }
    const int64_t excess = std::max<int64_t>(0, TENV_LOG_HEAD_SIZE + live - maxSize);
    return ShrinkHeld(src.get(), Survivors(src.get(), excess, st.st_size), szPath);
}

}  // namespace qvx::eventlog
