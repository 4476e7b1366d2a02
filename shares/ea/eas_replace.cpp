// Writing a whole stream over itself so that a kill or a full volume at any
// moment leaves it readable: through a side copy beside it (ea_internal.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/err.h"
#include "ea_internal.h"
#include "qvx/held_file.h"
#include "qvx/io.h"

namespace ea {

namespace {

constexpr char kSideSuffix[] = ".new";
constexpr size_t kBlock = 64 * 1024;

std::string FdLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string SideName(std::string_view stream) { return NameBeside(stream, kSideSuffix); }

// The folder of the stream open at fd and the name of its side copy there.
struct Side {
    qvx::Fd dir;
    std::string name;
    std::string path;  // the side copy's

    // False when the stream has no name any more (removed meanwhile), or it
    // cannot be told.
    bool Locate(int fd)
    {
        char buf[4096];
        const ssize_t n = readlink(FdLink(fd).c_str(), buf, sizeof buf);
        if (n <= 1 || static_cast<size_t>(n) >= sizeof buf || buf[0] != '/' || fstat(fd, &own_) != 0) {
            return false;
        }
        const std::string stream(buf, static_cast<size_t>(n));
        struct stat named;
        if (lstat(stream.c_str(), &named) != 0 || own_.st_dev != named.st_dev || own_.st_ino != named.st_ino) {
            return false;
        }
        const size_t slash = stream.rfind('/');
        folder_ = slash == 0 ? "/" : stream.substr(0, slash);
        base_ = stream.substr(slash + 1);
        name = SideName(base_);
        path = folder_ + "/" + name;
        return true;
    }
    // The folder opened, for the calls at it: only the folder that holds the
    // stream, never one a link put in its place meanwhile.
    bool Open()
    {
        dir.reset(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat named;
        if (!dir || fstatat(dir.get(), base_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != own_.st_dev || named.st_ino != own_.st_ino) {
            dir.reset();
            errno = ESTALE;
            return false;
        }
        return true;
    }
    void Drop() const { unlinkat(dir.get(), name.c_str(), 0); }

private:
    struct stat own_ {};
    std::string folder_;
    std::string base_;
};

// The bytes [from, to) of a stream image held in two pieces: its table and
// its data.
bool WriteSpan(int fd, const std::vector<unsigned char>& table, const unsigned char* data, uint64_t from, uint64_t to)
{
    const uint64_t cut = table.size();
    if (from < cut && !WriteAt(fd, table.data() + from, static_cast<size_t>(std::min(to, cut) - from), from)) {
        return false;
    }
    const uint64_t start = std::max(from, cut);
    return start >= to || WriteAt(fd, data + (start - cut), static_cast<size_t>(to - start), start);
}

bool CopyRange(int from, int to, uint64_t off, uint64_t len)
{
    std::vector<unsigned char> buf(static_cast<size_t>(std::min<uint64_t>(len, kBlock)));
    while (len > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(len, buf.size()));
        if (!ReadAt(from, buf.data(), n, off) || !WriteAt(to, buf.data(), n, off)) {
            return false;
        }
        off += n;
        len -= n;
    }
    return true;
}

int WriteFailed(const char* what)
{
    TLIBC_LOG_ERR("%s, errno=%d/%m", what, errno);
    TLIBC_ERR_SET(TLIBC_ERR_WRITE);
    return -1;
}

// Whether the side copy is all its writer meant it to be: its header tells
// its size.
bool Whole(int copy, uint64_t* pSize)
{
    struct stat st;
    unsigned char head[TENV_EAS_HEADER_SIZE];
    if (fstat(copy, &st) != 0 || st.st_size < TENV_EAS_HEADER_SIZE || !ReadAt(copy, head, sizeof head, 0)) {
        return false;
    }
    TENV_EAS_HEADER h;
    HeaderDecode(head, &h);
    *pSize = static_cast<uint64_t>(st.st_size);
    return h.magic == TENV_EAS_MAGIC && h.version == TENV_EAS_VERSION && h.totalSize == *pSize;
}

// A whole-file record lock taken or changed without waiting; false (0x0400)
// when another process holds one in the way.
bool SetLock(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &fl) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_LOCK);
        return false;
    }
    return true;
}

// The size of a stream whose writer died before it had grown it whole: a
// writer only adds past the old end, so a table that lies inside the file
// at its start is the old stream's own and tells its end; a stream that was
// empty has none there yet (what stands there is the new stream's start).
uint64_t OldEnd(int fd, uint64_t cur)
{
    unsigned char head[TENV_EAS_HEADER_SIZE];
    if (cur < TENV_EAS_HEADER_SIZE || !ReadAt(fd, head, sizeof head, 0)) {
        return 0;
    }
    TENV_EAS_HEADER h;
    HeaderDecode(head, &h);
    const uint64_t end = uint64_t{h.dataStart} + h.dataLength;
    return h.magic == TENV_EAS_MAGIC && h.version == TENV_EAS_VERSION && end <= cur ? end : 0;
}

// Finishes, or drops, the write whose side copy stands beside the stream
// open at out (write-locked). False (0x0400, 0x0B00) when it is left
// unfinished: the stream must not be read meanwhile.
bool Settle(const Side& side, int out)
{
    // Under the write lock no writer of the stream lives: a copy another
    // process holds is no side copy of a write (something planted there, which
    // the next write replaces).
    qvx::Fd copy = qvx::TakeUnheld(side.dir.get(), side.name.c_str());
    if (!copy) {
        if (errno == ENOENT || errno == EINVAL || errno == EWOULDBLOCK) {
            return true;
        }
        TLIBC_LOG_ERR("the side copy %s of a stream cannot be taken, errno=%d/%m", side.name.c_str(), errno);
        TLIBC_ERR_SET(TLIBC_ERR_LOCK);
        return false;
    }
    uint64_t size = 0;
    if (!Whole(copy.get(), &size)) {
        // Its writer died before it touched the stream.
        syslog(LOG_WARNING, "%s:%d dropped %s, a write that never began", __FILE_NAME__, __LINE__, side.name.c_str());
        side.Drop();
        return true;
    }
    struct stat st;
    bool settled = true;
    if (fstat(out, &st) != 0) {
        settled = false;
    } else if (const uint64_t cur = static_cast<uint64_t>(st.st_size);
               cur < size && !CopyRange(copy.get(), out, cur, size - cur)) {
        // The stream had not grown yet, so its old content stands: the write
        // is dropped as if it had failed for room.
        const int err = errno;
        if (ftruncate(out, static_cast<off_t>(OldEnd(out, cur))) != 0 || fsync(out) != 0) {
            settled = false;
        } else {
            syslog(LOG_WARNING, "%s:%d dropped %s, a write there is no room for", __FILE_NAME__, __LINE__,
                   side.name.c_str());
            side.Drop();
        }
        errno = err;
    } else if (!CopyRange(copy.get(), out, 0, std::min(cur, size)) ||
               (cur > size && ftruncate(out, static_cast<off_t>(size)) != 0) || fsync(out) != 0) {
        settled = false;
    } else {
        syslog(LOG_WARNING, "%s:%d finished the write %s left", __FILE_NAME__, __LINE__, side.name.c_str());
        side.Drop();
    }
    if (!settled) {
        TLIBC_LOG_ERR("the unfinished write of %s cannot be finished, errno=%d/%m", side.name.c_str(), errno);
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
    }
    return settled;
}

}  // namespace

std::string NameBeside(std::string_view name, std::string_view suffix, size_t room)
{
    if (name.size() + suffix.size() + room <= NAME_MAX) {
        return std::string(name) + std::string(suffix);
    }
    uint64_t digest = 14695981039346656037ULL;  // FNV-1a
    for (const unsigned char c : name) {
        digest = (digest ^ c) * 1099511628211ULL;
    }
    char tail[18];
    snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(digest));
    return std::string(name.substr(0, NAME_MAX - room - suffix.size() - (sizeof tail - 1))) + tail +
           std::string(suffix);
}

std::string SideCopyPath(const char* szStream)
{
    const std::string_view stream(szStream);
    const size_t slash = stream.rfind('/');
    const size_t at = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(stream.substr(0, at)) + SideName(stream.substr(at));
}

int StreamReplace(TENV_EAS* pEAS, const unsigned char* data, size_t cbData)
{
    const int fd = pEAS->fd;
    std::vector<unsigned char> table;
    TableImage(pEAS, &table);
    const uint64_t newSize = table.size() + cbData;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return WriteFailed("fstat of a stream failed");
    }
    const uint64_t oldSize = static_cast<uint64_t>(st.st_size);
    Side side;
    qvx::Fd copy;
    if (side.Locate(fd) && side.Open()) {
        // Under the stream's write lock a killed writer's copy was settled by
        // the open: anything at the name now is no copy of a write. It goes,
        // unless it is a folder (another file's own folder of that name).
        copy = qvx::CreateHeld(side.dir.get(), side.name.c_str(), 0600);
        if (!copy && errno == EEXIST && unlinkat(side.dir.get(), side.name.c_str(), 0) == 0) {
            copy = qvx::CreateHeld(side.dir.get(), side.name.c_str(), 0600);
        }
        if (!copy) {
            return WriteFailed("making the side copy of a stream failed");
        }
        if (!WriteSpan(copy.get(), table, data, 0, newSize) || fsync(copy.get()) != 0 || fsync(side.dir.get()) != 0) {
            side.Drop();
            return WriteFailed("writing the side copy of a stream failed");
        }
    } else {
        // A stream no name leads to any more: no one opens it again.
        syslog(LOG_WARNING, "%s:%d a stream without a name is written in place", __FILE_NAME__, __LINE__);
    }
    // Its growth first: the only part that can run out of room, and what it
    // writes lies past everything the stream holds now.
    if (newSize > oldSize && !WriteSpan(fd, table, data, oldSize, newSize)) {
        const int err = errno;
        if (ftruncate(fd, static_cast<off_t>(oldSize)) == 0 && copy) {
            side.Drop();
        }
        errno = err;
        return WriteFailed("growing a stream failed");
    }
    if (!WriteSpan(fd, table, data, 0, std::min(oldSize, newSize)) ||
        (newSize < oldSize && ftruncate(fd, static_cast<off_t>(newSize)) != 0) || fsync(fd) != 0) {
        // The side copy stays whole: the next open finishes the write.
        return WriteFailed("writing a stream failed");
    }
    if (copy) {
        side.Drop();
    }
    return 0;
}

bool StreamSettle(int fd, int lockType)
{
    Side side;
    struct stat st;
    if (!side.Locate(fd) || lstat(side.path.c_str(), &st) != 0) {
        return true;  // nothing left behind
    }
    if (!S_ISREG(st.st_mode)) {
        // No writer makes anything else: the own folder of a file of that
        // name, or something planted. The stream is read as it stands.
        return true;
    }
    if (!side.Open()) {
        TLIBC_LOG_ERR("the folder of %s cannot be opened, errno=%d/%m", side.path.c_str(), errno);
        TLIBC_ERR_SET(TLIBC_ERR_LOCK);
        return false;
    }
    // Finishing a write rewrites the stream, which only the holder of its
    // write lock may do: a reader's lock becomes one for the while, through a
    // descriptor of its own that can write (closing it lets go of every record
    // lock this process holds on the stream, so the caller's lock is taken
    // again after). Another reader there fails the open, as any lock held by
    // another process does.
    qvx::Fd own;
    int out = fd;
    if (lockType != TENV_EAS_LOCK_WRITE || (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        own.reset(open(FdLink(fd).c_str(), O_RDWR | O_CLOEXEC));
        if (!own) {
            TLIBC_LOG_ERR("the unfinished write of %s cannot be finished, errno=%d/%m", side.name.c_str(), errno);
            TLIBC_ERR_SET(TLIBC_ERR_WRITE);
            return false;
        }
        out = own.get();
    }
    bool settled = SetLock(out, F_WRLCK) && Settle(side, out);
    if (own) {
        own.reset();
        if (!SetLock(fd, lockType == TENV_EAS_LOCK_WRITE ? F_WRLCK : F_RDLCK)) {
            settled = false;
        }
    }
    return settled;
}

}  // namespace ea
