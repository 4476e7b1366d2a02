#include <dirent.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/unicode.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "share_set_internal.h"
#include "shares/ea.h"
#include "shares/share_move.h"
#include "storage/fs.h"

namespace qvx::shares {

int ShareSetPathHoldsShare(TENV_SHARE_DB* pDb, const char* szPath, const char* szSelf)
{
    TENV_SHARE* share = nullptr;
    int found = 0;
    TLIBCBdbCursorSetType(pDb->pDb, TLIBC_BDB_CURSOR_FIRST);
    while (found == 0 && TENVShareDBCursorGet(pDb, &share) == 0) {
        if (szSelf != nullptr && TLIBCUnicodeUTF8StrCaseCmp(share->szName, szSelf) == 0) {
            continue;
        }
        if (qvx::Covers(szPath, share->szPath)) {
            found = 1;
        }
    }
    const bool end = found == 0 && TLIBCErrGet() == TLIBC_ERR_DB_END;
    TENVShareFree(share);
    return found == 1 ? 1 : end ? 0 : -1;
}

namespace {

// The folder that a move may take: nothing there, or an empty folder, in an
// existing folder. A move replaces what stands at its new path.
bool TargetFree(const char* szPath)
{
    const std::string path = szPath;
    const std::string parent = path.substr(0, path.rfind('/'));
    struct stat st {};
    if (parent.empty() || stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    if (lstat(szPath, &st) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return false;
    }
    qvx::Dir dir(opendir(szPath));
    if (!dir) {
        return false;
    }
    while (const dirent* e = readdir(dir.get())) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            return false;
        }
    }
    return true;
}

// Where the folder goes and whether it can: mount points below a plain
// share's folder keep it in place, and the new path must not hold another
// share's folder nor anything else (on any volume: the move would replace
// it), nor lie inside the folder itself. A conversion always moves the
// data: into the new store's clear view, or out of the old one through
// "@tmp".
int PlanFolder(ShareSetCall& call)
{
    const TENV_SHARE* old = call.pOld;
    const TENV_SHARE* neu = call.pNew;
    const bool encrypted = (old->flags & TENV_SHARE_ENC_MASK) != 0;
    call.source = old->szPath;
    const bool samePath = call.source == neu->szPath;
    if (samePath && call.conversion == Conversion::kNone) {
        call.move = FolderMove::kNone;
        return 0;
    }
    int mounts = TENVFSHasMountPoint(old->szPath);
    if (mounts < 0) {
        TLIBC_LOG_ERR("Fail to check TENVFSHasMountPoint(%s)[0x%04X %s:%d]", old->szPath, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        mounts = 0;
    }
    if (mounts == 1 && !encrypted) {
        return TLIBC_ERR_SET(TENV_ERR_SHARE_CANNOT_MOVE), -1;
    }
    char oldVol[64];
    char newVol[64];
    if (TENVShareVolPathGet(old->szPath, oldVol, sizeof(oldVol)) != 0 ||
        TENVShareVolPathGet(neu->szPath, newVol, sizeof(newVol)) != 0) {
        TLIBC_LOG_ERR("Illegal path old:[%s], new:[%s]", old->szPath, neu->szPath);
        return -1;
    }
    call.sameVolume = strcmp(oldVol, newVol) == 0;
    if (call.conversion == Conversion::kDecrypt) {
        ShareSetDecryptLeftovers(call);
    }
    if (!samePath) {
        const int held = ShareSetPathHoldsShare(call.pDb, neu->szPath, call.szOldName);
        if (held != 0) {
            return held == 1 ? (TLIBC_ERR_SET(TENV_ERR_SHARE_CANNOT_MOVE), -1) : -1;
        }
        if (qvx::PlaceOf(old->szPath, neu->szPath) == qvx::Place::kBelow || !TargetFree(neu->szPath)) {
            TLIBC_LOG_ERR("Cannot move [%s] to [%s]: the new path is taken", old->szPath, neu->szPath);
            return TLIBC_ERR_SET(TENV_ERR_SHARE_CANNOT_MOVE), -1;
        }
    }
    if (call.conversion == Conversion::kEncrypt) {
        call.move = FolderMove::kDirect;
        return 0;
    }
    if (call.conversion == Conversion::kDecrypt) {
        call.move = FolderMove::kOtherVolume;
        return 0;
    }
    // A locked share has no folder: only its store moves.
    struct stat st {};
    if (encrypted && lstat(old->szPath, &st) != 0) {
        call.move = FolderMove::kNone;
        return 0;
    }
    call.move = call.sameVolume ? FolderMove::kRename : FolderMove::kOtherVolume;
    return 0;
}

int RenameFolder(const ShareSetCall& call)
{
    const char* from = call.source.c_str();
    const char* to = call.pNew->szPath;
    if (RenameHeld(from, to) != 0) {
        const int e = errno;
        TLIBC_LOG_ERR("Failed to rename[%s]->[%s], errno=%m", from, to);
        return TLIBC_ERR_SET(e == EROFS ? static_cast<int>(TLIBC_ERR_ROFS) : static_cast<int>(TENV_ERR_FOLDER_RENAME)),
               -1;
    }
    TENVEARename(from, to, -1, nullptr);
    return 0;
}

// A failed rewrite: the old record stands again, unblocked, under its own
// name, and smb.conf names the folder that holds the data. The first
// failure stays the call's error.
void RestoreOld(ShareSetCall& call)
{
    const int err = TLIBCErrGet();
    const char* errFile = TLIBCErrGetFile();
    const int errLine = TLIBCErrGetLine();
    call.pOld->flags = call.oldFlags & ~TENV_SHARE_FLAG_BLOCKED;
    if (TENVShareDBSet(call.pDb, call.storedKey.c_str(), call.pOld) != 0 || TENVShareDBDump(call.pDb) != 0) {
        TLIBC_LOG_ERR("Failed to restore share %s, tenverr=0x%04X", call.szOldName, TLIBCErrGet());
    }
    TLIBCErrSet(err, errFile, errLine);
}

// Steps from the data copy to the folder in place; the old record is
// touched from here on.
int ChangeAndMove(ShareSetCall& call)
{
    if (call.conversion == Conversion::kDecrypt) {
        return ShareSetDecrypt(call);
    }
    TENV_SHARE* neu = call.pNew;
    if (ShareSetEncryptionPrepare(call) != 0) {
        return -1;
    }
    if (call.move == FolderMove::kRename || call.move == FolderMove::kOtherVolume) {
        if (SHAREIWriteBioDisable(neu->szPath) != 0) {
            TLIBC_LOG_ERR("Failed to Check and Set write bio of share[%s]", neu->szName);
        }
        if (call.move == FolderMove::kOtherVolume && ShareSetMoveCopy(call) != 0) {
            return -1;
        }
    }
    // The final record carries the new settings and no block.
    neu->flags &= ~TENV_SHARE_FLAG_BLOCKED;
    if (TENVShareDBSet(call.pDb, call.szOldName, neu) != 0) {
        return -1;
    }
    call.oldDisturbed = true;
    call.storedKey = neu->szName;
    if (ShareSetSideEffects(call) != 0) {
        return -1;
    }
    if (ShareSetEncryptionStores(call) != 0) {
        if (!call.committed) {
            return -1;
        }
        // The old store is gone: the clear copy goes into place all the
        // same, and the first failure stays the one reported.
        const int err = TLIBCErrGet();
        const char* errFile = TLIBCErrGetFile();
        const int errLine = TLIBCErrGetLine();
        if (call.move == FolderMove::kOtherVolume) {
            ShareSetMoveFinish(call, true);
        }
        TLIBCErrSet(err, errFile, errLine);
        return -1;
    }
    if (call.move == FolderMove::kOtherVolume) {
        return ShareSetMoveFinish(call, true);
    }
    if (call.move == FolderMove::kRename) {
        return RenameFolder(call);
    }
    return 0;
}

}  // namespace

int ShareSetRewrite(ShareSetCall& call)
{
    call.oldFlags = call.pOld->flags;
    call.conversion = ShareSetConversionOf(call.pOld, call.pNew);
    if (call.conversion == Conversion::kNone && (call.pNew->flags & TENV_SHARE_ENC_UNLOCKED) != 0) {
        call.pNew->lenEncKey = call.pOld->lenEncKey;
    }
    call.storedKey = call.szOldName;
    if (PlanFolder(call) != 0) {
        return -1;
    }
    if (ChangeAndMove(call) == 0) {
        return 0;
    }
    // Past that point the data lives only in its new form: nothing is undone,
    // and smb.conf names the record the cache holds, so that the next reader
    // after a restart meets the share as the call left it. The first failure
    // stays the one reported.
    if (call.committed) {
        const int err = TLIBCErrGet();
        const char* errFile = TLIBCErrGetFile();
        const int errLine = TLIBCErrGetLine();
        if (TENVShareDBDump(call.pDb) != 0) {
            TLIBC_LOG_ERR("Failed to write share %s, tenverr=0x%04X", call.szOldName, TLIBCErrGet());
        }
        TLIBCErrSet(err, errFile, errLine);
        return -1;
    }
    if (call.copiedToTmp) {
        ShareSetMoveFinish(call, false);
    }
    ShareSetEncryptionUndo(call);
    if (call.oldDisturbed) {
        RestoreOld(call);
    }
    return -1;
}

}  // namespace qvx::shares
