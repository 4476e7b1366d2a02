// The metadata companions of a copied file or folder, carried through the
// descriptors of the folders that hold the source and the copy.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "../ea/ea_internal.h"
#include "copy_internal.h"
#include "core/err.h"
#include "qvx/euid.h"
#include "qvx/io.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "shares/ea.h"
#include "shares/index.h"
#include "storage/fs.h"

namespace {

const char* const kStreams[] = {TENV_EA_RESOURCE, TENV_EA_STREAM};

std::string SelfPath(int fd, const std::string& name = "")
{
    return "/proc/self/fd/" + std::to_string(fd) + (name.empty() ? "" : "/" + name);
}

// The name of an entry's stream in "@eaDir" ("" when its name is too long
// for one).
std::string StreamName(const std::string& name, const char* stream)
{
    char buf[4096];
    if (EAPath(1, name.c_str(), stream, buf, sizeof buf) != 0) {
        return "";
    }
    return buf + sizeof TENV_EA_DIR;  // past "@eaDir/"
}

bool CopyBytes(int in, int out)
{
    char buf[64 * 1024];
    for (;;) {
        errno = 0;
        const size_t n = qvx::ReadFull(in, buf, sizeof buf);
        const bool end = n < sizeof buf;
        if ((end && errno != 0) || !qvx::WriteAll(out, buf, n)) {
            return false;
        }
        if (end) {
            return true;
        }
    }
}

// The bytes of in written as the file name of the folder open at dirFd: a
// new file with perms, or, where anything stands already, written whole
// beside it and renamed over it (never written through; a folder there is
// not replaced). keep: an existing file keeps its owner and mode.
bool WriteCompanion(int in, int dirFd, const std::string& name, mode_t perms, bool keep)
{
    qvx::Fd out(openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perms));
    if (out) {
        if (fchmod(out.get(), perms) == 0 && CopyBytes(in, out.get())) {
            return true;
        }
        unlinkat(dirFd, name.c_str(), 0);
        return false;
    }
    struct stat at;
    if (errno != EEXIST || fstatat(dirFd, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(at.st_mode)) {
        return false;
    }
    const bool kept = keep && S_ISREG(at.st_mode);
    return ea::WriteWhole(SelfPath(dirFd, name).c_str(), perms, kept ? &at : nullptr,
                          [in](int fd) { return CopyBytes(in, fd); });
}

// Whether an entry's own folder holds metadata in the older forms, which
// TENVEACopy converts where it lies before carrying it.
bool HoldsOldForms(int ownFd)
{
    qvx::Dir dir(fdopendir(dup(ownFd)));
    if (!dir) {
        return false;
    }
    rewinddir(dir.get());  // the duplicate shares the folder's offset
    while (const struct dirent* ent = readdir(dir.get())) {
        if (strncmp(ent->d_name, "TENV", 4) == 0) {
            return true;
        }
    }
    return false;
}

bool Regular(int dirFd, const struct dirent* ent)
{
    if (ent->d_type != DT_UNKNOWN) {
        return ent->d_type == DT_REG;
    }
    struct stat st;
    return fstatat(dirFd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

namespace qvx::shares::copy {

Companions::Companions(Walk& w, int srcDirFd, std::string srcDir, int dstDirFd, std::string dstDir)
    : w_(w),
      srcDirFd_(srcDirFd),
      srcDir_(std::move(srcDir)),
      dstDirFd_(dstDirFd),
      dstDir_(std::move(dstDir)),
      fast_(w.opt.bMove == 0 && w.srcType == FS_TYPE_EXT3 && w.dstType == FS_TYPE_EXT3)
{}

bool Companions::AppleDoubles()
{
    if (appleDoubles_ < 0) {
        // Its own open of the folder: the walk's reading goes on where it is.
        appleDoubles_ = 0;
        qvx::Fd fd(openat(srcDirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        qvx::Dir dir(fd ? fdopendir(fd.get()) : nullptr);
        if (dir) {
            fd.release();
        }
        while (dir && appleDoubles_ == 0) {
            const struct dirent* ent = readdir(dir.get());
            if (ent == nullptr) {
                break;
            }
            appleDoubles_ = strncmp(ent->d_name, "._", 2) == 0 ? 1 : 0;
        }
    }
    return appleDoubles_ == 1;
}

void Companions::Release()
{
    srcEa_.reset();
    srcEaLooked_ = false;
    dstEa_.reset();
}

int Companions::SrcEa()
{
    if (!srcEaLooked_) {
        srcEaLooked_ = true;
        // Only a folder of the source's own: one reached through a link
        // holds another folder's metadata.
        srcEa_.reset(openat(srcDirFd_, TENV_EA_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (srcEa_ && w_.tally.pCarried != nullptr && fstat(srcEa_.get(), &st) == 0) {
            w_.tally.pCarried->Add(st);
        }
    }
    return srcEa_.get();
}

int Companions::DstEa()
{
    if (dstEa_ || dstEaCode_ != 0) {
        return dstEa_.get();
    }
    // Companion folders are root's whoever copies, and open to all: every
    // user's client writes metadata there.
    qvx::EuidRoot euid;
    const bool root = euid.Enter();
    const bool made = root && mkdirat(dstDirFd_, TENV_EA_DIR, 0777) == 0;
    int err = root ? errno : EPERM;
    const std::string path = dstDir_ + "/" TENV_EA_DIR;
    if (root && (made || errno == EEXIST)) {
        dstEa_.reset(openat(dstDirFd_, TENV_EA_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        err = errno;
    }
    struct stat st;
    if (!dstEa_ || fstat(dstEa_.get(), &st) != 0 || (!made && st.st_uid != 0)) {
        // A link, a file, or a folder of another user there: no metadata
        // goes into what someone else controls.
        TLIBC_LOG_ERR("Failed to get EA path of %s.\n", path.c_str());
        dstEa_.reset();
        dstEaCode_ = WriteCode(err);
    } else if (made && (fchmod(dstEa_.get(), 0777) != 0 || !ea::AclTool("-set-eadir-acl", dstEa_.get()))) {
        TLIBC_LOG_ERR("Failed to mkdir %s. %m", path.c_str());
    }
    if (root && !euid.Restore()) {
        TLIBC_LOG_ERR("Fail to seteuid() back. %m");
    }
    return dstEa_.get();
}

int Companions::Fallback(const std::string& name, const std::string& dstName, const struct stat& srcFile, int fd)
{
    const At src{srcDirFd_, name, srcDir_ + "/" + name}, dst{dstDirFd_, dstName, dstDir_ + "/" + dstName};
    struct stat dstFile;
    // The code the metadata calls leave is theirs alone; a success leaves
    // the error state as it was.
    const int err = TLIBCErrGet();
    const char* errFile = TLIBCErrGetFile();
    const int errLine = TLIBCErrGetLine();
    TLIBCErrSetCode(TLIBC_ERR_NONE);
    if (fstat(fd, &dstFile) != 0 ||
        CopyMeta(w_.opt, src, dst, w_.srcType, w_.dstType, w_.bFileIndex, &srcFile, &dstFile) != 0) {
        const int code = TLIBCErrGet() != TLIBC_ERR_NONE ? TLIBCErrGet() : static_cast<int>(TLIBC_ERR_WRITE);
        TLIBC_LOG_ERR("Fail to copy the EA of %s to %s.[0x%04X %s:%d]", src.path.c_str(), dst.path.c_str(),
                      TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return code;
    }
    TLIBCErrSet(err, errFile, errLine);
    return 0;
}

int Companions::CopyFile(int srcFd, const std::string& name, int dstFd, const std::string& dstName, int mode)
{
    // Only a regular file of one link is the entry's metadata: a link, a
    // FIFO, or another name of a file elsewhere (root's, linked in by a
    // user) is not, and nothing of it is carried.
    struct stat before;
    qvx::Fd in = ea::OpenCompanion(srcFd, name.c_str(), &before);
    if (!in) {
        return 0;
    }
    const struct timespec began = CopyCarried::ReadStart();
    const mode_t perms = mode < 0 ? before.st_mode & 0777 : static_cast<mode_t>(mode);
    if (!WriteCompanion(in.get(), dstFd, dstName, perms, mode < 0)) {
        const int err = errno;
        TLIBC_LOG_ERR("Failed to cp -f %s. %m", name.c_str());
        return WriteCode(err);
    }
    struct stat after, copied;
    if (w_.tally.pCarried != nullptr &&
        CopyCarried::ReadWhole(
            in.get(), before, began, w_.srcType, [&] { return ea::OpenCompanion(dstFd, dstName.c_str(), &copied); },
            &after)) {
        w_.tally.pCarried->Add(after);
    }
    return 0;
}

int Companions::CopyOwnFolder(int ownFd, const std::string& dstName)
{
    const int dea = DstEa();
    if (dea < 0) {
        return dstEaCode_;
    }
    // The copy's own folder is made afresh: what stood there belonged to
    // the file the copy replaces (a link there is unlinked, never followed;
    // a file there may be another entry's stream and stays).
    struct stat at;
    if (fstatat(dea, dstName.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(at.st_mode) && !S_ISLNK(at.st_mode)) {
            TLIBC_LOG_ERR("Failed to get EA path of %s.\n", (dstDir_ + "/" + dstName).c_str());
            return TLIBC_ERR_WRITE;
        }
        if (!qvx::RemoveTree(SelfPath(dea, dstName).c_str())) {
            TLIBC_LOG_ERR("Failed to rm -rf %s.\n", (dstDir_ + "/" TENV_EA_DIR "/" + dstName).c_str());
            return TLIBC_ERR_WRITE;
        }
    }
    const std::string path = dstDir_ + "/" TENV_EA_DIR "/" + dstName;
    qvx::Fd own;
    int err = EPERM;
    {
        qvx::EuidRoot euid;
        if (euid.Enter() && mkdirat(dea, dstName.c_str(), 0777) == 0) {
            own.reset(openat(dea, dstName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        err = errno;
        if (!own || fchmod(own.get(), 0777) != 0 || !ea::AclTool("-set-eadir-acl", own.get())) {
            TLIBC_LOG_ERR("Failed to mkdir %s. %m", path.c_str());
        }
        euid.Restore();
    }
    if (!own) {
        return WriteCode(err);
    }
    qvx::Dir dir(fdopendir(dup(ownFd)));
    if (!dir) {
        TLIBC_LOG_ERR("Failed to opendir %s, reason = %s.", path.c_str(), strerror(errno));
        return TLIBC_ERR_READ;
    }
    rewinddir(dir.get());  // the duplicate shares the folder's offset
    int code = 0;
    while (const struct dirent* ent = readdir(dir.get())) {
        if (strcmp(ent->d_name, ".") != 0 && strcmp(ent->d_name, "..") != 0 && Regular(dirfd(dir.get()), ent)) {
            // The folder is open to all, and so is each file in it.
            const int rc = CopyFile(dirfd(dir.get()), ent->d_name, own.get(), ent->d_name, 0777);
            code = code != 0 ? code : rc;
        }
    }
    return code;
}

void Companions::Notify(const std::string& dstName, bool bFolder)
{
    const std::string dst = dstDir_ + "/" + dstName;
    if (w_.opt.bNoMediaNotice != 1) {
        TENVEAIndex(dst.c_str(), nullptr, bFolder ? TENV_EA_INDEX_ADD_TREE : TENV_EA_INDEX_ADD);
    }
    if (w_.bFileIndex != 0) {
        TENVIndexFindexAdd(dst.c_str(), nullptr, TENV_INDEX_ADD);
    }
}

int Companions::Copy(const std::string& name, const std::string& dstName, int fd, bool bFolder,
                     const struct stat& srcFile)
{
    if (!fast_) {
        return Fallback(name, dstName, srcFile, fd);
    }
    // A "._" companion beside it is an older form.
    struct stat st;
    if (AppleDoubles() && fstatat(srcDirFd_, ("._" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return Fallback(name, dstName, srcFile, fd);
    }
    int code = 0;
    const int sea = SrcEa();
    if (sea >= 0) {
        qvx::Fd own(openat(sea, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (own && HoldsOldForms(own.get())) {
            return Fallback(name, dstName, srcFile, fd);
        }
        for (const char* stream : kStreams) {
            const std::string sname = StreamName(name, stream);
            if (!sname.empty() && fstatat(sea, sname.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
                const int dea = DstEa();
                const std::string dname = StreamName(dstName, stream);
                const int rc = dea < 0 ? dstEaCode_ : dname.empty() ? 0 : CopyFile(sea, sname, dea, dname, -1);
                code = code != 0 ? code : rc;
            }
        }
        if (own) {
            if (w_.tally.pCarried != nullptr && fstat(own.get(), &st) == 0) {
                w_.tally.pCarried->Add(st);
            }
            const int rc = CopyOwnFolder(own.get(), dstName);
            code = code != 0 ? code : rc;
        }
    }
    // Marked for backup: its metadata is new there.
    fcntl(fd, F_SETSMB_ARCHIVE);
    Notify(dstName, bFolder);
    return code;
}

}  // namespace qvx::shares::copy
