#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/conf.h"
#include "core/err.h"
#include "core/info.h"
#include "core/lock.h"
#include "core/mresult.h"
#include "core/plugin.h"
#include "core/unicode.h"
#include "qvx/copy_text.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
#include "services/afp.h"
#include "services/service.h"
#include "services/usbcopy.h"
#include "share_internal.h"
#include "shares/index.h"
#include "shares/nfs.h"
#include "shares/s2s.h"
#include "shares/share_encryption.h"
#include "shares/share_move.h"
#include "storage/fs.h"

namespace {

// Every item starts as not processed; only the deletion loop changes that.
constexpr int kNotProcessed = TLIBC_ERR_CHILD;
constexpr int kLockTimeoutSec = 5;
constexpr int kDestSize = 492;
constexpr int kPathSize = 4096;
// The mounts of images and remote folders: cifs, iso9660 and udf.
constexpr int kRemoteMounts = (1 << FS_TYPE_CIFS) | (1 << FS_TYPE_ISO9660) | (1 << FS_TYPE_UDF);
constexpr int kSurveillanceId = 9;

// One requested name: listed unless the name was empty; share is the record
// the look-up found (NULL for a name it did not), which the plug-ins are
// told of; the deletion itself reads the share again under its lock.
struct DelItem {
    bool listed = false;
    const char* name = "";
    TENV_SHARE* share = nullptr;
};

// The records of one call, freed with it.
class DelItems {
public:
    explicit DelItems(int n) : items_(static_cast<size_t>(n)) {}
    DelItems(const DelItems&) = delete;
    DelItems& operator=(const DelItems&) = delete;
    ~DelItems()
    {
        for (DelItem& it : items_) {
            TENVShareFree(it.share);
        }
    }
    DelItem& operator[](int i) { return items_[static_cast<size_t>(i)]; }
    DelItem* data() { return items_.data(); }

private:
    std::vector<DelItem> items_;
};

// The "share_delete" plug-in frame of one call (zero-filled on the heap).
struct TENV_SHARE_DEL_PLUGIN {
    TLIBPLUGIN plugin;
    int* pResults;  // the multi-result record's codes
    int result;     // 0 or -1
    int nShares;
    DelItem* pShares;
    int bCleanData;
};

bool Begins(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

bool SameShare(const std::string& a, const char* b)
{
    return !a.empty() && TLIBCUnicodeUTF8StrCaseCmp(a.c_str(), b) == 0;
}

int PluginRun(TENV_SHARE_DEL_PLUGIN* p, int phase)
{
    if (p->pResults == nullptr || p->pShares == nullptr || p->nShares <= 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    TLIBPLUGIN* h = &p->plugin;
    bool ok =
        TLIBCPluginSetIntArg(h, "NITEMS", p->nShares) == 0 && TLIBCPluginSetIntArg(h, "CLEAN_DATA", p->bCleanData) == 0;
    for (int i = 0; ok && i < p->nShares; ++i) {
        const DelItem& it = p->pShares[i];
        if (!it.listed) {
            continue;
        }
        const int n = i + 1;
        char key[32];
        char status[32] = "";
        TENVShareStatusTextGet(it.share != nullptr ? it.share->flags : 0, status, sizeof(status));
        char code[16];
        snprintf(code, sizeof(code), "0x%04X", static_cast<unsigned>(p->pResults[i]));
        const struct {
            const char* prefix;
            const char* value;
        } args[] = {
            {"SHARE_NAME_", it.share != nullptr ? it.share->szName : it.name},
            {"SHARE_PATH_", it.share != nullptr ? it.share->szPath : ""},
            {"SHARE_STATUS_", status},
            {"SHARE_OP_RESULT_", code},
        };
        for (const auto& a : args) {
            snprintf(key, sizeof(key), "%s%d", a.prefix, n);
            ok = ok && TLIBCPluginSetArg(h, key, a.value) == 0;
        }
    }
    if (!ok || TLIBCPluginSetIntArg(h, "RESULT", p->result) != 0) {
        return -1;
    }
    return TLIBCPluginAction(phase, h);
}

// A share whose key the deletion took out, as read under the lock, and the
// item of the call it answers.
struct Deleted {
    int item;
    qvx::Malloced<TENV_SHARE> share;
};

// What the deletion loop shares between the shares of one call.
struct DelRun {
    TENV_SHARE_DB* db = nullptr;
    int bCleanData = 0;
    bool nfs = false;
    bool mapExists = false;
    std::string sdDest;
    std::string usbDest;
    // Nothing of a share but its key goes before smb.conf no longer holds
    // it: a kill or a failed write before then leaves every share whole.
    std::vector<Deleted> deleted;
    // Folders moved into "@tmp" once their share was gone, to be removed:
    // each as recorded when it got there, never whatever has its name later.
    std::vector<qvx::shares::SetAside> moved;
};

void ClearFtpAnonymousRoot(const char* name)
{
    if (TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "ftpanonymousroot", name, 0) != 1) {
        return;
    }
    if (TLIBCINFOSetKeyValue("ftpanonymousroot", "") != 0) {
        TLIBC_LOG_ERR("Failed to clean ftpanonymousroot of /etc/tenvinfo.conf");
    }
    if (TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "ftpanonymouschroot", "yes", 0) == 1 &&
        TLIBCINFOSetKeyValue("ftpanonymouschroot", "no") != 0) {
        TLIBC_LOG_ERR("Failed to set ftpanonymouschroot of /etc/tenvinfo.conf");
    }
}

void RemoveServiceLink(const char* name)
{
    const int id = TENVServiceIdGet(name);
    if (id <= 0) {
        return;
    }
    syslog(LOG_INFO, "%s:%d Start to del %s with id %d", __FILE_NAME__, __LINE__, name, id);
    if (TENVServiceLinkRemove(id) != 0) {
        TLIBC_LOG_ERR("Failed to delete %s with service id: %d", name, id);
    }
    if (id == kSurveillanceId && qvx::ShellStatus("/usr/tenv/bin/chevent -b &") != 0) {
        TLIBC_LOG_ERR("Failed to delete Surveillance DB entries of event");
    }
}

// Whether a file system other than the folder's own is mounted strictly
// below it (the folder's own mount, an unlocked store or a USB volume, does
// not count); true too when that cannot be told.
bool MountBelow(const char* path)
{
    std::string mount;
    const int below = qvx::MountBelow(path, &mount);
    if (below == 1) {
        TLIBC_LOG_ERR("%s is mounted below %s", mount.c_str(), path);
    }
    return below != 0;
}

// Takes the key of one share that was found out of the cache, once nothing
// below its folder stands in the way; its code (0 taken out).
int DeleteOne(DelRun& run, const TENV_SHARE* share)
{
    const char* name = share->szName;
    const char* path = share->szPath;
    // An encrypted share's folder is its own mount: what lies below is the
    // store's, and goes with it.
    if ((share->flags & TENV_SHARE_ENC_UNLOCKED) == 0) {
        const int has = TENVFSHasMountPoint(path);
        if (has < 0) {
            TLIBC_LOG_ERR("Fail to check TENVFSHasMountPoint(%s)[0x%04X %s:%d]", path, TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
        } else if (has == 1 && TENVFSIsoRemoteUnmount(path, kRemoteMounts, 1) != 0) {
            TLIBC_LOG_ERR("Fail to delete share (%s, %s), because fail to unmount iso/remote mount points", name, path);
            return TENV_ERR_SHARE_UNMOUNT;
        }
    }
    // The data goes with its folder, and only the data of the share's own
    // file system: one mounted below that is still there is refused as a
    // mount that could not be taken away, before anything is changed.
    if (run.bCleanData == 1 && MountBelow(path)) {
        TLIBC_LOG_ERR("Fail to delete share (%s, %s), because a file system is still mounted below it", name, path);
        return TENV_ERR_SHARE_UNMOUNT;
    }
    // The record was read under this lock: a key that cannot be deleted now,
    // whatever the reason, leaves the share as it is.
    if (TENVShareDBDelete(run.db, name) != 0) {
        const int code = TLIBCErrGet();
        syslog(LOG_WARNING, "%s:%d Failed to delete the share: %s", __FILE_NAME__, __LINE__, name);
        return code;
    }
    return 0;
}

// The folder of a share smb.conf no longer holds, and its indexes: with the
// data, the folder goes into "@tmp" for the removal. 0, or the code of a
// folder that could not go aside (it stays where it is).
int TakeFolder(DelRun& run, const TENV_SHARE* share)
{
    const char* name = share->szName;
    const char* path = share->szPath;
    if ((share->flags & TENV_SHARE_FLAG_FILEINDEX) != 0) {
        TENVIndexFindexNotify(name, TENV_FINDEX_STOP);
    }
    TENVIndexIndexAdd(path, TENV_INDEX_DELETE);
    if ((share->flags & TENV_SHARE_ENC_UNLOCKED) != 0) {
        // Puts the store where the folder was; nothing to undo when it fails.
        TENV_SHARE_ENC_REQ req{};
        qvx::CopyText(req.szName, name);
        req.pTarget = const_cast<TENV_SHARE*>(share);
        TENVShareEncryptionAction(TENV_SHARE_ENC_DELETE, &req);
    }
    if (run.bCleanData != 1) {
        return 0;
    }
    qvx::shares::SetAside aside;
    if (qvx::shares::MoveToTmp(path, &aside, kPathSize) != 0) {
        syslog(LOG_WARNING, "%s:%d TENVShareMove2Tmp() failed; szPath == [%s]", __FILE_NAME__, __LINE__, path);
        return TLIBCErrGet();
    }
    run.moved.push_back(std::move(aside));
    return 0;
}

// What names a share that smb.conf no longer holds.
void CleanReferences(const DelRun& run, const TENV_SHARE* share)
{
    const char* name = share->szName;
    const char* path = share->szPath;
    if (run.mapExists && (Begins(path, "/volumeUSB") || Begins(path, "/volumeSATA")) &&
        TLIBCFileRemoveSection(TENV_SHARE_MAP, name) < 0) {
        TLIBC_LOG_ERR("Failed to remove [%s] from %s, tenverr=0x%04X", name, TENV_SHARE_MAP, TLIBCErrGet());
    }
    if (TENVAfpTimeMachineDel(name) != 0) {
        TLIBC_LOG_ERR("Failed to remove time machine share: %s", name);
    }
    if (run.nfs && TENVNfsRuleDelete("/etc/exports", path) != 0) {
        TLIBC_LOG_ERR("Failed to remove the rule of path: %s", path);
    }
    if (TENVBackupS2SWatchedShareDelete(share) != 0) {
        TLIBC_LOG_ERR("Failed to delete S2S watched-share. shareName:[%s]", name);
    }
    ClearFtpAnonymousRoot(name);
    RemoveServiceLink(name);
}

// Deletes the share of that name as it stands under the exclusive lock: a
// second caller may have renamed it, moved its folder or given the name to
// another share since the look-up, so the record read then names nothing the
// deletion may act on. Its code (0 deleted; 0x1400 when the name is gone).
int DeleteByName(DelRun& run, int item, const char* name)
{
    TENV_SHARE* fresh = nullptr;
    const int rc = TENVShareDBGet(run.db, name, &fresh);
    qvx::Malloced<TENV_SHARE> hold(fresh);
    if (rc != 0) {
        TLIBC_LOG_ERR("Fail to get share info");
        return TLIBCErrGet();
    }
    const int code = DeleteOne(run, fresh);
    if (code == 0) {
        run.deleted.push_back({item, std::move(hold)});
    }
    return code;
}

// 0 is done too: a destination saved since it was read names another share.
void ResetCopyDest(TLIBMRESULT* r, int type, const std::string& dest)
{
    if (USBCopyResetShareFolder(type, dest.c_str(), dest.c_str()) < 0) {
        TLIBC_LOG_ERR("Failed to reset share folder: %s", dest.c_str());
        TLIBCMResultSetPluginError(r);
    }
}

// smb.conf could not be written: the database is built again from the
// unchanged file, so every share stays as it was.
void UndoDeletion(DelRun& run)
{
    const int code = TLIBCErrGet();
    const char* file = TLIBCErrGetFile();
    const int line = TLIBCErrGetLine();
    run.deleted.clear();
    // Closing writes the deleted keys out: the cache must not stand as
    // current for the smb.conf that still holds them.
    qvx::shares::ShareDbMarkStale(run.db);
    TENVShareDBClose(run.db);
    run.db = nullptr;
    if (TENVShareDBRebuild() != 0) {
        TLIBC_LOG_ERR("TENVShareDBRebuild() failed, tenverr=0x%04X", TLIBCErrGet());
    }
    TLIBCErrSet(code, file, line);
}

// Shares whose folders could not go aside are configured again, as they
// were. False when smb.conf could not take them back: they stay deleted, with
// their folders in place.
bool PutBack(DelRun& run, const std::vector<const TENV_SHARE*>& shares)
{
    bool stored = true;
    for (const TENV_SHARE* share : shares) {
        stored = TENVShareDBSet(run.db, nullptr, share) == 0 && stored;
    }
    if (stored && TENVShareDBDump(run.db) == 0) {
        return true;
    }
    for (const TENV_SHARE* share : shares) {
        TLIBC_LOG_ERR("Failed to restore share %s, tenverr=0x%04X", share->szName, TLIBCErrGet());
    }
    qvx::shares::ShareDbMarkStale(run.db);
    return false;
}

// Once smb.conf no longer holds the shares: their folders, then what names
// them. A share whose folder could not go aside is put back and its item
// keeps the failure.
void FinishDeletion(DelRun& run, int* codes, TLIBMRESULT* r)
{
    std::vector<const TENV_SHARE*> back;
    std::vector<int> backItems;
    for (const Deleted& d : run.deleted) {
        const int code = TakeFolder(run, d.share.get());
        if (code != 0) {
            codes[d.item] = code;
            back.push_back(d.share.get());
            backItems.push_back(d.item);
        }
    }
    if (!back.empty() && !PutBack(run, back)) {
        for (int item : backItems) {
            codes[item] = 0;
        }
    }
    bool sdDeleted = false;
    bool usbDeleted = false;
    for (const Deleted& d : run.deleted) {
        if (codes[d.item] != 0) {
            if ((d.share->flags & TENV_SHARE_FLAG_FILEINDEX) != 0) {
                TENVIndexFindexNotify(d.share->szName, TENV_FINDEX_START);
            }
            continue;
        }
        CleanReferences(run, d.share.get());
        sdDeleted = sdDeleted || SameShare(run.sdDest, d.share->szName);
        usbDeleted = usbDeleted || SameShare(run.usbDest, d.share->szName);
    }
    if (sdDeleted) {
        ResetCopyDest(r, USBCOPY_TYPE_SD, run.sdDest);
    }
    if (usbDeleted) {
        ResetCopyDest(r, USBCOPY_TYPE_USB, run.usbDest);
    }
}

// The removal child keeps none of the caller's descriptors but those of the
// folders set aside and their "@tmp": a lock file the caller lets go by closing it stays
// locked while a copy of it is open.
void CloseInherited(const std::vector<qvx::shares::SetAside>& keep)
{
    std::vector<int> fds;
    if (qvx::Dir dir{opendir("/proc/self/fd")}) {
        while (const struct dirent* ent = readdir(dir.get())) {
            const int fd = atoi(ent->d_name);
            const bool kept = std::any_of(keep.begin(), keep.end(), [fd](const qvx::shares::SetAside& a) {
                return a.tmp.get() == fd || a.moved.get() == fd;
            });
            if (fd > STDERR_FILENO && fd != dirfd(dir.get()) && !kept) {
                fds.push_back(fd);
            }
        }
    }
    for (int fd : fds) {
        close(fd);
    }
}

// Steps under the exclusive lock, then the removal of the moved folders.
void DeleteAll(DelRun& run, DelItems& items, int n, int* codes, TLIBMRESULT* r)
{
    if (TLIBCFileLock(TLIBC_LOCK_SMB | LOCK_EX | LOCK_NB, kLockTimeoutSec) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_LOCK);
        TLIBC_LOG_ERR("Cannot lock smb.conf.");
        return;
    }
    run.db = qvx::shares::ShareDbOpen(true);
    if (run.db == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        TLIBC_LOG_ERR("Connot open the database.");
    } else {
        run.mapExists = access(TENV_SHARE_MAP, F_OK) == 0;
        TLIBCErrSetCode(TLIBC_ERR_NONE);
        for (int i = 0; i < n; ++i) {
            if (codes[i] == kNotProcessed) {
                codes[i] = DeleteByName(run, i, items[i].name);
            }
        }
        if (run.deleted.empty()) {
            if (TLIBCErrGet() == TLIBC_ERR_NONE) {
                TLIBC_ERR_SET(TENV_ERR_NO_SHARE);
            }
        } else if (TENVShareDBDump(run.db) != 0) {
            for (int i = 0; i < n; ++i) {
                codes[i] = kNotProcessed;
            }
            UndoDeletion(run);
        } else {
            FinishDeletion(run, codes, r);
        }
        if (run.db != nullptr) {
            TENVShareDBClose(run.db);
        }
    }
    if (TLIBCFileUnlock(TLIBC_LOCK_SMB) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_UNLOCK);
    }
    if (run.moved.empty()) {
        return;
    }
    // One child removes every folder while the caller goes on, each only as
    // far as its own file system reaches (a mount may appear meanwhile), and
    // only while it is the folder this call put there: another writer may
    // have put one of its own at that name in "@tmp" since.
    const pid_t pid = qvx::Fork(qvx::Stream::kNull);
    if (pid == 0) {
        CloseInherited(run.moved);
        for (const qvx::shares::SetAside& aside : run.moved) {
            qvx::RemoveRecordedTree(aside.tmp.get(), aside.name, aside.moved.get());
        }
        _exit(0);
    }
    if (pid < 0) {
        TLIBC_LOG_ERR("Remove shares failed. errno=%d/%m", errno);
        TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE);
        TLIBCMResultSetPluginError(r);
    }
}

// Looks every name up under the shared lock; the number found, or -1.
int LookUp(const char* const* pszNames, int n, DelItems& items, int* codes)
{
    int found = 0;
    const int rc = qvx::shares::WithShareDb([&](TENV_SHARE_DB* db) {
        for (int i = 0; i < n; ++i) {
            const char* name = pszNames[i];
            if (name == nullptr || name[0] == '\0') {
                codes[i] = TLIBC_ERR_BAD_PARAM;
                continue;
            }
            DelItem& it = items[i];
            it.listed = true;
            it.name = name;
            if (TENVShareDBGet(db, name, &it.share) != 0) {
                TLIBC_LOG_ERR("Fail to get share info");
                codes[i] = TLIBCErrGet();
                TENVShareFree(it.share);
                it.share = nullptr;
                continue;
            }
            ++found;
        }
        return 0;
    });
    return rc == 0 ? found : -1;
}

}  // namespace

int TENVShareDelete(const char* const* pszNames, int nNames, int bCleanData, TLIBMRESULT** ppMResult)
{
    TLIBC_CHECK_ARG(nullptr != pszNames && nNames >= 0 && nullptr != ppMResult && nullptr != *ppMResult, -1);
    if (nNames == 0) {
        return 0;
    }
    TLIBMRESULT* r = TLIBCMResultInit(*ppMResult, nNames, kNotProcessed);
    if (r == nullptr) {
        *ppMResult = nullptr;  // freed when it could not grow
        return -1;
    }
    *ppMResult = r;
    int* codes = TLIBCMResultCoreErrorsGet(r);
    if (codes == nullptr) {
        syslog(LOG_DEBUG, "%s:%d TLIBCMResultCoreErrorsGet fail", __FILE_NAME__, __LINE__);
        return -1;
    }
    DelItems items(nNames);
    const int found = LookUp(pszNames, nNames, items, codes);
    if (found <= 0) {
        return -1;
    }
    qvx::Malloced<TENV_SHARE_DEL_PLUGIN> p(
        static_cast<TENV_SHARE_DEL_PLUGIN*>(calloc(1, sizeof(TENV_SHARE_DEL_PLUGIN))));
    if (!p) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    p->pResults = codes;
    p->nShares = nNames;
    p->pShares = items.data();
    p->bCleanData = bCleanData;
    if (TLIBCPluginInit("share", "share_delete", &p->plugin) != 0) {
        TLIBC_LOG_ERR("Fail to do plugin init[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (PluginRun(p.get(), TLIBC_PLUGIN_PRE) != 0) {
        TLIBC_LOG_ERR("Fail to execute share plugin (PRE)");
    }

    DelRun run;
    run.bCleanData = bCleanData;
    run.nfs = TLIBCConfKeyIsYes("supportNFS") == 1;
    char dest[kDestSize];
    if (TLIBCConfKeyIsYes("sdcopy") == 1) {
        if (USBCopyGetDestFolder(USBCOPY_TYPE_SD, dest, sizeof(dest)) == 0) {
            run.sdDest = dest;
        } else {
            TLIBC_LOG_ERR("Failed to get SDCopy destination folder");
        }
    }
    if (TLIBCConfKeyIsYes("usbcopy") == 1) {
        if (USBCopyGetDestFolder(USBCOPY_TYPE_USB, dest, sizeof(dest)) == 0) {
            run.usbDest = dest;
        } else {
            TLIBC_LOG_ERR("Failed to get USBCopy destination folder");
        }
    }
    DeleteAll(run, items, nNames, codes, r);

    bool deleted = false;
    for (int i = 0; i < nNames && !deleted; ++i) {
        deleted = codes[i] == 0;
    }
    const int result = deleted && TLIBCMResultPluginSuccess(r) == 1 ? 0 : -1;

    // The scripts run after the change; the caller gets the deletion's code.
    const int code = TLIBCErrGet();
    const char* file = TLIBCErrGetFile();
    const int line = TLIBCErrGetLine();
    p->result = result;
    if (PluginRun(p.get(), TLIBC_PLUGIN_POST) != 0) {
        TLIBC_LOG_ERR("Fail to execute share plugin (POST)");
    }
    if (TLIBCPluginExit(&p->plugin) != 0) {
        TLIBC_LOG_ERR("Fail to do plugin exit[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
    }
    TLIBCErrSet(code, file, line);
    return result;
}
