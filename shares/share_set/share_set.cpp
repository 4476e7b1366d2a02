#include <sys/stat.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../ea/ea_internal.h"
#include "../share/share_internal.h"
#include "core/err.h"
#include "core/lock.h"
#include "core/unicode.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "services/afp.h"
#include "shares/ea.h"
#include "shares/index.h"
#include "shares/s2s.h"
#include "share_set_internal.h"
#include "shares_internal.h"

namespace {

using qvx::shares::ShareSetCall;

constexpr int kLockTimeoutSec = 5;

bool Locked(const TENV_SHARE* pShare)
{
    return pShare != nullptr && (pShare->flags & TENV_SHARE_ENC_MASK) == TENV_SHARE_ENC_LOCKED;
}

bool HasFindex(const TENV_SHARE* pShare)
{
    return pShare != nullptr && (pShare->flags & TENV_SHARE_FLAG_FILEINDEX) != 0;
}

// Room for a new file index, and the index of the old share switched off or
// its daemon stopped while the share changes (noted for the undo).
int PrepareFindex(ShareSetCall& call)
{
    if (!HasFindex(call.pOld)) {
        if (!HasFindex(call.pNew)) {
            return 0;
        }
        const int enough = TENVIndexFindexIsSpaceEnough(call.pNew->szPath);
        if (enough == 0) {
            return TLIBC_ERR_SET(TENV_ERR_FINDEX_NO_ROOM), -1;
        }
        return enough == 1 ? 0 : -1;
    }
    if (!HasFindex(call.pNew)) {
        if (TENVShareFindexSet(TENV_FINDEX_OFF, call.szOldName) != 0) {
            return -1;
        }
        call.findexSwitchedOff = true;
    } else if (!Locked(call.pOld)) {
        if (TENVIndexFindexNotify(call.szOldName, TENV_FINDEX_STOP) != 0) {
            return -1;
        }
        call.findexStopped = true;
    }
    return 0;
}

void UndoFindex(const ShareSetCall& call)
{
    if (call.findexSwitchedOff) {
        TENVShareFindexSet(TENV_FINDEX_ON, call.szOldName);
    }
    if (call.findexStopped) {
        TENVIndexFindexNotify(call.szOldName, TENV_FINDEX_START);
    }
}

// A share path stays on the volume it names: no "." or ".." component, its
// real path at the volume's mount point (a USB or eSATA share) or below it,
// and a folder or nothing yet. A path naming no volume is refused too. 0, or
// -1 with 0x0D00; a missing path is the caller's to report.
int CheckPath(const char* szPath)
{
    if (szPath == nullptr || szPath[0] == '\0') {
        return 0;
    }
    struct stat st;
    if (!qvx::shares::PathOnVolume(szPath) || (stat(szPath, &st) == 0 && !S_ISDIR(st.st_mode))) {
        TLIBC_LOG_ERR("Bad share path %s", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    return 0;
}

// A share's folder that is new, or moves, must be one a share may have.
bool NewFolderRefused(const ShareSetCall& call)
{
    const bool moves = call.pOld == nullptr || strcmp(call.pOld->szPath, call.pNew->szPath) != 0;
    return moves && !qvx::shares::ShareFolderAllowed(call.pNew->szPath);
}

int CheckVolumes(const ShareSetCall& call)
{
    if (SHAREIVolumeWritable(call.pNew->szPath) != 1) {
        return -1;
    }
    if (call.pOld != nullptr && SHAREIVolumeWritable(call.pOld->szPath) != 1) {
        return -1;
    }
    return 0;
}

// The plug-in arguments of the record's present state; a new record without
// name or path cannot be described (0x0D00).
int RunPlugin(TENV_SHARE_PLUGIN* rec, int phase)
{
    const TENV_SHARE* neu = rec->pNewShare;
    if (neu == nullptr || neu->szName == nullptr || neu->szName[0] == '\0' || neu->szPath == nullptr ||
        neu->szPath[0] == '\0') {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    char status[32];
    TLIBPLUGIN* h = &rec->plugin;
    if (const TENV_SHARE* old = rec->pOldShare; old != nullptr) {
        TENVShareStatusTextGet(old->flags, status, sizeof(status));
        TLIBCPluginSetArg(h, "ORIGIN_SHARE_STATUS", status);
        TLIBCPluginSetArg(h, "ORIGIN_SHARE_NAME", old->szName);
        TLIBCPluginSetArg(h, "ORIGIN_SHARE_PATH", old->szPath);
    }
    TENVShareStatusTextGet(neu->flags, status, sizeof(status));
    TLIBCPluginSetArg(h, "SHARE_STATUS", status);
    TLIBCPluginSetArg(h, "SHARE_NAME", neu->szName);
    TLIBCPluginSetArg(h, "SHARE_PATH", neu->szPath);
    TLIBCPluginSetIntArg(h, "RESULT", rec->result);
    return TLIBCPluginAction(phase, h);
}

// The keys of the old and new names under the lock, and the new flags.
int CheckKeys(const ShareSetCall& call)
{
    char key[qvx::shares::kShareKeySize];
    const int cbKey = qvx::shares::ShareKey(call.pNew->szName, key);
    if (cbKey <= 1) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    const bool sameName =
        call.szOldName != nullptr && TLIBCUnicodeUTF8StrCaseCmp(call.szOldName, call.pNew->szName) == 0;
    if (sameName) {
        if (TENVShareDBCheckExists(call.pDb, key, cbKey, nullptr, 0) != 1) {
            return TLIBC_ERR_SET(TENV_ERR_NO_SHARE), -1;
        }
        return 0;
    }
    if (TENVShareDBCheckExists(call.pDb, key, cbKey, nullptr, 0) == 1) {
        return TLIBC_ERR_SET(TENV_ERR_SHARE_EXISTS), -1;
    }
    if (call.szOldName != nullptr) {
        char oldKey[qvx::shares::kShareKeySize];
        const int cbOld = qvx::shares::ShareKey(call.szOldName, oldKey);
        if (cbOld < 0 || TENVShareDBCheckExists(call.pDb, oldKey, cbOld, nullptr, 0) != 1) {
            return TLIBC_ERR_SET(TENV_ERR_NO_SHARE), -1;
        }
    }
    return 0;
}

// What a change must hold against the old record it replaces: checked before
// anything changes, and again under the lock against the share as it stands
// then (a second caller may have moved, unlocked or encrypted it meanwhile).
int CheckChange(const ShareSetCall& call)
{
    if (call.pOld != nullptr && call.pOld->szPath[0] == '\0') {
        TLIBC_LOG_ERR("There is no path configuration in share %s", call.szOldName);
        return TLIBC_ERR_SET(TENV_ERR_SHARE_NO_PATH), -1;
    }
    if (call.pNew->szPath == nullptr || call.pNew->szPath[0] == '\0') {
        TLIBC_LOG_ERR("There is no path configuration in share %s", call.pNew->szName);
        return TLIBC_ERR_SET(TENV_ERR_SHARE_NO_PATH), -1;
    }
    if (NewFolderRefused(call)) {
        TLIBC_LOG_ERR("Bad share path %s", call.pNew->szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (CheckVolumes(call) != 0 || qvx::shares::ShareSetEncryptionCheck(call) != 0) {
        return -1;
    }
    return 0;
}

// The old record as it stands under the lock, which the rewrite acts on.
int ReadOld(ShareSetCall& call)
{
    if (call.szOldName == nullptr) {
        return 0;
    }
    if (TENVShareDBGet(call.pDb, call.szOldName, &call.pOld) != 0) {
        TLIBC_LOG_ERR("Failed to get share naming %s", call.szOldName);
        return -1;
    }
    return CheckChange(call);
}

// A partial setter's change, applied to the share as it stands now: read
// under the lock, it holds every change another writer stored before.
int TakeFresh(ShareSetCall& call)
{
    if (call.change == nullptr) {
        return 0;
    }
    TENV_SHARE* fresh = nullptr;
    const int rc = TENVShareDBGet(call.pDb, call.szOldName, &fresh);
    call.fresh.reset(fresh);
    if (rc != 0) {
        TLIBC_LOG_ERR("Failed to get share naming %s", call.szOldName);
        return -1;
    }
    (*call.change)(fresh);
    call.pNew = fresh;
    return 0;
}

// A partial setter's work, done on the share as read under the lock once
// the checks hold; its outcome goes into the record stored.
int Act(ShareSetCall& call)
{
    if (call.act == nullptr || *call.act == nullptr) {
        return 0;
    }
    if ((*call.act)(call.pOld) != 0) {
        return -1;
    }
    (*call.change)(call.pNew);
    return 0;
}

// Steps 6 to 24: everything that needs the share configuration to itself.
int UnderLock(ShareSetCall& call)
{
    if (TLIBCFileLock(TLIBC_LOCK_SMB | LOCK_EX | LOCK_NB, kLockTimeoutSec) != 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_LOCK), -1;
    }
    int rc = -1;
    call.pDb = qvx::shares::ShareDbOpen(true);
    if (call.pDb == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
    } else if (CheckKeys(call) == 0 && TakeFresh(call) == 0 && ReadOld(call) == 0 && Act(call) == 0) {
        call.pNew->flags |= TENVShareDefaultFlagsGet(call.pNew->szName);
        rc = call.szOldName == nullptr ? qvx::shares::ShareSetCreate(call) : qvx::shares::ShareSetRewrite(call);
        if (rc == 0 && TENVShareDBDump(call.pDb) != 0) {
            rc = -1;
        }
        if (rc == 0) {
            qvx::shares::ShareSetEncryptionStored(call);
        }
        if (rc == 0) {
            if (call.szOldName == nullptr) {
                if (TENVShareMapSet(call.pNew->szName, call.pNew, nullptr) != 0) {
                    TLIBC_LOG_ERR("Failed to set share right map: [%s], errno=0x%04X", call.pNew->szName,
                                  TLIBCErrGet());
                }
            } else {
                if (TENVShareMapSet(call.szOldName, call.pNew, nullptr) != 0) {
                    TLIBC_LOG_ERR("Failed to set share right map: old name: %s, new name: %s, errno=0x%04X",
                                  call.szOldName, call.pNew->szName, TLIBCErrGet());
                }
                if (TENVAfpTimeMachineSet(call.szOldName, call.pNew->szName) != 0) {
                    TLIBC_LOG_ERR("Failed to rename time machine share: old: %s, new name: %s, errno=0x%04X",
                                  call.szOldName, call.pNew->szName, TLIBCErrGet());
                }
            }
        }
    }
    if (call.pDb != nullptr) {
        TENVShareDBClose(call.pDb);
        call.pDb = nullptr;
    }
    if (TLIBCFileUnlock(TLIBC_LOCK_SMB) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_UNLOCK);
        rc = -1;
    }
    return rc;
}

// Step 25: the work that runs without the lock once the share stands.
void AfterLock(const ShareSetCall& call)
{
    const TENV_SHARE* old = call.pOld;
    const TENV_SHARE* neu = call.pNew;
    if (old != nullptr && TENVBackupS2SWatchedShareUpdate(old, neu) != 0) {
        TLIBC_LOG_ERR("Failed to update S2S watched share. remove share:[%s], add share:[%s]", old->szName,
                      neu->szName);
    }
    if (HasFindex(neu) && !Locked(neu)) {
        if (!HasFindex(old)) {
            TENVShareFindexSet(TENV_FINDEX_ON, neu->szName);
        } else {
            TENVIndexFindexNotify(neu->szName, TENV_FINDEX_START);
        }
    }
    const bool aclNew = (neu->flags & TENV_SHARE_FLAG_ACL) != 0;
    if (aclNew && (old == nullptr || (old->flags & TENV_SHARE_FLAG_ACL) == 0)) {
        // On the share's folder itself, held: a link put at its path (in a
        // share others write) would hand the tool another folder.
        const qvx::Fd folder = qvx::OpenFolderNoLinks(neu->szPath);
        if (!folder) {
            TLIBC_LOG_ERR("Failed to set the default permissions of %s: the folder cannot be held", neu->szPath);
        } else {
            ea::AclTool("-set-share-default-perm", folder.get());
        }
    }
    if (old != nullptr && (neu->flags & TENV_SHARE_FLAG_MEDIAINDEX) != 0 && strcmp(old->szPath, neu->szPath) != 0) {
        char oldVol[64];
        char newVol[64];
        if (TENVShareVolPathGet(old->szPath, oldVol, sizeof(oldVol)) != 0 ||
            TENVShareVolPathGet(neu->szPath, newVol, sizeof(newVol)) != 0) {
            TLIBC_LOG_ERR("Illegal path old:[%s], new:[%s]", old->szPath, neu->szPath);
        } else if (strcmp(oldVol, newVol) != 0) {
            TENVEAIndex(neu->szPath, nullptr, TENV_EA_INDEX_ADD_TREE);
        }
    }
}

// Steps 4 to 28 once the records are known.
int SetShare(ShareSetCall& call)
{
    if (PrepareFindex(call) != 0) {
        return -1;
    }
    auto* rec = static_cast<TENV_SHARE_PLUGIN*>(calloc(1, sizeof(TENV_SHARE_PLUGIN)));
    if (rec == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        UndoFindex(call);
        return -1;
    }
    rec->pOldShare = call.pOld;
    rec->pNewShare = call.pNew;
    int rc = -1;
    if (TLIBCPluginInit("share", "share_set", &rec->plugin) != 0) {
        TLIBC_LOG_ERR("Fail to do plugin init[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        free(rec);
        UndoFindex(call);
        return -1;
    }
    if (RunPlugin(rec, TLIBC_PLUGIN_PRE) != 0) {
        TLIBC_LOG_ERR("Fail to execute share plugin (PRE)");
    }
    rc = UnderLock(call);
    const int err = TLIBCErrGet();
    const char* errFile = TLIBCErrGetFile();
    const int errLine = TLIBCErrGetLine();
    if (rc == 0) {
        AfterLock(call);
    }
    if (TLIBCErrGet() != err) {
        TLIBCErrSet(err, errFile, errLine);
    }
    rec->pOldShare = call.pOld;
    rec->pNewShare = call.pNew;
    rec->result = rc == 0 ? 0 : -1;
    if (RunPlugin(rec, TLIBC_PLUGIN_POST) != 0) {
        TLIBC_LOG_ERR("Fail to execute share plugin (POST)");
    }
    if (TLIBCPluginExit(&rec->plugin) != 0) {
        TLIBC_LOG_ERR("Fail to do plugin exit[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
    }
    free(rec);
    if (rc != 0) {
        UndoFindex(call);
    }
    TLIBCErrSet(err, errFile, errLine);
    return rc;
}

int Set(const char* szOldName, TENV_SHARE* pShare, TENV_COPY_OPT* pCopyOpt,
        const std::function<void(TENV_SHARE*)>* change = nullptr,
        const std::function<int(const TENV_SHARE*)>* act = nullptr)
{
    if (pShare == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (BlTLIBIsShareName(pShare->szName) != 1) {
        TLIBC_LOG_ERR("Bad BlTLIBIsShareName with %s", pShare->szName != nullptr ? pShare->szName : "(null)");
        return TLIBC_ERR_SET(TENV_ERR_SHARE_NAME), -1;
    }
    if (CheckPath(pShare->szPath) != 0) {
        return -1;
    }
    ShareSetCall call;
    call.szOldName = szOldName;
    call.pNew = pShare;
    call.pCopyOpt = pCopyOpt;
    call.change = change;
    call.act = act;
    if (szOldName != nullptr && TENVShareGet(szOldName, &call.pOld) != 0) {
        TENVShareFree(call.pOld);
        return -1;
    }
    const int rc = CheckChange(call) == 0 ? SetShare(call) : -1;
    TENVShareFree(call.pOld);
    return rc;
}

}  // namespace

int TENVShareSet(const char* szOldName, TENV_SHARE* pShare, TENV_COPY_OPT* pCopyOpt)
{
    return Set(szOldName, pShare, pCopyOpt);
}

namespace qvx::shares {

int ShareSetChange(const char* szName, const std::function<void(TENV_SHARE*)>& change,
                   const std::function<int(const TENV_SHARE*)>& act)
{
    TENV_SHARE* share = nullptr;
    if (TENVShareGet(szName, &share) != 0) {
        TENVShareFree(share);
        return -1;
    }
    // The checks before the lock see the change on the share as read now;
    // the record stored is the one read again under the lock.
    change(share);
    const int rc = Set(szName, share, nullptr, &change, &act);
    TENVShareFree(share);
    return rc;
}

}  // namespace qvx::shares
