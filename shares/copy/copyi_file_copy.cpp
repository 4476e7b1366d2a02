// Copying (or moving) one regular file.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <syslog.h>
#include <unistd.h>

#include "copy_internal.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "qvx/tenv_stat.h"
#include "shares/ea.h"
#include "storage/fs.h"

using namespace qvx::shares;

namespace {

// FAT keeps a file's size in 32 bits.
constexpr uint64_t kFatMaxSize = 4294967295ULL;

// Move mode: one rename when source and destination share a file system.
// 1 moved, 0 a copy is needed, -1 failed (code set).
int MoveByRename(const char* szSrc, const char* szDst, const TENV_COPY_OPT& opt, int srcType, int bFileIndex)
{
    if (rename(szSrc, szDst) != 0) {
        switch (errno) {
        case EXDEV:
            return 0;
        case EISDIR:
            return TLIBC_ERR_SET(TENV_ERR_IS_DIR), -1;
        case EROFS:
        case EACCES:
        case EPERM:
            return TLIBC_ERR_SET(TLIBC_ERR_PERM), -1;
        case ENOENT:
            return TLIBC_ERR_SET(TLIBC_ERR_NOENT), -1;
        case ENAMETOOLONG:
            return TLIBC_ERR_SET(TENV_ERR_COPY_NAME_TOO_LONG), -1;
        default:
            TLIBC_LOG_ERR("rename [%s] to [%s] fail (%d)%m", szSrc, szDst, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
        }
    }
    struct stat st {};
    if (lstat(szDst, &st) != 0) {
        TLIBC_LOG_ERR("failed to get size of [%s], reason=[(%d)%m]", szDst, errno);
    }
    if (srcType != FS_TYPE_VFAT && opt.bKeepOwner == 0 && geteuid() == 0) {
        const uid_t uid = opt.uid != 0 ? opt.uid : 1024;
        const gid_t gid = opt.gid != 0 ? opt.gid : 100;
        if (lchown(szDst, uid, gid) != 0) {
            TLIBC_LOG_ERR("failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", uid, gid, errno);
        }
    }
    if (opt.pfnProgress != nullptr) {
        opt.pfnProgress(static_cast<uint64_t>(st.st_size), 0);
    }
    copy::CopyMeta(opt, szSrc, szDst, srcType, srcType, bFileIndex);
    return 1;
}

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

// The destination, opened for writing without following a link and without
// truncating it: an existing file is cut only once every check passed.
// 1 open (*pbCreated: made by this call; *pSt: its stat), 0 skipped, -1
// failed (code set).
int OpenDest(std::string* pDst, const TENV_COPY_OPT& opt, mode_t mode, qvx::Fd* pFd, bool* pbCreated, struct stat* pSt)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    pFd->reset(open(pDst->c_str(), flags, mode));
    *pbCreated = true;
    if (!*pFd && errno == EEXIST) {
        if (opt.bOverwrite != 0) {
            *pbCreated = false;
            pFd->reset(open(pDst->c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        } else if (opt.pfnNameConflict == nullptr) {
            return 0;
        } else {
            char buf[4096] = "";
            if (opt.pfnNameConflict(pDst->c_str(), buf, sizeof buf) != 0) {
                return TLIBC_ERR_SET(TENV_ERR_COPY_CONFLICT), -1;
            }
            buf[sizeof buf - 1] = '\0';
            *pDst = buf;
            pFd->reset(open(pDst->c_str(), flags, mode));
            if (!*pFd && errno == EEXIST) {
                return TLIBC_ERR_SET(TENV_ERR_COPY_CONFLICT), -1;
            }
        }
    }
    if (!*pFd) {
        return TLIBC_ERR_SET(OpenCode(errno, pDst->c_str())), -1;
    }
    if (fstat(pFd->get(), pSt) != 0 || !S_ISREG(pSt->st_mode)) {
        TLIBC_LOG_ERR("open dst: [%s] is not a regular file [(%d)%m]", pDst->c_str(), errno);
        pFd->reset();
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    // Writes block as usual from here on; no other flag that F_SETFL changes
    // was asked for, so there is nothing to read back first.
    fcntl(pFd->get(), F_SETFL, 0);
    return 1;
}

void RemoveDest(const std::string& dst)
{
    if (unlink(dst.c_str()) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("remove dst: [%s] error(%d)%m", dst.c_str(), errno);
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

}  // namespace

int COPYIFileCopy(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt, int dstType, int bFileIndex,
                  CopyTally* pTally)
{
    TLIBC_CHECK_ARG(nullptr != szSrc && nullptr != szDst, -1);
    static const TENV_COPY_OPT kNone{};
    const TENV_COPY_OPT& opt = pOpt != nullptr ? *pOpt : kNone;

    int srcType = FS_TYPE_UNKNOWN;
    if (copy::FsType(szSrc, &srcType) != 0) {
        return copy::Fail(opt, szSrc, 0);
    }
    if (opt.bMove != 0) {
        struct stat st;
        if (opt.bOverwrite == 0 && lstat(szDst, &st) == 0) {
            return 0;  // already there: counted as done
        }
        const int moved = MoveByRename(szSrc, szDst, opt, srcType, bFileIndex);
        if (moved != 0) {
            return moved > 0 ? 0 : copy::Fail(opt, szSrc, 0);
        }
    }
    if (dstType == -1 && copy::ParentFsType(szDst, &dstType) != 0) {
        return copy::Fail(opt, szSrc, 0);
    }
    std::string dst = szDst;
    if (dstType == FS_TYPE_VFAT) {
        char buf[4096];
        if (TENVCopyStrReplaceFatReservedChar(szDst, buf, sizeof buf) != 0) {
            TLIBC_LOG_ERR("failed to replace FAT filename = %s, reason=[0x%04X]", szDst, TLIBCErrGet());
            return copy::Fail(opt, szSrc, TLIBC_ERR_OPERATION);
        }
        dst = buf;
    }

    struct stat srcSt;
    TENVSTAT srcTst;
    qvx::Fd src(TENVCopyOpenAndCheckIsRegular(szSrc, O_RDONLY, 0, &srcSt, &srcTst));
    if (!src) {
        if (errno == EACCES) {
            return copy::Fail(opt, szSrc, TLIBC_ERR_PERM);
        }
        TLIBC_LOG_ERR("failed to check [%s] [(%d)%m]", szSrc, errno);
        return copy::Fail(opt, szSrc, TLIBC_ERR_OPERATION);
    }
    TENVSTAT_FIELDS srcF;
    qvx::kernel::StatDecode(&srcTst, &srcF);
    const uint64_t size = static_cast<uint64_t>(srcSt.st_size);

    qvx::Fd out;
    bool created = false;
    struct stat dstSt;
    const int opened = OpenDest(&dst, opt, srcSt.st_mode & 07777, &out, &created, &dstSt);
    if (opened <= 0) {
        return opened == 0 ? 0 : copy::Fail(opt, szSrc, 0);
    }
    int code = 0;
    if (dstType == FS_TYPE_VFAT && size > kFatMaxSize) {
        code = TENV_ERR_FAT_TOO_LARGE;
    } else if (dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino) {
        return 0;  // the file itself: nothing to write
    } else if (CheckRoom(out.get(), size) != 0) {
        code = TLIBC_ERR_DISK_FULL;
    } else if (!created && ftruncate(out.get(), 0) != 0) {
        TLIBC_LOG_ERR("open dst: [%s] is not a regular file [(%d)%m]", dst.c_str(), errno);
        code = TLIBC_ERR_OPERATION;
    }
    if (code != 0) {
        if (created) {
            RemoveDest(dst);
        }
        return copy::Fail(opt, szSrc, code);
    }

    if (TENVCopyFileCopyFd(src.get(), out.get(), size, opt.pfnProgress, opt.pfnCancel) != 0) {
        const bool cancelled = TLIBCErrGet() == TENV_ERR_COPY_CANCELLED;
        out.reset();
        RemoveDest(dst);
        if (cancelled) {
            if (pTally != nullptr) {
                pTally->cancelled = true;
            }
            return 0;
        }
        return copy::Fail(opt, szSrc, 0);
    }
    if (dstType != FS_TYPE_VFAT) {
        uid_t uid;
        gid_t gid;
        if (copy::OwnerOf(opt, srcF, &uid, &gid) && fchown(out.get(), uid, gid) != 0) {
            TLIBC_LOG_ERR("failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", uid, gid, errno);
        }
    }
    copy::SetDosBits(out.get(), dst.c_str(), srcF.st_attr, LOG_DEBUG);
    out.reset();
    copy::SetTimes(dst.c_str(), srcF);
    copy::CopyAcl(opt, szSrc, dst.c_str());
    copy::CopyMeta(opt, szSrc, dst.c_str(), srcType, dstType, bFileIndex);
    if (opt.bMove != 0 && copy::Cancelled(opt) == 0) {
        src.reset();
        if (unlink(szSrc) != 0) {
            TLIBC_LOG_ERR("failed to remove(%s), reason=[(%d)%m]", szSrc, errno);
        }
    }
    return 0;
}
