// Copying (or moving) one regular file, through the descriptors of the
// folders that hold the source and the copy.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <syslog.h>
#include <unistd.h>

#include "copy_internal.h"
#include "core/err.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/tenv_stat.h"
#include "shares/ea.h"
#include "shares/err.h"
#include "storage/fs.h"

using namespace qvx::shares;

namespace {

// FAT keeps a file's size in 32 bits.
constexpr uint64_t kFatMaxSize = 4294967295ULL;

// The destination name that was taken, left alone.
constexpr int kSkipped = 0;

int OpenCode(int err, const char* szDst)
{
    switch (err) {
    case EPERM:
    case EACCES:
        return TLIBC_ERR_PERM;
    case EROFS:
        return TLIBC_ERR_ROFS;
    case ENAMETOOLONG:
        return TENV_ERR_COPY_NAME_TOO_LONG;
    case EISDIR:
        return TENV_ERR_IS_DIR;
    default:
        TLIBC_LOG_ERR("open dst: [%s] is not a regular file [(%d)%m]", szDst, err);
        return TLIBC_ERR_OPERATION;
    }
}

int RenameCode(int err, const char* szSrc, const char* szDst)
{
    switch (err) {
    case EISDIR:
        return TENV_ERR_IS_DIR;
    case EROFS:
    case EACCES:
    case EPERM:
        return TLIBC_ERR_PERM;
    case ENOENT:
        return TLIBC_ERR_NOENT;
    case ENAMETOOLONG:
        return TENV_ERR_COPY_NAME_TOO_LONG;
    default:
        TLIBC_LOG_ERR("rename [%s] to [%s] fail (%d)%m", szSrc, szDst, err);
        return TLIBC_ERR_OPERATION;
    }
}

// Move mode: one rename between the held folders when both lie on one file
// system, never over a file already there unless overwriting. 1 moved, 0 a
// copy is needed, 2 skipped (the name is taken), -1 failed (code set).
int MoveByRename(copy::Walk& w, const copy::At& src, const copy::At& dst)
{
    const TENV_COPY_OPT& opt = w.opt;
    int rc =
        renameat2(src.dirFd, src.name.c_str(), dst.dirFd, dst.name.c_str(), opt.bOverwrite != 0 ? 0 : RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL && opt.bOverwrite == 0) {
        // A file system that cannot refuse a replacement: a look first.
        struct stat st;
        if (fstatat(dst.dirFd, dst.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return 2;
        }
        rc = renameat(src.dirFd, src.name.c_str(), dst.dirFd, dst.name.c_str());
    }
    if (rc != 0) {
        if (errno == EEXIST) {
            return 2;
        }
        if (errno == EXDEV) {
            return 0;
        }
        return TLIBC_ERR_SET(RenameCode(errno, src.path.c_str(), dst.path.c_str())), -1;
    }
    // What the name now holds is looked at and handed over as one held
    // object: a user who writes the folder may put another name there
    // between a look and an act by name.
    const qvx::Fd moved(openat(dst.dirFd, dst.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!moved || fstat(moved.get(), &st) != 0) {
        TLIBC_LOG_ERR("failed to get size of [%s], reason=[(%d)%m]", dst.path.c_str(), errno);
        st = {};
    }
    // A file with other names is handed to no one: it may be another's file
    // (root's) that a user linked into the tree, and its owner is its own.
    if (w.srcType != FS_TYPE_VFAT && opt.bKeepOwner == 0 && geteuid() == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        const uid_t uid = opt.uid != 0 ? opt.uid : 1024;
        const gid_t gid = opt.gid != 0 ? opt.gid : 100;
        if (fchownat(moved.get(), "", uid, gid, AT_EMPTY_PATH) != 0) {
            TLIBC_LOG_ERR("failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", uid, gid, errno);
        }
    }
    if (opt.pfnProgress != nullptr) {
        opt.pfnProgress(static_cast<uint64_t>(st.st_size), 0);
    }
    copy::CopyMeta(opt, src, dst, w.srcType, w.srcType, w.bFileIndex);
    return 1;
}

// Opens the destination for writing without following a link and without
// truncating it (an existing file is cut only once every check passed); a
// file that has other names is not written through: its name gets a new
// file. 1 open (*pbCreated: made by this call, else *pSt holds the stat of
// the file found), 0 skipped, -1 failed (code set).
int OpenDest(copy::Walk& w, copy::At* pDst, mode_t mode, qvx::Fd* pFd, bool* pbCreated, struct stat* pSt)
{
    const TENV_COPY_OPT& opt = w.opt;
    // Made exclusively: never a FIFO or anything else that stood there.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    pFd->reset(openat(pDst->dirFd, pDst->name.c_str(), flags, mode));
    *pbCreated = true;
    if (!*pFd && errno == EEXIST) {
        if (opt.bOverwrite != 0) {
            *pbCreated = false;
            pFd->reset(openat(pDst->dirFd, pDst->name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (*pFd && fstat(pFd->get(), pSt) == 0 && S_ISREG(pSt->st_mode) && pSt->st_nlink > 1) {
                pFd->reset();
                if (unlinkat(pDst->dirFd, pDst->name.c_str(), 0) != 0) {
                    return TLIBC_ERR_SET(OpenCode(errno, pDst->path.c_str())), -1;
                }
                *pbCreated = true;
                pFd->reset(openat(pDst->dirFd, pDst->name.c_str(), flags, mode));
            }
        } else if (opt.pfnNameConflict == nullptr) {
            return kSkipped;
        } else {
            char buf[4096] = "";
            if (opt.pfnNameConflict(pDst->path.c_str(), buf, sizeof buf) != 0) {
                return TLIBC_ERR_SET(TENV_ERR_COPY_CONFLICT), -1;
            }
            buf[sizeof buf - 1] = '\0';
            // Another name in the same folder: the copy writes only through
            // the folder it holds.
            const std::string name = copy::BaseName(buf);
            if (copy::DirName(buf) != copy::DirName(pDst->path) || name.empty() || name == "." || name == "..") {
                TLIBC_LOG_ERR("open dst: [%s] is not a regular file [(%d)%m]", buf, EXDEV);
                return TLIBC_ERR_SET(TENV_ERR_COPY_CONFLICT), -1;
            }
            pDst->path = buf;
            pDst->name = name;
            pFd->reset(openat(pDst->dirFd, pDst->name.c_str(), flags, mode));
            if (!*pFd && errno == EEXIST) {
                return TLIBC_ERR_SET(TENV_ERR_COPY_CONFLICT), -1;
            }
        }
    }
    if (!*pFd) {
        return TLIBC_ERR_SET(OpenCode(errno, pDst->path.c_str())), -1;
    }
    if (*pbCreated) {
        return 1;
    }
    if (fstat(pFd->get(), pSt) != 0 || !S_ISREG(pSt->st_mode)) {
        TLIBC_LOG_ERR("open dst: [%s] is not a regular file [(%d)%m]", pDst->path.c_str(), errno);
        pFd->reset();
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    // Writes block as usual from here on; no other flag that F_SETFL changes
    // was asked for, so there is nothing to read back first.
    fcntl(pFd->get(), F_SETFL, 0);
    return 1;
}

// The file this call made (still open at fd), removed: only while its name
// still holds it.
void RemoveDest(const copy::At& dst, int fd)
{
    struct stat made, st;
    if (fstat(fd, &made) != 0 || fstatat(dst.dirFd, dst.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != made.st_dev || st.st_ino != made.st_ino) {
        return;
    }
    if (unlinkat(dst.dirFd, dst.name.c_str(), 0) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("remove dst: [%s] error(%d)%m", dst.path.c_str(), errno);
    }
}

// Room for a large file on the destination's file system; 0 or -1 (code set).
int CheckRoom(int fd, uint64_t size)
{
    if (size <= TENV_COPY_CHECK_SPACE_SIZE) {
        return 0;
    }
    struct statfs sf;
    if (fstatfs(fd, &sf) != 0) {
        TLIBC_LOG_ERR("fstatfs failed. errno=%d/%m", errno);
        return 0;  // the writes tell when the room runs out
    }
    if (static_cast<uint64_t>(sf.f_bavail) * static_cast<uint64_t>(sf.f_bsize) < size) {
        return TLIBC_ERR_SET(TLIBC_ERR_DISK_FULL), -1;
    }
    return 0;
}

// The source, opened without following a link or waiting on a FIFO: its
// descriptor when it is a regular file (its extended stat filled), else an
// empty holder with the code set.
qvx::Fd OpenSource(const copy::At& src, TENVSTAT_FIELDS* pF)
{
    qvx::Fd fd(openat(src.dirFd, src.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    TENVSTAT tst;
    memset(&tst, 0, sizeof tst);
    if (!fd) {
        if (errno == EACCES) {
            return TLIBC_ERR_SET(TLIBC_ERR_PERM), qvx::Fd();
        }
    } else if (TENVFStat(fd.get(), 0, &tst) != 0) {
        TLIBC_LOG_ERR("stat src: [%s] [(%d)%m]", src.path.c_str(), errno);
        fd.reset();
    } else {
        qvx::kernel::StatDecode(&tst, pF);
        if (S_ISREG(pF->st_mode)) {
            return fd;
        }
        fd.reset();
    }
    TLIBC_LOG_ERR("failed to check [%s] [(%d)%m]", src.path.c_str(), errno);
    return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), qvx::Fd();
}

}  // namespace

namespace qvx::shares::copy {

int FileCopyAt(Walk& w, Companions* pMeta, const At& src, const At& dstIn)
{
    const TENV_COPY_OPT& opt = w.opt;
    At dst = dstIn;
    if (opt.bMove != 0) {
        const int moved = MoveByRename(w, src, dst);
        if (moved == 2) {
            ++w.tally.skipped;  // already there: counted as done, left where it is
            return 0;
        }
        if (moved != 0) {
            return moved > 0 ? 0 : Fail(opt, src.path.c_str(), 0);
        }
    }
    if (w.dstType == FS_TYPE_VFAT && !FatName(&dst)) {
        return Fail(opt, src.path.c_str(), TLIBC_ERR_OPERATION);
    }

    TENVSTAT_FIELDS srcF;
    qvx::Fd in = OpenSource(src, &srcF);
    if (!in) {
        return Fail(opt, src.path.c_str(), 0);
    }
    // A file bound below the tree from elsewhere (root's) lies on a mount of
    // its own, as a folder would: not the tree's.
    if (w.pFs != nullptr && !w.pFs->Holds(in.get())) {
        TLIBC_LOG_ERR("%s lies on another file system mounted below the tree: not copied", src.path.c_str());
        return Fail(opt, src.path.c_str(), TENV_ERR_SHARE_UNMOUNT);
    }
    const uint64_t size = static_cast<uint64_t>(srcF.st_size);
    // The source as the copy begins to read it: for a record or a move, to
    // tell an existing destination that is the source itself, and as the
    // file whose metadata the copy gets.
    struct stat srcSt {};
    const bool track = w.tally.pCarried != nullptr || opt.bMove != 0;
    if (fstat(in.get(), &srcSt) != 0) {
        TLIBC_LOG_ERR("stat src: [%s] [(%d)%m]", src.path.c_str(), errno);
        return Fail(opt, src.path.c_str(), TLIBC_ERR_STAT);
    }
    const struct timespec began = CopyCarried::ReadStart();

    qvx::Fd out;
    bool created = false;
    struct stat dstSt;
    const int opened = OpenDest(w, &dst, srcF.st_mode & 07777, &out, &created, &dstSt);
    if (opened == kSkipped) {
        ++w.tally.skipped;
        return 0;
    }
    if (opened < 0) {
        return Fail(opt, src.path.c_str(), 0);
    }
    int code = 0;
    if (w.dstType == FS_TYPE_VFAT && size > kFatMaxSize) {
        code = TENV_ERR_FAT_TOO_LARGE;
    } else if (!created && dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino) {
        return 0;  // the file itself: nothing to write, nothing carried
    } else if (CheckRoom(out.get(), size) != 0) {
        code = TLIBC_ERR_DISK_FULL;
    } else if (!created && ftruncate(out.get(), 0) != 0) {
        TLIBC_LOG_ERR("open dst: [%s] is not a regular file [(%d)%m]", dst.path.c_str(), errno);
        code = TLIBC_ERR_OPERATION;
    }
    if (code != 0) {
        if (created) {
            RemoveDest(dst, out.get());
        }
        return Fail(opt, src.path.c_str(), code);
    }

    if (TENVCopyFileCopyFd(in.get(), out.get(), size, opt.pfnProgress, opt.pfnCancel) != 0) {
        const bool cancelled = TLIBCErrGet() == TENV_ERR_COPY_CANCELLED;
        RemoveDest(dst, out.get());
        if (cancelled) {
            w.tally.cancelled = true;
            return 0;
        }
        return Fail(opt, src.path.c_str(), 0);
    }
    // The source as the copy finished reading it: carried only when it
    // surely did not change since the read began.
    struct stat read;
    const int copyFd = out.get();
    const bool whole = track && CopyCarried::ReadWhole(
                                    in.get(), srcSt, began, w.srcType,
                                    [copyFd] {
                                        const std::string copy = "/proc/self/fd/" + std::to_string(copyFd);
                                        return qvx::Fd(open(copy.c_str(), O_RDONLY | O_CLOEXEC));
                                    },
                                    &read);
    if (w.dstType != FS_TYPE_VFAT) {
        uid_t uid;
        gid_t gid;
        // A source with other names may be another's file (root's) that a
        // user linked into the tree: its copy keeps its owner.
        const bool owner = OwnerOf(w, srcF, &uid, &gid);
        if (owner && srcSt.st_nlink > 1) {
            uid = srcF.st_uid;
            gid = srcF.st_gid;
        }
        if (owner && fchown(out.get(), uid, gid) != 0) {
            TLIBC_LOG_ERR("failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", uid, gid, errno);
        }
    }
    SetDosBits(out.get(), dst.path.c_str(), srcF.st_attr, LOG_DEBUG);
    SetTimes(out.get(), dst.path.c_str(), srcF);
    CopyAcl(opt, in.get(), out.get(), src.path.c_str(), dst.path.c_str());
    const int metaCode = pMeta->Copy(src.name, dst.name, out.get(), false, srcSt);
    out.reset();
    // A file given up (recorded as carried, or moved) leaves its metadata
    // behind unless all of it arrived: it stays, and the entry fails.
    if (metaCode != 0 && track) {
        return Fail(opt, src.path.c_str(), metaCode);
    }
    if (whole && w.tally.pCarried != nullptr) {
        w.tally.pCarried->Add(read);
    }
    if (opt.bMove != 0 && Cancelled(opt) == 0) {
        // Given up only as it was copied: a file changed since stays.
        struct stat now;
        if (!whole || fstatat(src.dirFd, src.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            !CopyCarried::Same(read, now)) {
            ++w.tally.skipped;
        } else if (unlinkat(src.dirFd, src.name.c_str(), 0) != 0) {
            TLIBC_LOG_ERR("failed to remove(%s), reason=[(%d)%m]", src.path.c_str(), errno);
        }
    }
    return 0;
}

}  // namespace qvx::shares::copy

int COPYIFileCopy(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt, int dstType, int bFileIndex,
                  CopyTally* pTally)
{
    TLIBC_CHECK_ARG(nullptr != szSrc && nullptr != szDst, -1);
    static const TENV_COPY_OPT kNone{};
    const TENV_COPY_OPT& opt = pOpt != nullptr ? *pOpt : kNone;
    CopyTally own;
    CopyTally& tally = pTally != nullptr ? *pTally : own;

    int srcType = FS_TYPE_UNKNOWN;
    if (copy::FsType(szSrc, &srcType) != 0) {
        return copy::Fail(opt, szSrc, 0);
    }
    if (dstType == -1 && copy::ParentFsType(szDst, &dstType) != 0) {
        return copy::Fail(opt, szSrc, 0);
    }
    // Both files are reached from the folders that hold them, opened once
    // and reached following only links root alone could have put.
    const std::string srcPath = szSrc, dstPath = szDst;
    std::string srcName, dstName;
    qvx::Fd srcDir = qvx::OpenParent(szSrc, &srcName);
    qvx::Fd dstDir = srcDir ? qvx::OpenParent(szDst, &dstName) : qvx::Fd();
    if (!srcDir || !dstDir) {
        const int err = errno;
        TLIBC_LOG_ERR("failed to check [%s] [(%d)%m]", !srcDir ? szSrc : szDst, err);
        return copy::Fail(opt, szSrc,
                          err == EACCES  ? TLIBC_ERR_PERM
                          : err == EPERM ? TLIBC_ERR_BAD_PARAM
                                         : TLIBC_ERR_OPERATION);
    }
    copy::Walk w{opt, srcType, dstType, bFileIndex, tally};
    copy::Companions meta(w, srcDir.get(), copy::DirName(srcPath), dstDir.get(), copy::DirName(dstPath));
    return copy::FileCopyAt(w, &meta, {srcDir.get(), srcName, srcPath}, {dstDir.get(), dstName, dstPath});
}
