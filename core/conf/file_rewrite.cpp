// The one rewrite engine of the configuration-file editors, and the creation
// of a file that does not exist yet.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "conf/conf_internal.h"
#include "core/err.h"
#include "qvx/io.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"

namespace qvx::conf {

OpenResult OpenPlainFile(const char* file, int flags, Fd* fd, struct stat* st)
{
    struct stat own;
    st = st != nullptr ? st : &own;
    // Another writer may rename its new file into place between the open
    // and the look at the name: that file is opened then, a few times at most.
    for (int tries = 0;; ++tries) {
        fd->reset(::open(file, flags | O_NONBLOCK | O_CLOEXEC | O_LARGEFILE, 0666));
        if (*fd) {
            break;
        }
        int err = errno;
        // A symbolic link to nothing is no absent file: creating "it" would
        // make its target, or find the name taken and try again for ever.
        if (err == ENOENT && lstat(file, st) != 0) {
            return OpenResult::Absent;
        }
        if (err == ENOENT && !S_ISLNK(st->st_mode) && tries < 3) {
            continue;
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

namespace {

// Whether others than root may put or replace a file in the folder that holds
// file: a folder not root's alone (/tmp, a share, a user's folder).
bool OthersCanWrite(const std::string& file)
{
    const size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) != 0 || !qvx::Trusted(st, qvx::Trust::kRootOnly);
}

}  // namespace

int Rewrite::Open(const char* file, bool codeOnOpenFailure)
{
    file_ = file;
    absent_ = false;
    // A file root keeps where others can write, found as a link, owned by
    // another or writable by others, may say anything its planter wished:
    // its lines are not taken (a link is not even followed), and the new
    // file is root's, writable by root alone. In a folder only root writes,
    // a file keeps its owner and mode as ever.
    const bool guarded = geteuid() == 0 && OthersCanWrite(file_);
    OpenResult opened = OpenPlainFile(file, O_RDONLY | (guarded ? O_NOFOLLOW : 0), &inFd_, &st_);
    bool untrusted = false;
    if (guarded && opened == OpenResult::Failed && (errno == ELOOP || errno == EMLINK)) {
        struct stat link;
        untrusted = lstat(file, &link) == 0 && S_ISLNK(link.st_mode);
    } else if (guarded && opened == OpenResult::Opened) {
        untrusted = !qvx::Trusted(st_, qvx::Trust::kRootOnly);
    }
    if (untrusted) {
        TLIBC_LOG_ERR("%s is not root's alone: its contents are not taken", file);
        inFd_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!inFd_) {
            return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
        }
        st_ = {};
        st_.st_uid = 0;
        st_.st_gid = getegid();
        st_.st_mode = S_IFREG | 0644;
        opened = OpenResult::Opened;
    }
    switch (opened) {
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
    in_.Attach(inFd_.get(), st_.st_size);
    return 0;
}

int Rewrite::Begin()
{
    if (tmp_.Make(file_, 0600) != 0) {
        return -1;
    }
    if (absent_) {
        st_.st_uid = geteuid();
        st_.st_gid = getegid();
        st_.st_mode = S_IFREG | 0644;
        st_.st_size = 0;
    }
    // Room for the copy and a few lines more in one block.
    out_.Attach(tmp_.fd(), static_cast<size_t>(st_.st_size) + 4096);
    return 0;
}

int Rewrite::Commit(int readErr) { return Prepare(readErr) == 0 ? Place(true) : -1; }

int Rewrite::Prepare(int readErr)
{
    if (inFd_ && in_.Failed()) {
        TLIBC_LOG_ERR("reading %s failed", file_.c_str());
        Discard();
        return TLIBC_ERR_SET(readErr), -1;
    }
    int fd = tmp_.fd();
    // Owner and mode go on before the sync, so that the synced copy is the
    // whole new file, metadata included; the copy often has them already.
    const struct stat& made = tmp_.made();
    bool known = made.st_nlink > 0;
    bool sameOwner = known && made.st_uid == st_.st_uid && made.st_gid == st_.st_gid;
    bool sameMode = known && (made.st_mode & 07777) == (st_.st_mode & 07777);
    bool ok = out_.Flush() && (sameOwner || fchown(fd, st_.st_uid, st_.st_gid) == 0) &&
              (sameMode || fchmod(fd, st_.st_mode & 07777) == 0) && fsync(fd) == 0;
    if (!ok) {
        TLIBC_LOG_ERR("writing %s failed, errno=%d/%s", tmp_.name().c_str(), out_.Failed() ? out_.Error() : errno,
                      strerror(out_.Failed() ? out_.Error() : errno));
        Discard();
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    return 0;
}

int Rewrite::Place(bool syncDir)
{
    if (rename(tmp_.name().c_str(), file_.c_str()) != 0) {
        TLIBC_LOG_ERR("rename(%s, %s) failed, errno=%d/%m", tmp_.name().c_str(), file_.c_str(), errno);
        Discard();
        return TLIBC_ERR_SET(TLIBC_ERR_RENAME), -1;
    }
    tmp_.Forget();
    // Closed only now: the lock tells other edits that the copy is in use
    // until it has its new name.
    if (!tmp_.Close()) {
        TLIBC_LOG_ERR("closing %s failed, errno=%d/%m", file_.c_str(), errno);
    }
    if (syncDir) {
        tmp_.SyncDir(file_);
    }
    Discard();
    return 0;
}

void Rewrite::Discard()
{
    tmp_.Remove();
    inFd_.reset();
}

int CreateFile(const char* file, std::string_view content)
{
    // 0644 whatever the caller's umask, as the rewrite of a missing file
    // makes it: every later rewrite keeps the mode it finds.
    TempCopy tmp;
    if (tmp.Make(file, 0644) != 0) {
        return -1;
    }
    if (fchmod(tmp.fd(), 0644) != 0 || !WriteAll(tmp.fd(), content.data(), content.size()) || fsync(tmp.fd()) != 0) {
        TLIBC_LOG_ERR("writing %s failed, errno=%d/%m", tmp.name().c_str(), errno);
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    // link() fails when the name exists: another writer created the file
    // meanwhile, and the caller rewrites that one instead.
    if (link(tmp.name().c_str(), file) != 0) {
        if (errno == EEXIST) {
            return 0;
        }
        TLIBC_LOG_ERR("link(%s, %s) failed, errno=%d/%m", tmp.name().c_str(), file, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    tmp.Remove();
    tmp.SyncDir(file);
    return 1;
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

}  // namespace qvx::conf
