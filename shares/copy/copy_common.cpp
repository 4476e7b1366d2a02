// Steps every copy of a file or directory takes: file-system types, the
// copy's owner, DOS bits, times, ACL and metadata streams.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "../ea/ea_internal.h"
#include "copy_internal.h"
#include "core/err.h"
#include "core/file.h"
#include "shares/ea.h"
#include "storage/fs.h"

namespace qvx::shares::copy {

int FsType(const char* szPath, int* pType)
{
    // TENVGetFSType answers -1 both for a kind outside its table and for a
    // failed statfs; only the failure leaves errno set.
    errno = 0;
    const int type = TENVGetFSType(szPath, 0);
    if (type == FS_TYPE_UNKNOWN && errno != 0) {
        const int err = errno;
        TLIBC_LOG_ERR("failed to statfs %s, reason=[(%d)%m]", szPath, err);
        if (err == EACCES) {
            TLIBC_ERR_SET(TLIBC_ERR_PERM);
        } else if (err == EIO || err == ENOENT || err == ENOTDIR) {
            TLIBC_ERR_SET(TENV_ERR_COPY_IO);
        }
        return -1;
    }
    *pType = type;
    return 0;
}

int ParentFsType(const char* szPath, int* pType)
{
    const char* slash = strrchr(szPath, '/');
    if (slash == nullptr) {
        return FsType(".", pType);
    }
    const std::string parent = slash == szPath ? std::string("/") : std::string(szPath, slash);
    return FsType(parent.c_str(), pType);
}

int FsTypeOf(int fd, int* pType)
{
    // The descriptor's own path: the folder held, wherever its name went.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return FsType(self.c_str(), pType);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

int FileIndexFlag(const char* szPath)
{
    if (strncmp(szPath, "/volume", 7) != 0) {
        return 0;
    }
    int components = 0;
    for (const char* p = szPath; *p != '\0'; ++p) {
        if (*p != '/' && (p == szPath || p[-1] == '/')) {
            ++components;
        }
    }
    return components >= 3 ? 1 : 0;
}

bool Skipped(const char* name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strncmp(name, "._", 2) == 0 ||
           TENVEAIsHiddenDir(name) == 1;
}

int Cancelled(const TENV_COPY_OPT& opt) { return opt.pfnCancel != nullptr ? opt.pfnCancel() : 0; }

int Fail(const TENV_COPY_OPT& opt, const char* szPath, int code)
{
    if (code != 0) {
        TLIBC_ERR_SET(code);
    }
    if (opt.pfnError != nullptr) {
        opt.pfnError(szPath, TLIBCErrGet());
    }
    return -1;
}

bool OwnerOf(const Walk& w, const TENVSTAT_FIELDS& src, uid_t* pUid, gid_t* pGid)
{
    const TENV_COPY_OPT& opt = w.opt;
    if (opt.bKeepOwner == 1) {
        *pUid = src.st_uid;
        *pGid = src.st_gid;
        return true;
    }
    if (w.euid != 0) {
        return false;
    }
    *pUid = opt.uid != 0 ? opt.uid : 1024;
    *pGid = opt.gid != 0 ? opt.gid : 100;
    return true;
}

void SetDosBits(int fd, const char* szDst, uint32_t attr, int logLevel)
{
    static const struct {
        uint32_t bit;
        int cmd;
        const char* name;
    } kBits[] = {
        {0x2, F_SETSMB_ARCHIVE, "F_SETSMB_ARCHIVE"},
        {0x4, F_SETSMB_HIDDEN, "F_SETSMB_HIDDEN"},
        {0x8, F_SETSMB_SYSTEM, "F_SETSMB_SYSTEM"},
    };
    for (const auto& b : kBits) {
        if ((attr & b.bit) != 0 && fcntl(fd, b.cmd) < 0) {
            syslog(logLevel, "%s:%d %s(%s): (errno:%d %m)", __FILE_NAME__, __LINE__, b.name, szDst, errno);
        }
    }
}

void SetTimes(int fd, const char* szDst, const TENVSTAT_FIELDS& src)
{
    const struct timespec times[2] = {{src.st_atim.tv_sec, src.st_atim.tv_nsec},
                                      {src.st_mtim.tv_sec, src.st_mtim.tv_nsec}};
    if (futimens(fd, times) != 0) {
        TLIBC_LOG_ERR("TLIBCFileUTime(%s) (errno:%d %m)", szDst, errno);
    }
    // The kernel takes the creation time by path only: the path of the
    // descriptor itself, which no rename or link put in the copy's place can
    // turn elsewhere.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const TENVTIMESPEC crtime = {src.st_crtim.tv_sec, src.st_crtim.tv_nsec};
    if (TENVUtime(self.c_str(), &crtime) != 0) {
        TLIBC_LOG_ERR("TLIBCFileUTime(%s) (errno:%d %m)", szDst, errno);
    }
}

void CopyAcl(const TENV_COPY_OPT& opt, int srcFd, int dstFd, const char* szSrc, const char* szDst)
{
    if (opt.bCopyACL == 1 && !ea::AclTool("-copy", srcFd, dstFd)) {
        TLIBC_LOG_ERR("Failed to copy ACL from [%s] to [%s]", szSrc, szDst);
    }
}

int CopyMeta(const TENV_COPY_OPT& opt, const At& src, const At& dst, int srcType, int dstType, int bFileIndex,
             const struct stat* pSrcFile, const struct stat* pDstFile)
{
    // A folder on the way may be a user's, who can rename it or exchange it
    // with a link at any moment: each name is reached from the folder the
    // walk holds, by a path that holds for the tools the metadata calls run
    // too (this process's own descriptor, not the tool's).
    auto held = [](const At& at) { return at.dirFd >= 0 ? ea::HeldByPid(at.dirFd) + "/" + at.name : at.path; };
    const std::string srcAt = held(src), dstAt = held(dst);
    bool incomplete = false;
    const int rc =
        ea::Copy({srcAt.c_str(), dstAt.c_str(), src.path.c_str(), dst.path.c_str(), pSrcFile, pDstFile, &incomplete},
                 opt.bMove, opt.bPerFileDir, srcType, dstType, bFileIndex, opt.bNoMediaNotice == 1 ? 0 : 1);
    return rc != 0 ? rc : incomplete ? -1 : 0;
}

int WriteCode(int err)
{
    switch (err) {
    case ENOSPC:
        return TLIBC_ERR_DISK_FULL;
    case EDQUOT:
        return TENV_ERR_QUOTA;
    case EROFS:
        return TLIBC_ERR_ROFS;
    default:
        return TLIBC_ERR_WRITE;
    }
}

}  // namespace qvx::shares::copy
