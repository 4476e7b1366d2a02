// What the copy engine's files share, and the engine's call for the share
// moves, which must know whether a whole tree arrived.
#pragma once

#include <sys/types.h>

#include "core/kernel.h"
#include "shares/copy.h"

namespace qvx::shares {

// What a directory copy met on its way: entries that failed (skipped with
// stop-on-error off) and a cancel, both of which still end the copy with 0.
struct CopyTally {
    int failed = 0;
    bool cancelled = false;
};

// TENVCopyFileCopyDirectory with a tally (NULL: none).
int CopyDirectory(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt, CopyTally* pTally);

// What a whole copy of the folder (srcType its FS_TYPE) carried, removed
// from it: its regular files and folders with their metadata companions.
// What the copy skips stays, and so do the folders that hold it: names
// beginning "._" (on FAT and NTFS those of a removed file's companion go
// with it), the hidden folders, links, FIFOs and devices. Nothing is followed
// through a link. The number of entries left (0: the folder is gone too), or
// -1 when the folder cannot be opened (errno set).
int RemoveCopied(const char* szDir, int srcType);

namespace copy {

// The FS_TYPE of the file system holding the path (FS_TYPE_UNKNOWN for one
// outside the table): 0, or -1 when statfs failed (logged, code set).
int FsType(const char* szPath, int* pType);
// The same for the directory that holds the path.
int ParentFsType(const char* szPath, int* pType);
// 1 when the path lies below a share folder ("/volume..." with at least three
// components): the metadata copies then tell the file index.
int FileIndexFlag(const char* szPath);
// True for the names a directory copy passes over: ".", "..", names
// beginning "._" and the hidden folders.
bool Skipped(const char* name);
// Non-zero when the caller cancels.
int Cancelled(const TENV_COPY_OPT& opt);
// Hands the failure to the caller's callback; returns -1.
int Fail(const TENV_COPY_OPT& opt, const char* szPath, int code);
// The owner a copy gets; false when it keeps the one it was made with.
bool OwnerOf(const TENV_COPY_OPT& opt, const TENVSTAT_FIELDS& src, uid_t* pUid, gid_t* pGid);
// The source's archive, hidden and system bits on the copy's descriptor;
// failures logged at the given level.
void SetDosBits(int fd, const char* szDst, uint32_t attr, int logLevel);
// Access, modification and creation time of the source on the copy.
void SetTimes(const char* szDst, const TENVSTAT_FIELDS& src);
// The source's ACL on the copy, when the options ask for it.
void CopyAcl(const TENV_COPY_OPT& opt, const char* szSrc, const char* szDst);
// The metadata streams of the source to the copy (moved in move mode).
int CopyMeta(const TENV_COPY_OPT& opt, const char* szSrc, const char* szDst, int srcType, int dstType, int bFileIndex);

}  // namespace copy
}  // namespace qvx::shares

// The engine's two walkers: a directory and everything below it, one file.
int COPYIDirCopy(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt, int srcType, int dstType,
                 int bFileIndex, qvx::shares::CopyTally* pTally);
int COPYIFileCopy(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt, int dstType, int bFileIndex,
                  qvx::shares::CopyTally* pTally);
