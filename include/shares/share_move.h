// Moving share and service folders between volumes: the data is copied into
// the hidden staging directory "@tmp" of the target volume first, and only
// moved into place (and the old folder removed) after the configuration
// changed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "qvx/raii.h"
#include "shares/copy.h"
#include "shares/share.h"

// Codes of the moves beside the copy engine's.
enum : int {
    TENV_ERR_FOLDER_REMOVE = 0x3900,  // a folder cannot be removed
    TENV_ERR_FOLDER_RENAME = 0x3A00,  // a folder cannot be moved into place by rename
};

// Operations of TENVShareMove.
enum : int {
    TENV_SHARE_MOVE_COPY_TMP = 1,   // copy the old folder into the new path's staging folder
    TENV_SHARE_MOVE_FROM_TMP = 2,   // staging folder into place, old folder removed
    TENV_SHARE_MOVE_ALL = 3,        // 1 then 2; 4 when 2 fails
    TENV_SHARE_MOVE_CLEAN_TMP = 4,  // remove the new path's staging folder
    TENV_SHARE_MOVE_DIRECT = 8,     // copy straight into the existing new path, old folder removed
};

// The hidden staging directory at a volume root.
#define TENV_SHARE_TMP_DIR "@tmp"

// One operation of a share folder's move; 0 (or more) or -1.
int TENVShareMove(const char* szOldPath, const char* szNewPath, int op, TENV_COPY_OPT* pOpt);
// Closes the share to clients while its data moves: flag 0x8 stored, smb.conf
// written, file services reloaded. Called under "lock_smb" held exclusively.
int SHAREIBlockShare(TENV_SHARE_DB* pDb, TENV_SHARE* pShare, const char* szOldName);
// Makes the directory (mode), an existing one kept with bKeep, else removed
// first; 0 or -1.
int TENVShareSetDestFolder(const char* szPath, int bKeep, int mode);
// Moves a service folder to another volume through the "@tmp" of the target's
// parent; the source stays with bKeepSrc. 0 or -1.
int TENVCopyDirToExternal(const char* szSrc, const char* szDst, int bKeepSrc, TENV_COPY_OPT* pOpt);
// Moves the folder into its volume's "@tmp" as "<rest>.<seconds>", the new
// path into szBuf; 0 or -1.
int TENVShareMove2Tmp(const char* szPath, char* szBuf, size_t cbBuf);
// Type 0 removes a directory below a volume root (and its metadata); a type
// with bit 1 does nothing. 1, or -1.
int SHAREIRemoveDir(const char* szPath, int type);
// The volume root of a share path, and the share name (its last component),
// into szBuf; 0 or -1.
int SHAREIMoveVolRootGet(const char* szPath, char* szBuf, size_t cbBuf);
int SHAREIMoveNameGet(const char* szPath, char* szBuf, size_t cbBuf);

namespace qvx::shares {

// How MoveTmpOpen treats the "@tmp" folder: taken as it stands, or made
// when missing. It holds the work of several writers (moves' staging
// copies, deletions' folders set aside): none empties it whole.
enum class MoveTmp { kOpen, kKeep };

// The moves' staging folder "@tmp" in the folder open at parentFd (szParent
// its path, for messages), held open: root's (the caller's) and writable by
// no one else, made 0755 when missing (kKeep). One left open to all
// is closed to others; a link, a file or another user's folder at the name
// is refused. An empty holder on failure (0x2900 full, 0x8400 read-only, else
// 0x3C00).
qvx::Fd MoveTmpOpen(int parentFd, const char* szParent, MoveTmp how);

// TENVShareMove and TENVCopyDirToExternal for an old folder the caller
// checked and holds open at oldFd (-1: the folder the old path names): the
// copy reads that very folder, whatever its path names by then, and the old
// folder gives up only what that copy carried, so a folder put at its name
// meanwhile gives up nothing. The path is for the checks of the paths,
// messages, the ACL tool and the indexers' notices.
int ShareMove(const char* szOldPath, int oldFd, const char* szNewPath, int op, TENV_COPY_OPT* pOpt);
int CopyDirToExternal(const char* szSrc, int srcFd, const char* szDst, int bKeepSrc, TENV_COPY_OPT* pOpt);

class CopyCarried;

// A whole copy of a folder the caller holds open, for a move of its own
// making, and afterwards the old folder giving up what that copy carried.
class FolderCopy {
public:
    FolderCopy();
    ~FolderCopy();
    FolderCopy(const FolderCopy&) = delete;
    FolderCopy& operator=(const FolderCopy&) = delete;
    // The folder open at srcFd (szSrc its path) copied to szDst in the
    // folder open at dstParentFd; a failed entry or a cancel fails it as
    // well (0x3B00, 0xA600). 0 or -1.
    int Copy(int srcFd, const char* szSrc, int dstParentFd, const char* szDst, const TENV_COPY_OPT& opt);
    // The folder at szSrc (below a volume root, no link on the way) loses
    // what the copy carried, as the copy carried it, and nothing more: what
    // the copy skipped, or what was written or changed since, stays, and the
    // folder with it (one line says so). False when it may not be removed
    // (0x0D00) or cannot be read.
    bool RemoveCarried(const char* szSrc) const;

private:
    std::unique_ptr<CopyCarried> carried_;
};

// A folder moved aside into its volume's "@tmp" by MoveToTmp: that "@tmp"
// held open, the name it has there, its path, and what was moved held open
// (O_PATH) from the moment it got there, by which its removal knows it.
struct SetAside {
    qvx::Fd tmp;
    std::string name;
    std::string path;
    qvx::Fd moved;
};
// TENVShareMove2Tmp, recording what went aside; with cbPathMax, nothing
// moves unless its path there is shorter. 0 or -1 (code set).
int MoveToTmp(const char* szPath, SetAside* pOut, size_t cbPathMax = 0);

}  // namespace qvx::shares
