// Copying (or moving) a directory and everything below it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "copy_internal.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/raii.h"
#include "qvx/tenv_stat.h"
#include "shares/ea.h"
#include "storage/fs.h"

using namespace qvx::shares;

namespace {

// The code of an errno that the step maps for EACCES and ENOENT only.
int ErrCode(int err, int noentCode, int otherCode)
{
    return err == EACCES ? static_cast<int>(TLIBC_ERR_PERM) : err == ENOENT ? noentCode : otherCode;
}

// Move mode: one rename of the whole tree when it stays on its file system.
// 1 moved, 0 a copy is needed, -1 failed (code set).
int MoveByRename(const char* szSrc, const char* szDst, const TENV_COPY_OPT& opt, int srcType, int bFileIndex)
{
    if (rename(szSrc, szDst) != 0) {
        switch (errno) {
        case EXDEV:
        case EBUSY:
        case EEXIST:
        case ENOTEMPTY:
            return 0;
        case EROFS:
        case EACCES:
        case EPERM:
            TLIBC_LOG_ERR("rename fail from(%s) to(%s) reason[(%d)%m]", szSrc, szDst, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_PERM), -1;
        case ENOENT:
            TLIBC_LOG_ERR("rename fail from(%s) to(%s) reason[(%d)%m]", szSrc, szDst, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_NOENT), -1;
        default:
            TLIBC_LOG_ERR("rename [%s] to [%s] fail reason[(%d)%m]", szSrc, szDst, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
        }
    }
    struct stat st;
    if (stat(szDst, &st) != 0) {
        TLIBC_LOG_ERR("failed to get size of [%s], reason=[(%d)%m]", szDst, errno);
    }
    if (opt.pfnProgress != nullptr) {
        opt.pfnProgress(TENVFSGetFullDirSize(szDst), 0);
    }
    copy::CopyMeta(opt, szSrc, szDst, srcType, srcType, bFileIndex);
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

// The destination directory, made with the source's mode or merged into
// when it exists (never through a link); 0 (*pbExisted) or -1 (code set).
int MakeDest(const char* szDst, mode_t mode, bool* pbExisted)
{
    *pbExisted = false;
    if (mkdir(szDst, mode) == 0) {
        return 0;
    }
    if (errno != EEXIST) {
        return TLIBC_ERR_SET(MkdirCode(errno, szDst)), -1;
    }
    struct stat st;
    if (lstat(szDst, &st) != 0) {
        const int err = errno;
        if (err != EACCES && err != ENOENT) {
            TLIBC_LOG_ERR("failed to stat destination path = %s, reason=[(%d)%m]", szDst, err);
        }
        return TLIBC_ERR_SET(ErrCode(err, TENV_ERR_COPY_IO, TLIBC_ERR_STAT)), -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        return TLIBC_ERR_SET(TENV_ERR_NOT_DIR), -1;
    }
    *pbExisted = true;
    return 0;
}

// The kind of an entry: DT_REG, DT_DIR, another, or -1 when an lstat it
// needed failed (code set).
int EntryKind(const struct dirent* ent, const char* szPath)
{
    if (ent->d_type != DT_UNKNOWN) {
        return ent->d_type;
    }
    TENVSTAT tst;
    memset(&tst, 0, sizeof tst);
    if (TLIBCFileLStat(szPath, 0, &tst) != 0) {
        const int err = errno;
        TLIBC_ERR_SET(ErrCode(err, TLIBC_ERR_NOENT, TLIBC_ERR_OPERATION));
        return -1;
    }
    TENVSTAT_FIELDS f;
    qvx::kernel::StatDecode(&tst, &f);
    return S_ISREG(f.st_mode) ? DT_REG : S_ISDIR(f.st_mode) ? DT_DIR : DT_UNKNOWN;
}

// Owner, DOS bits, ACL, metadata and times of the finished directory; 0 or
// -1 when the source or the copy cannot be reached (code set).
int Finish(DIR* pSrcDir, const char* szSrc, const char* szDst, const TENV_COPY_OPT& opt, const TENVSTAT_FIELDS& first,
           int srcType, int dstType, int bFileIndex)
{
    TENVSTAT tst;
    memset(&tst, 0, sizeof tst);
    if (TENVFStat(dirfd(pSrcDir), 0, &tst) != 0) {
        const int err = errno;
        if (err != EACCES && err != ENOENT) {
            TLIBC_LOG_ERR("failed to stat source path = %s, reason=[(%d)%m]", szSrc, err);
        }
        return TLIBC_ERR_SET(ErrCode(err, TLIBC_ERR_NOENT, TLIBC_ERR_STAT)), -1;
    }
    TENVSTAT_FIELDS f;
    qvx::kernel::StatDecode(&tst, &f);
    // Reading the directory may have moved its access time on.
    f.st_atim = first.st_atim;
    qvx::Fd fd(open(szDst, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        if (err != EACCES && err != ENOENT) {
            TLIBC_LOG_ERR("failed to open dest path = %s, reason=[(%d)%m]", szDst, err);
        }
        return TLIBC_ERR_SET(ErrCode(err, TENV_ERR_COPY_IO, TLIBC_ERR_OPERATION)), -1;
    }
    copy::SetDosBits(fd.get(), szDst, f.st_attr, LOG_ERR);
    copy::CopyAcl(opt, szSrc, szDst);
    copy::CopyMeta(opt, szSrc, szDst, srcType, dstType, bFileIndex);
    uid_t uid;
    gid_t gid;
    if (dstType != FS_TYPE_VFAT && copy::OwnerOf(opt, f, &uid, &gid) && fchown(fd.get(), uid, gid) != 0) {
        TLIBC_LOG_ERR("failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", uid, gid, errno);
    }
    fd.reset();
    copy::SetTimes(szDst, f);
    return 0;
}

}  // namespace

int COPYIDirCopy(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt, int srcType, int dstType,
                 int bFileIndex, CopyTally* pTally)
{
    TLIBC_CHECK_ARG(nullptr != szSrc && nullptr != szDst, -1);
    static const TENV_COPY_OPT kNone{};
    const TENV_COPY_OPT& opt = pOpt != nullptr ? *pOpt : kNone;
    CopyTally own;
    CopyTally& tally = pTally != nullptr ? *pTally : own;

    if (opt.bMove != 0) {
        const int moved = MoveByRename(szSrc, szDst, opt, srcType, bFileIndex);
        if (moved != 0) {
            return moved > 0 ? 0 : copy::Fail(opt, szSrc, 0);
        }
    }
    qvx::Dir dir(opendir(szSrc));
    if (!dir) {
        const int err = errno;
        if (err != EACCES && err != ENOENT) {
            TLIBC_LOG_ERR("failed to opendir: source dir name = %s, reason=[(%d)%m]", szSrc, err);
        }
        return copy::Fail(opt, szSrc, ErrCode(err, TLIBC_ERR_NOENT, TLIBC_ERR_OPERATION));
    }
    std::string dst = szDst;
    if (dstType == FS_TYPE_VFAT) {
        char buf[4096];
        if (TENVCopyStrReplaceFatReservedChar(szDst, buf, sizeof buf) != 0) {
            TLIBC_LOG_ERR("failed to replace FAT filename=[%s], reason=[0x%04X]", szDst, TLIBCErrGet());
            return copy::Fail(opt, szSrc, TLIBC_ERR_OPERATION);
        }
        dst = buf;
    }
    TENVSTAT tst;
    memset(&tst, 0, sizeof tst);
    if (TLIBCFileStat(szSrc, 0, &tst) != 0) {
        const int err = errno;
        TLIBC_LOG_ERR("TLIBCFileStat: (%s), %s, tenverr=%x.", szSrc, strerror(err), TLIBCErrGet());
        return copy::Fail(opt, szSrc, ErrCode(err, TLIBC_ERR_NOENT, TLIBC_ERR_STAT));
    }
    TENVSTAT_FIELDS srcF;
    qvx::kernel::StatDecode(&tst, &srcF);
    bool existed = false;
    if (MakeDest(dst.c_str(), srcF.st_mode & 07777, &existed) != 0) {
        return copy::Fail(opt, dst.c_str(), 0);
    }

    char srcPath[4096], dstPath[4096];
    while (const struct dirent* ent = readdir(dir.get())) {
        if (copy::Skipped(ent->d_name)) {
            continue;
        }
        if (copy::Cancelled(opt) != 0) {
            tally.cancelled = true;
            break;
        }
        int rc;
        const int n1 = snprintf(srcPath, sizeof srcPath, "%s/%s", szSrc, ent->d_name);
        const int n2 = snprintf(dstPath, sizeof dstPath, "%s/%s", dst.c_str(), ent->d_name);
        if (n1 < 0 || n2 < 0 || static_cast<size_t>(n1) >= sizeof srcPath ||
            static_cast<size_t>(n2) >= sizeof dstPath) {
            rc = copy::Fail(opt, srcPath, TENV_ERR_COPY_NAME_TOO_LONG);
        } else {
            switch (EntryKind(ent, srcPath)) {
            case DT_REG:
                rc = COPYIFileCopy(srcPath, dstPath, &opt, dstType, bFileIndex, &tally);
                break;
            case DT_DIR:
                rc = COPYIDirCopy(srcPath, dstPath, &opt, srcType, dstType, bFileIndex, &tally);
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
                return -1;
            }
            continue;
        }
        if (opt.bClearArchive != 0 && TENVBackupCleanDirArchiveBit(szSrc) != 0) {
            TLIBC_LOG_ERR("TENVBackupCleanDirArchiveBit() failed!! szDir=[%s], tenverr=[0x%04X]", szSrc, TLIBCErrGet());
        }
        if (tally.cancelled) {
            break;
        }
    }
    if (Finish(dir.get(), szSrc, dst.c_str(), opt, srcF, srcType, dstType, bFileIndex) != 0) {
        return copy::Fail(opt, dst.c_str(), 0);
    }
    dir.reset();
    if (opt.bMove != 0 && !(existed && opt.bOverwrite == 0) && remove(szSrc) != 0 && errno != ENOENT &&
        errno != EBUSY) {
        TLIBC_LOG_ERR("failed to remove(%s), reason=[(%d)%m]", szSrc, errno);
    }
    return 0;
}
