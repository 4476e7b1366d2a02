// Copying (or moving) a directory and everything below it, walking both
// trees by descriptors.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "copy_internal.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "qvx/tenv_stat.h"
#include "shares/ea.h"
#include "shares/err.h"
#include "storage/fs.h"

using namespace qvx::shares;

namespace {

// Entry paths stay within the buffers callers and tools take.
constexpr size_t kPathMax = 4096;

// The code of an errno that the step maps for EACCES and ENOENT only.
int ErrCode(int err, int noentCode, int otherCode)
{
    return err == EACCES ? static_cast<int>(TLIBC_ERR_PERM) : err == ENOENT ? noentCode : otherCode;
}

// Move mode: one rename of the whole tree when it stays on its file system.
// 1 moved, 0 a copy is needed, -1 failed (code set).
int MoveByRename(copy::Walk& w, const copy::At& src, const copy::At& dst)
{
    if (renameat(src.dirFd, src.name.c_str(), dst.dirFd, dst.name.c_str()) != 0) {
        switch (errno) {
        case EXDEV:
        case EBUSY:
        case EEXIST:
        case ENOTEMPTY:
            return 0;
        case EROFS:
        case EACCES:
        case EPERM:
            TLIBC_LOG_ERR("rename fail from(%s) to(%s) reason[(%d)%m]", src.path.c_str(), dst.path.c_str(), errno);
            return TLIBC_ERR_SET(TLIBC_ERR_PERM), -1;
        case ENOENT:
            TLIBC_LOG_ERR("rename fail from(%s) to(%s) reason[(%d)%m]", src.path.c_str(), dst.path.c_str(), errno);
            return TLIBC_ERR_SET(TLIBC_ERR_NOENT), -1;
        default:
            TLIBC_LOG_ERR("rename [%s] to [%s] fail reason[(%d)%m]", src.path.c_str(), dst.path.c_str(), errno);
            return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
        }
    }
    struct stat st;
    if (fstatat(dst.dirFd, dst.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        TLIBC_LOG_ERR("failed to get size of [%s], reason=[(%d)%m]", dst.path.c_str(), errno);
    }
    if (w.opt.pfnProgress != nullptr) {
        w.opt.pfnProgress(TENVFSGetFullDirSize(dst.path.c_str()), 0);
    }
    copy::CopyMeta(w.opt, src, dst, w.srcType, w.srcType, w.bFileIndex);
    return 1;
}

int MkdirCode(int err, const char* szDst)
{
    switch (err) {
    case ENOENT:
        return TENV_ERR_COPY_IO;
    case EACCES:
    case EPERM:
        return TLIBC_ERR_PERM;
    case EROFS:
        return TLIBC_ERR_ROFS;
    case ENOSPC:
        return TLIBC_ERR_DISK_FULL;
    case ENAMETOOLONG:
        return TENV_ERR_COPY_NAME_TOO_LONG;
    case EDQUOT:
        return TENV_ERR_QUOTA;
    default:
        TLIBC_LOG_ERR("failed to mkdir path = %s, reason=[(%d)/%m]", szDst, err);
        return TLIBC_ERR_OPERATION;
    }
}

// A destination folder held for the walk: made root's and 0700, or an
// existing one merged into (never through a link), taken as root's and 0700
// for the while. Nobody else reaches into it until End gives it its final
// mode and owner.
class DestFolder {
public:
    // 0 or -1 (code set). bModes: the file system keeps owners and modes
    // (FAT and NTFS give every folder the mount's), so they tell a folder
    // made here, and an existing one is taken.
    int Make(const copy::At& dst, bool bModes)
    {
        modes_ = bModes;
        made_ = mkdirat(dst.dirFd, dst.name.c_str(), 0700) == 0;
        if (!made_ && errno != EEXIST) {
            return TLIBC_ERR_SET(MkdirCode(errno, dst.path.c_str())), -1;
        }
        fd_.reset(openat(dst.dirFd, dst.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd_) {
            const int err = errno;
            if (err == ELOOP || err == ENOTDIR) {
                return TLIBC_ERR_SET(TENV_ERR_NOT_DIR), -1;
            }
            if (err != EACCES && err != ENOENT) {
                TLIBC_LOG_ERR("failed to stat destination path = %s, reason=[(%d)%m]", dst.path.c_str(), err);
            }
            return TLIBC_ERR_SET(ErrCode(err, TENV_ERR_COPY_IO, TLIBC_ERR_STAT)), -1;
        }
        if (fstat(fd_.get(), &st_) != 0) {
            TLIBC_LOG_ERR("failed to stat destination path = %s, reason=[(%d)%m]", dst.path.c_str(), errno);
            return TLIBC_ERR_SET(TLIBC_ERR_STAT), -1;
        }
        if (made_ && bModes && (st_.st_uid != geteuid() || (st_.st_mode & 077) != 0)) {
            // Another folder was put in the place of the one just made.
            TLIBC_LOG_ERR("failed to mkdir path = %s, reason=[(%d)/%m]", dst.path.c_str(), EEXIST);
            return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
        }
        taken_ = !made_ && bModes && geteuid() == 0 && (st_.st_uid != 0 || (st_.st_mode & 077) != 0);
        if (taken_ && (fchown(fd_.get(), 0, static_cast<gid_t>(-1)) != 0 || fchmod(fd_.get(), 0700) != 0)) {
            TLIBC_LOG_ERR("failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", 0u, st_.st_gid, errno);
        }
        return 0;
    }
    int fd() const { return fd_.get(); }
    bool made() const { return made_; }
    const struct stat& st() const { return st_; }
    // The final owner (when one is given) and mode: the source's for a
    // folder made here, its own earlier one for a folder taken.
    void End(const char* szDst, bool bOwner, uid_t uid, gid_t gid, mode_t srcMode)
    {
        if (bOwner && fchown(fd_.get(), uid, gid) != 0) {
            TLIBC_LOG_ERR("failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", uid, gid, errno);
        }
        if (modes_ && (made_ || taken_) && fchmod(fd_.get(), made_ ? srcMode : st_.st_mode & 07777) != 0) {
            TLIBC_LOG_ERR("failed to chmod %s, errno=%d/%m", szDst, errno);
        }
    }

private:
    qvx::Fd fd_;
    struct stat st_ {};
    bool modes_ = true;
    bool made_ = false;
    bool taken_ = false;
};

// The kind of an entry: DT_REG, DT_DIR, another, or -1 when the look it
// needed failed (code set).
int EntryKind(int dirFd, const struct dirent* ent)
{
    if (ent->d_type != DT_UNKNOWN) {
        return ent->d_type;
    }
    struct stat st;
    if (fstatat(dirFd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        TLIBC_ERR_SET(ErrCode(errno, TLIBC_ERR_NOENT, TLIBC_ERR_OPERATION));
        return -1;
    }
    return S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
}

// A path without the slashes that end it ("/" stays).
std::string Trimmed(const char* szPath)
{
    std::string path = szPath;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

namespace qvx::shares::copy {

bool FatName(At* pDst)
{
    char buf[kPathMax];
    if (TENVCopyStrReplaceFatReservedChar(pDst->path.c_str(), buf, sizeof buf) != 0) {
        TLIBC_LOG_ERR("failed to replace FAT filename=[%s], reason=[0x%04X]", pDst->path.c_str(), TLIBCErrGet());
        return false;
    }
    pDst->path = buf;
    pDst->name = BaseName(pDst->path);
    return true;
}

int DirCopyAt(Walk& parent, Companions* pMeta, const At& src, const At& dstIn, int heldFd)
{
    const TENV_COPY_OPT& opt = parent.opt;
    CopyTally& tally = parent.tally;
    // The walk's own mount is set at its top.
    const bool top = parent.pFs == nullptr;
    const bool held = top && heldFd >= 0;
    // A held folder is copied: a rename by its name would move whatever the
    // name stands for by then.
    if (opt.bMove != 0 && !held) {
        const int moved = MoveByRename(parent, src, dstIn);
        if (moved != 0) {
            return moved > 0 ? 0 : Fail(opt, src.path.c_str(), 0);
        }
    }
    // A folder is never reached through a link, the top's own name included
    // (a link there leads wherever its maker chose); a held top is read
    // through an open of its own, so that its reading starts at its first
    // entry.
    qvx::Fd srcFd(held ? openat(heldFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : openat(src.dirFd, src.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!srcFd) {
        const int err = errno;
        if (err != EACCES && err != ENOENT) {
            TLIBC_LOG_ERR("failed to opendir: source dir name = %s, reason=[(%d)%m]", src.path.c_str(), err);
        }
        return Fail(opt, src.path.c_str(), ErrCode(err, TLIBC_ERR_NOENT, TLIBC_ERR_OPERATION));
    }
    At dst = dstIn;
    if (parent.dstType == FS_TYPE_VFAT && !FatName(&dst)) {
        return Fail(opt, src.path.c_str(), TLIBC_ERR_OPERATION);
    }
    TENVSTAT tst;
    memset(&tst, 0, sizeof tst);
    struct stat srcSt;
    if (TENVFStat(srcFd.get(), 0, &tst) != 0 || fstat(srcFd.get(), &srcSt) != 0) {
        const int err = errno;
        TLIBC_LOG_ERR("TLIBCFileStat: (%s), %s, tenverr=%x.", src.path.c_str(), strerror(err), TLIBCErrGet());
        return Fail(opt, src.path.c_str(), ErrCode(err, TLIBC_ERR_NOENT, TLIBC_ERR_STAT));
    }
    TENVSTAT_FIELDS first;
    qvx::kernel::StatDecode(&tst, &first);
    // The walk stays on the mount of its top: what another file system
    // mounted below holds (a folder of root's bound there, a mount made
    // while the walk goes on) is not the tree's, and not entered.
    Walk w = parent;
    std::optional<qvx::OneFileSystem> fs;
    if (top) {
        w.pFs = &fs.emplace(srcFd.get());
        if (tally.pCarried != nullptr) {
            tally.pCarried->Begin(srcSt.st_dev);
        }
    } else if (parent.pFs == nullptr || !parent.pFs->Holds(srcFd.get())) {
        TLIBC_LOG_ERR("%s lies on another file system mounted below the tree: not entered", src.path.c_str());
        return Fail(opt, src.path.c_str(), TENV_ERR_SHARE_UNMOUNT);
    }

    DestFolder dest;
    if (dest.Make(dst, parent.dstType != FS_TYPE_VFAT && parent.dstType != FS_TYPE_NTFS) != 0) {
        return Fail(opt, dst.path.c_str(), 0);
    }
    if (dest.st().st_dev == srcSt.st_dev && dest.st().st_ino == srcSt.st_ino) {
        return 0;  // the folder itself: everything in it is already there
    }
    uid_t uid = 0;
    gid_t gid = 0;
    const bool owner = parent.dstType != FS_TYPE_VFAT && OwnerOf(parent, first, &uid, &gid);
    qvx::Dir dir(fdopendir(srcFd.release()));
    if (!dir) {
        dest.End(dst.path.c_str(), owner, uid, gid, first.st_mode & 07777);
        return Fail(opt, src.path.c_str(), TLIBC_ERR_OPERATION);
    }
    const int sfd = dirfd(dir.get());
    const std::string walked = "/proc/self/fd/" + std::to_string(sfd);
    const int dfd = dest.fd();
    Companions meta(w, sfd, src.path, dfd, dst.path);
    while (const struct dirent* ent = readdir(dir.get())) {
        if (Skipped(ent->d_name)) {
            continue;
        }
        if (Cancelled(opt) != 0) {
            tally.cancelled = true;
            break;
        }
        const At from{sfd, ent->d_name, src.path + "/" + ent->d_name};
        const At to{dfd, ent->d_name, dst.path + "/" + ent->d_name};
        int rc;
        if (from.path.size() >= kPathMax || to.path.size() >= kPathMax) {
            rc = Fail(opt, from.path.c_str(), TENV_ERR_COPY_NAME_TOO_LONG);
        } else {
            switch (EntryKind(sfd, ent)) {
            case DT_REG:
                rc = FileCopyAt(w, &meta, from, to);
                break;
            case DT_DIR:
                meta.Release();
                rc = DirCopyAt(w, &meta, from, to);
                break;
            case -1:
                rc = -1;
                break;
            default:
                continue;  // links and devices stay behind
            }
        }
        if (rc != 0) {
            ++tally.failed;
            if (opt.bStopOnError != 0) {
                dest.End(dst.path.c_str(), owner, uid, gid, first.st_mode & 07777);
                return -1;
            }
            continue;
        }
        // The folder walked, held: its name may lead elsewhere by now.
        if (opt.bClearArchive != 0 && TENVBackupCleanDirArchiveBit(walked.c_str()) != 0) {
            TLIBC_LOG_ERR("TENVBackupCleanDirArchiveBit() failed!! szDir=[%s], tenverr=[0x%04X]", src.path.c_str(),
                          TLIBCErrGet());
        }
        if (tally.cancelled) {
            break;
        }
    }

    // The finished folder: DOS bits, ACL, metadata, owner, mode, times.
    memset(&tst, 0, sizeof tst);
    if (TENVFStat(sfd, 0, &tst) != 0) {
        const int err = errno;
        if (err != EACCES && err != ENOENT) {
            TLIBC_LOG_ERR("failed to stat source path = %s, reason=[(%d)%m]", src.path.c_str(), err);
        }
        dest.End(dst.path.c_str(), owner, uid, gid, first.st_mode & 07777);
        return Fail(opt, dst.path.c_str(), ErrCode(err, TLIBC_ERR_NOENT, TLIBC_ERR_STAT));
    }
    TENVSTAT_FIELDS f;
    qvx::kernel::StatDecode(&tst, &f);
    // Reading the directory may have moved its access time on.
    f.st_atim = first.st_atim;
    SetDosBits(dfd, dst.path.c_str(), f.st_attr, LOG_ERR);
    CopyAcl(opt, sfd, dfd, src.path.c_str(), dst.path.c_str());
    const int metaCode = pMeta->Copy(BaseName(src.name), dst.name, dfd, true, srcSt);
    dest.End(dst.path.c_str(), owner, uid, gid, f.st_mode & 07777);
    SetTimes(dfd, dst.path.c_str(), f);
    // A folder given up (recorded as carried, or moved) leaves its metadata
    // behind unless all of it arrived: it stays, and the entry fails.
    if (metaCode != 0 && (tally.pCarried != nullptr || opt.bMove != 0)) {
        return Fail(opt, src.path.c_str(), metaCode);
    }
    if (tally.pCarried != nullptr) {
        tally.pCarried->Add(srcSt);
    }
    dir.reset();
    // A held top is removed only while its name still shows it.
    struct stat now;
    const bool named = !held || (fstatat(src.dirFd, src.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 now.st_dev == srcSt.st_dev && now.st_ino == srcSt.st_ino);
    if (opt.bMove != 0 && !(!dest.made() && opt.bOverwrite == 0) && named &&
        unlinkat(src.dirFd, src.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && errno != EBUSY &&
        errno != ENOTEMPTY) {
        TLIBC_LOG_ERR("failed to remove(%s), reason=[(%d)%m]", src.path.c_str(), errno);
    }
    return 0;
}

int TreeCopy(const char* szSrc, int srcFd, int dstParentFd, const char* szDst, const TENV_COPY_OPT& opt, int srcType,
             int dstType, int bFileIndex, CopyTally& tally)
{
    const std::string src = Trimmed(szSrc), dst = Trimmed(szDst);
    // The folder holding the copy's top, opened once and reached following
    // only links root alone could have put: everything below is reached
    // from it.
    qvx::Fd dstParent;
    std::string dstName = BaseName(dst);
    if (dstParentFd < 0) {
        dstParent = qvx::OpenParent(dst.c_str(), &dstName);
        if (!dstParent) {
            return Fail(opt, dst.c_str(), errno == EPERM ? TLIBC_ERR_BAD_PARAM : MkdirCode(errno, dst.c_str()));
        }
        dstParentFd = dstParent.get();
    }
    // The top's own metadata lies in the folder that holds it: for a held
    // top, the one it is in now; else the one reached as the destination's
    // is, from which the top is opened.
    qvx::Fd srcParent;
    At top{AT_FDCWD, src, src};
    if (srcFd >= 0) {
        srcParent.reset(openat(srcFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        srcParent = qvx::OpenParent(src.c_str(), &top.name);
        if (!srcParent) {
            return Fail(opt, src.c_str(),
                        errno == EPERM ? TLIBC_ERR_BAD_PARAM : ErrCode(errno, TLIBC_ERR_NOENT, TLIBC_ERR_OPERATION));
        }
        top.dirFd = srcParent.get();
    }
    Walk w{opt, srcType, dstType, bFileIndex, tally};
    Companions meta(w, srcParent.get(), DirName(src), dstParentFd, DirName(dst));
    return DirCopyAt(w, &meta, top, {dstParentFd, dstName, dst}, srcFd);
}

}  // namespace qvx::shares::copy

int COPYIDirCopy(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt, int srcType, int dstType,
                 int bFileIndex, CopyTally* pTally)
{
    TLIBC_CHECK_ARG(nullptr != szSrc && nullptr != szDst, -1);
    static const TENV_COPY_OPT kNone{};
    CopyTally own;
    return copy::TreeCopy(szSrc, -1, -1, szDst, pOpt != nullptr ? *pOpt : kNone, srcType, dstType, bFileIndex,
                          pTally != nullptr ? *pTally : own);
}
