// The one rewrite engine of the configuration-file editors, and the direct
// creation of a file that does not exist yet.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "conf/conf_internal.h"
#include "core/err.h"
#include "qvx/io.h"
#include "qvx/raii.h"

namespace qvx::conf {

OpenResult OpenPlainFile(const char* file, int flags, Fd* fd, struct stat* st)
{
    struct stat own;
    st = st != nullptr ? st : &own;
    fd->reset(::open(file, flags | O_NONBLOCK | O_CLOEXEC | O_LARGEFILE, 0666));
    if (!*fd) {
        int err = errno;
        // A symbolic link to nothing is no absent file: creating "it" would
        // make its target, or find the name taken and try again for ever.
        if (err == ENOENT && lstat(file, st) != 0) {
            return OpenResult::Absent;
        }
        TLIBC_LOG_ERR("open(%s) failed, errno=%d/%s", file, err, strerror(err));
        errno = err;
        return OpenResult::Failed;
    }
    if (fstat(fd->get(), st) != 0) {
        TLIBC_LOG_ERR("fstat(%s) failed, errno=%d/%m", file, errno);
        fd->reset();
        return OpenResult::StatFailed;
    }
    if (!S_ISREG(st->st_mode)) {
        TLIBC_LOG_ERR("%s is not a regular file", file);
        fd->reset();
        return OpenResult::NotRegular;
    }
    return OpenResult::Opened;
}

int Rewrite::Open(const char* file, bool codeOnOpenFailure)
{
    file_ = file;
    absent_ = false;
    Fd holder;
    switch (OpenPlainFile(file, O_RDONLY, &holder, &st_)) {
    case OpenResult::Opened:
        break;
    case OpenResult::Absent:
        absent_ = true;
        return -1;
    case OpenResult::Failed:
        if (codeOnOpenFailure) {
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        }
        return -1;
    case OpenResult::NotRegular:
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    case OpenResult::StatFailed:
        return TLIBC_ERR_SET(TLIBC_ERR_STAT), -1;
    }
    in_ = fdopen(holder.get(), "r");
    if (in_ == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    holder.release();
    return 0;
}

int Rewrite::Begin()
{
    char name[4096];
    int n = snprintf(name, sizeof(name), "%s.XXXXXX", file_.c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof(name)) {
        TLIBC_LOG_ERR("temporary name of %s too long", file_.c_str());
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    int fd = mkostemp(name, O_CLOEXEC | O_LARGEFILE);
    if (fd < 0) {
        TLIBC_LOG_ERR("mkstemp(%s) failed, errno=%d/%m", name, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    tmp_ = name;
    out_ = fdopen(fd, "w");
    if (out_ == nullptr) {
        ::close(fd);
        unlink(tmp_.c_str());
        tmp_.clear();
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    if (absent_) {
        st_.st_uid = geteuid();
        st_.st_gid = getegid();
        st_.st_mode = S_IFREG | 0644;
    }
    return 0;
}

int Rewrite::Commit(int readErr)
{
    if (in_ != nullptr && ferror(in_)) {
        TLIBC_LOG_ERR("reading %s failed", file_.c_str());
        Discard();
        return TLIBC_ERR_SET(readErr), -1;
    }
    int fd = fileno(out_);
    // Owner and mode go on before the sync, so that the synced copy is the
    // whole new file, metadata included.
    bool ok = !ferror(out_) && fflush(out_) == 0 && fchown(fd, st_.st_uid, st_.st_gid) == 0 &&
              fchmod(fd, st_.st_mode & 07777) == 0 && fsync(fd) == 0;
    if (!ok) {
        TLIBC_LOG_ERR("writing %s failed, errno=%d/%m", tmp_.c_str(), errno);
        Discard();
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    int rc = fclose(std::exchange(out_, nullptr));
    if (rc != 0) {
        TLIBC_LOG_ERR("closing %s failed, errno=%d/%m", tmp_.c_str(), errno);
        Discard();
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    if (rename(tmp_.c_str(), file_.c_str()) != 0) {
        TLIBC_LOG_ERR("rename(%s, %s) failed, errno=%d/%m", tmp_.c_str(), file_.c_str(), errno);
        Discard();
        return TLIBC_ERR_SET(TLIBC_ERR_RENAME), -1;
    }
    tmp_.clear();
    Discard();
    SyncParentDir(file_);
    return 0;
}

void Rewrite::Discard()
{
    if (out_ != nullptr) {
        fclose(std::exchange(out_, nullptr));
    }
    if (!tmp_.empty()) {
        unlink(tmp_.c_str());
        tmp_.clear();
    }
    if (in_ != nullptr) {
        fclose(std::exchange(in_, nullptr));
    }
}

void SyncParentDir(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is in place already: a directory that cannot be synced only
    // weakens durability, so it is logged and not reported as a failure.
    if (!fd || fsync(fd.get()) != 0) {
        TLIBC_LOG_ERR("fsync of directory %s failed, errno=%d/%m", dir.c_str(), errno);
    }
}

int CreateFile(const char* file, std::string_view content)
{
    int fd = ::open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_LARGEFILE, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            return 0;
        }
        TLIBC_LOG_ERR("create(%s) failed, errno=%d/%m", file, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    Fd holder(fd);
    if (!WriteAll(fd, content.data(), content.size()) || fsync(fd) != 0 || holder.close() != 0) {
        TLIBC_LOG_ERR("writing %s failed, errno=%d/%m", file, errno);
        unlink(file);
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    SyncParentDir(file);
    return 1;
}

File OpenToRead(const char* file)
{
    Fd fd;
    OpenResult r = OpenPlainFile(file, O_RDONLY, &fd);
    if (r != OpenResult::Opened) {
        if (r == OpenResult::Absent) {
            TLIBC_LOG_ERR("open(%s) failed, errno=%d/%s", file, ENOENT, strerror(ENOENT));
        }
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return File();
    }
    File fp(fdopen(fd.get(), "r"));
    if (!fp) {
        TLIBC_LOG_ERR("fdopen(%s) failed, errno=%d/%m", file, errno);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return fp;
    }
    fd.release();
    return fp;
}

int ReadFailure(const char* file)
{
    TLIBC_LOG_ERR("reading %s failed", file);
    return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
}

bool EnsureHash(TLIBSZHASH** ppHash)
{
    if (*ppHash == nullptr) {
        *ppHash = TLIBCSzHashAlloc(512);
    }
    return *ppHash != nullptr;
}

int RefuseLineBreaks(const TLIBSZHASH* pairs)
{
    int rc =
        ForEachPair(pairs, [](const char* k, const char* v) { return HasLineBreak(k) || HasLineBreak(v) ? 1 : 0; });
    if (rc > 0) {
        TLIBC_LOG_ERR("a key or value holds a line break");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
    }
    return rc == 0 ? 0 : -1;
}

}  // namespace qvx::conf
