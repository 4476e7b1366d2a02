#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "../encryption/enc_internal.h"
#include "core/err.h"
#include "qvx/copy_text.h"
#include "qvx/raii.h"
#include "share_set_internal.h"
#include "shares/ea.h"
#include "shares/share_move.h"

// The encryption changes of a rewrite: a share becoming encrypted, an
// unlocked share becoming plain, and an encrypted share's store and key file
// following its folder and name.

namespace qvx::shares {

namespace {

unsigned StateOf(const TENV_SHARE* pShare) { return pShare->flags & TENV_SHARE_ENC_MASK; }

// A request about a share under a name (the record's own when NULL).
std::unique_ptr<TENV_SHARE_ENC_REQ> Request(TENV_SHARE* pShare, const char* szName = nullptr)
{
    auto req = std::make_unique<TENV_SHARE_ENC_REQ>();
    qvx::CopyText(req->szName, szName != nullptr ? szName : pShare->szName);
    req->lenKey = static_cast<uint16_t>(pShare->lenEncKey);
    req->pTarget = pShare;
    return req;
}

// The encrypted store beside the share's folder; "" when it has none.
std::string StorePath(TENV_SHARE* pShare)
{
    auto req = Request(pShare);
    if (TENVShareEncryptionAction(TENV_SHARE_ENC_PATH, req.get()) != 0) {
        TLIBC_LOG_ERR("get encpath [%s] failed.", pShare->szName);
        return {};
    }
    return req->szStorePath;
}

// A plain share becoming encrypted, up to its data in the clear view: the
// names must fit the store, the share is closed and marked locked, its
// folder set aside, the new store mounted at the share path and the data
// copied in.
int Encrypt(ShareSetCall& call)
{
    TENV_SHARE* old = call.pOld;
    TENV_SHARE* neu = call.pNew;
    if (SHAREIWriteBioDisable(neu->szPath) != 0) {
        TLIBC_LOG_ERR("Failed to Check and Set write bio of share[%s]", neu->szName);
    }
    if (ShareSetEncryptNamesCheck(old->szPath) != 0) {
        return -1;
    }
    qvx::Malloced<TENV_SHARE> blocked(TENVShareAlloc(old));
    if (!blocked) {
        return -1;
    }
    blocked->flags |= TENV_SHARE_ENC_LOCKED;
    call.oldDisturbed = true;
    if (SHAREIBlockShare(call.pDb, blocked.get(), call.szOldName) != 0) {
        return -1;
    }
    const std::string aside = std::string(old->szPath) + "_bkp" + std::to_string(static_cast<long>(time(nullptr)));
    if (RenameHeld(old->szPath, aside.c_str()) != 0) {
        const int e = errno;
        TLIBC_LOG_ERR("Failed to rename[%s]->[%s], errno=%m", old->szPath, aside.c_str());
        return TLIBC_ERR_SET(e == EROFS ? static_cast<int>(TLIBC_ERR_ROFS) : static_cast<int>(TLIBC_ERR_RENAME)), -1;
    }
    call.backupFolder = aside;
    call.source = aside;
    TENVEARename(old->szPath, aside.c_str(), -1, nullptr);

    const std::string store = StorePath(neu);
    if (store.empty()) {
        return -1;
    }
    struct stat st {};
    call.storeMade = lstat(store.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
    // The caller's key file holds the passphrase: the unlock reads it back.
    neu->flags |= TENV_SHARE_ENC_LOCKED;
    auto req = Request(neu);
    req->keyFileMode = TENV_SHARE_KEYFILE_RECOVER;
    if (TENVShareEncryptionAction(TENV_SHARE_ENC_UNLOCK, req.get()) != 0) {
        TLIBC_LOG_ERR("decrypt share [%s] failed.", neu->szName);
        return -1;
    }
    call.viewMounted = true;
    if (TENVShareMove(aside.c_str(), neu->szPath, TENV_SHARE_MOVE_DIRECT, call.pCopyOpt) < 0) {
        TLIBC_LOG_ERR("Failed to Copy share's data: step=0x%X, oldpath=%s, newpath=%s", TENV_SHARE_MOVE_DIRECT,
                      aside.c_str(), neu->szPath);
        return -1;
    }
    // The plain folder is gone: the data now lives in the store alone.
    call.committed = true;
    return 0;
}

// An unlocked share becoming plain: its clear copy waits in "@tmp"; the
// view is unmounted and the key files go (they carry the old name), and the
// store takes the share folder's place until the copy replaces it.
int RemoveOldStore(ShareSetCall& call)
{
    qvx::Malloced<TENV_SHARE> target(TENVShareAlloc(call.pOld));
    if (!target) {
        return -1;
    }
    auto req = Request(target.get());
    const int rc = TENVShareEncryptionAction(TENV_SHARE_ENC_DELETE, req.get());
    // Once the view is unmounted the key may be gone: the clear copy is the
    // data from here on and must not be thrown away.
    if (StateOf(target.get()) == TENV_SHARE_ENC_LOCKED) {
        call.committed = true;
    }
    if (rc != 0) {
        TLIBC_LOG_ERR("Delete old data failed.");
        return -1;
    }
    return 0;
}

// A share that does not unlock by itself keeps only the passphrase's
// verifier in its key file.
int DropPassphrase(const ShareSetCall& call)
{
    if ((call.pNew->flags & TENV_SHARE_FLAG_AUTODECRYPT) != 0) {
        return 0;
    }
    auto req = Request(call.pNew);
    req->keyFileMode = TENV_SHARE_KEYFILE_RECOVER;
    req->pTarget = nullptr;
    if (TENVShareEncryptionAction(TENV_SHARE_ENC_KEY_WRAP, req.get()) != 0) {
        TLIBC_LOG_ERR("Key re-encrypt failed.");
        return -1;
    }
    return 0;
}

// A store moved by rename on its volume or through the new volume's "@tmp".
int MoveStore(const ShareSetCall& call, const std::string& from, const std::string& to)
{
    if (call.sameVolume) {
        if (RenameHeld(from.c_str(), to.c_str()) == 0) {
            return 0;
        }
        TLIBC_ERR_SET(errno == EROFS ? static_cast<int>(TLIBC_ERR_ROFS) : static_cast<int>(TLIBC_ERR_RENAME));
    } else if (TENVShareMove(from.c_str(), to.c_str(), TENV_SHARE_MOVE_ALL, call.pCopyOpt) >= 0) {
        return 0;
    }
    TLIBC_LOG_ERR("Failed to move data: old path: %s, new path: %s", from.c_str(), to.c_str());
    return -1;
}

// An encrypted share keeping its kind: its store follows a new folder, and
// its key file a new name (also one differing only in case, which changes
// the wrapping password).
int FollowShare(ShareSetCall& call)
{
    TENV_SHARE* old = call.pOld;
    TENV_SHARE* neu = call.pNew;
    if (StateOf(old) == 0) {
        return 0;
    }
    const bool moved = strcmp(old->szPath, neu->szPath) != 0;
    if (!moved && strcmp(old->szName, neu->szName) == 0) {
        return 0;
    }
    std::string oldStore;
    std::string newStore;
    if (moved) {
        newStore = StorePath(neu);
        oldStore = StorePath(old);
        if (newStore.empty() || oldStore.empty() || MoveStore(call, oldStore, newStore) != 0) {
            return -1;
        }
    }
    // Until the configuration names the share by its new name, the key file
    // of the old one stays: a kill before that leaves the share its key.
    auto req = Request(old, neu->szName);
    TLIBCErrSetCode(TLIBC_ERR_NONE);
    if (enc::FollowRename(req.get(), false) != 0) {
        TLIBC_LOG_ERR("Failed to rename encrypted key [%s] -> [%s].", old->szName, neu->szName);
        // The old record comes back: its store must lie where it says.
        if (moved) {
            const int err = TLIBCErrGet();
            const char* errFile = TLIBCErrGetFile();
            const int errLine = TLIBCErrGetLine();
            MoveStore(call, newStore, oldStore);
            TLIBCErrSet(err, errFile, errLine);
        }
        return -1;
    }
    if (strcmp(old->szName, neu->szName) != 0) {
        call.oldKeyFile = enc::KeyPathOf(old->szName);
    }
    return 0;
}

}  // namespace

Conversion ShareSetConversionOf(const TENV_SHARE* pOld, const TENV_SHARE* pNew)
{
    if (StateOf(pOld) == TENV_SHARE_ENC_UNLOCKED && (pNew->flags & 0xF) == 0) {
        return Conversion::kDecrypt;
    }
    if (StateOf(pOld) == 0 && StateOf(pNew) == TENV_SHARE_ENC_UNLOCKED) {
        return Conversion::kEncrypt;
    }
    return Conversion::kNone;
}

int ShareSetEncryptionCheck(const ShareSetCall& call)
{
    const TENV_SHARE* old = call.pOld;
    if (old == nullptr || ShareSetConversionOf(old, call.pNew) != Conversion::kNone) {
        return 0;
    }
    // A plain share marked encrypted would hide its data under an empty
    // store; an encrypted one marked plain (locked, or keeping other
    // encryption bits) would show its store's cipher text.
    if ((StateOf(old) == 0) != (StateOf(call.pNew) == 0)) {
        TLIBC_LOG_ERR("Cannot change the encryption of share %s", old->szName);
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    // The folder of an unlocked share is its mounted clear view: moving it
    // would copy the data out in clear. It moves once locked.
    if (StateOf(old) == TENV_SHARE_ENC_UNLOCKED && strcmp(old->szPath, call.pNew->szPath) != 0) {
        TLIBC_LOG_ERR("Cannot move the unlocked encrypted share %s", old->szName);
        return TLIBC_ERR_SET(TENV_ERR_SHARE_CANNOT_MOVE), -1;
    }
    return 0;
}

int ShareSetEncryptionPrepare(ShareSetCall& call)
{
    return call.conversion == Conversion::kEncrypt ? Encrypt(call) : 0;
}

int ShareSetEncryptionStores(ShareSetCall& call)
{
    switch (call.conversion) {
    case Conversion::kDecrypt:
        return RemoveOldStore(call);
    case Conversion::kEncrypt:
        return DropPassphrase(call);
    default:
        return FollowShare(call);
    }
}

void ShareSetEncryptionStored(const ShareSetCall& call)
{
    if (!call.oldKeyFile.empty() && unlink(call.oldKeyFile.c_str()) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("unlink(%s) failed. errno=%d/%m", call.oldKeyFile.c_str(), errno);
    }
}

void ShareSetEncryptionUndo(ShareSetCall& call)
{
    if (call.conversion != Conversion::kEncrypt || call.backupFolder.empty() || call.committed) {
        return;
    }
    const int err = TLIBCErrGet();
    const char* errFile = TLIBCErrGetFile();
    const int errLine = TLIBCErrGetLine();
    TENV_SHARE* neu = call.pNew;
    const char* oldPath = call.pOld->szPath;
    const char* aside = call.backupFolder.c_str();
    bool viewGone = true;
    if (call.viewMounted) {
        qvx::Malloced<TENV_SHARE> view(TENVShareAlloc(neu));
        viewGone = view && TENVShareEncryptionAction(TENV_SHARE_ENC_LOCK, Request(view.get()).get()) == 0;
    }
    if (!viewGone) {
        // The folder stays set aside rather than be renamed under a mount.
        TLIBC_LOG_ERR("Failed to put share %s back: its data stays in [%s]", call.szOldName, aside);
    } else {
        call.viewMounted = false;
        const std::string store = StorePath(neu);
        if (call.storeMade && !store.empty()) {
            SHAREIRemoveDir(store.c_str(), 0);
        }
        rmdir(neu->szPath);
        // The key file was written for this conversion; its backups go with
        // it so that no copy of the passphrase outlives the encrypted share.
        unlink(enc::KeyPathOf(neu->szName).c_str());
        enc::Backup backup;
        for (int i = 0; i < 16 && enc::FindBackup(neu->szName, &backup) == 1; ++i) {
            if (unlink(backup.path.c_str()) != 0) {
                break;
            }
        }
        if (RenameHeld(aside, oldPath) != 0) {
            TLIBC_LOG_ERR("Failed to rename[%s]->[%s], errno=%m", aside, oldPath);
        } else {
            TENVEARename(aside, oldPath, -1, nullptr);
        }
    }
    TLIBCErrSet(err, errFile, errLine);
}

}  // namespace qvx::shares
