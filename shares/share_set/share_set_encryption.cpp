#include <fcntl.h>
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
#include "../share/move_internal.h"
#include "core/err.h"
#include "qvx/copy_text.h"
#include "qvx/held_file.h"
#include "qvx/io.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "qvx/rename_onto_nothing.h"
#include "share_set_internal.h"
#include "shares/ea.h"
#include "shares/share_move.h"
#include "storage/err.h"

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

// A decryption's folders: where its copy is staged, the store held from
// before its view goes, and the copy put in place, held.
struct Decryption {
    qvx::Fd tmp;  // the new path's volume's "@tmp"
    move::WorkFolder work;
    std::string storeRoot;  // the store's volume
    qvx::Fd storeParent;
    std::string storeName;
    qvx::Fd store;  // O_PATH
    qvx::Fd parent;
    std::string name;
    qvx::Fd placed;
    uid_t uid = 0;  // the owner the copy was made with
    gid_t gid = 0;

    // The copy put in place goes again, through its hold.
    void Unplace()
    {
        if (placed && !qvx::RemoveRecordedTree(parent.get(), name, placed.get())) {
            TLIBC_LOG_ERR("Failed to remove the clear copy at %s", name.c_str());
        }
        placed.reset();
    }

    // Once smb.conf names the share plain: its copy open to all, and the
    // key files and the store of its encrypted form gone (the store moved
    // into its volume's "@tmp" and removed there, while it is the one held).
    void End(const char* szName)
    {
        if (fchown(placed.get(), uid, gid) != 0 || fchmod(placed.get(), 0777) != 0) {
            TLIBC_LOG_ERR("Failed to chmod %s, errno=%d/%m", name.c_str(), errno);
        }
        const std::string key = enc::KeyPathOf(szName);
        if (unlink(key.c_str()) != 0 && errno != ENOENT) {
            TLIBC_LOG_ERR("unlink(%s) failed. errno=%d/%m", key.c_str(), errno);
        }
        enc::Backup backup;
        for (int i = 0; i < 16 && enc::FindBackup(szName, &backup) == 1; ++i) {
            if (unlink(backup.path.c_str()) != 0) {
                TLIBC_LOG_ERR("unlink(%s) failed. errno=%d/%m", backup.path.c_str(), errno);
                break;
            }
        }
        struct stat held, at;
        const std::string aside = storeName + "." + std::to_string(static_cast<long>(time(nullptr)));
        const qvx::Fd vol = qvx::OpenFolderNoLinks(storeRoot.c_str());
        const qvx::Fd storeTmp = vol ? MoveTmpOpen(vol.get(), storeRoot.c_str(), MoveTmp::kKeep) : qvx::Fd();
        if (!storeTmp || fstat(store.get(), &held) != 0 ||
            fstatat(storeParent.get(), storeName.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0 || at.st_dev != held.st_dev ||
            at.st_ino != held.st_ino ||
            qvx::RenameOntoNothing(storeParent.get(), storeName.c_str(), storeTmp.get(), aside.c_str()) != 0 ||
            !qvx::RemoveRecordedTree(storeTmp.get(), aside, store.get())) {
            TLIBC_LOG_ERR("Failed to remove the store %s of share %s", storeName.c_str(), szName);
        }
    }
};

namespace {

// The record a decryption keeps in its own folder before its copy goes into
// place: the copy's device, inode and path.
constexpr const char* kPlaced = "placed";

std::string HeldPath(int fd, const std::string& name) { return "/proc/self/fd/" + std::to_string(fd) + "/" + name; }

// A killed decryption's folder in the "@tmp" open at tmpFd: the copy it put
// in place goes too while it still stands there as it left it (root's
// alone, never opened to others: smb.conf did not name it plain), then the
// folder.
void RemoveKilledDecryption(int tmpFd, const std::string& left)
{
    char text[4200] = "";
    unsigned long long dev = 0, ino = 0;
    char path[4097] = "";
    const qvx::Fd rec(openat(tmpFd, (left + "/" + kPlaced).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const ssize_t n = rec ? read(rec.get(), text, sizeof text - 1) : -1;
    if (n > 0 && sscanf(text, "%llu %llu %4096[^\n]", &dev, &ino, path) == 3 && path[0] == '/') {
        const std::string p = path;
        const size_t slash = p.rfind('/');
        const qvx::Fd parent = qvx::OpenFolderNoLinks(p.substr(0, slash).c_str());
        const std::string name = p.substr(slash + 1);
        const qvx::Fd held(parent ? openat(parent.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                  : -1);
        struct stat st;
        if (held && fstat(held.get(), &st) == 0 && st.st_dev == dev && st.st_ino == ino && st.st_uid == 0 &&
            (st.st_mode & 07777) == 0700) {
            syslog(LOG_ERR, "%s:%d removing %s, the clear copy of a decryption that did not finish", __FILE_NAME__,
                   __LINE__, path);
            qvx::RemoveRecordedTree(parent.get(), name, held.get());
        }
    }
    qvx::RemoveTree(HeldPath(tmpFd, left).c_str());
}

// The folders that killed decryptions of the share name left in the "@tmp"
// of the volume of path.
void RemoveKilledDecryptions(const char* szPath, const std::string& name)
{
    char root[4096];
    if (SHAREIMoveVolRootGet(szPath, root, sizeof root) != 0) {
        return;
    }
    const qvx::Fd vol = qvx::OpenFolderNoLinks(root);
    const qvx::Fd tmp = vol ? MoveTmpOpen(vol.get(), root, MoveTmp::kOpen) : qvx::Fd();
    if (tmp) {
        const int fd = tmp.get();
        qvx::RemoveUnheldWork(
            fd, ".decrypt-" + name, {}, [fd](const std::string& left) { RemoveKilledDecryption(fd, left); },
            "the clear copy of a decryption that did not finish");
    }
}

// The record of the staged copy kept in the work folder, synced, before the
// copy shows at path.
bool KeepPlaced(const move::WorkFolder& work, const std::string& name, const std::string& path)
{
    struct stat st;
    if (fstatat(work.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    const std::string text = std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
                             std::to_string(static_cast<unsigned long long>(st.st_ino)) + " " + path + "\n";
    const qvx::Fd rec(openat(work.fd(), kPlaced, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return rec && qvx::WriteAll(rec.get(), text.data(), text.size()) && fsync(rec.get()) == 0;
}

}  // namespace

void ShareSetDecryptLeftovers(const ShareSetCall& call)
{
    RemoveKilledDecryptions(call.pNew->szPath, copy::BaseName(call.pNew->szPath));
}

int ShareSetDecrypt(ShareSetCall& call)
{
    TENV_SHARE* old = call.pOld;
    TENV_SHARE* neu = call.pNew;
    call.decryption = std::make_shared<Decryption>();
    Decryption& d = *call.decryption;
    if (SHAREIWriteBioDisable(neu->szPath) != 0) {
        TLIBC_LOG_ERR("Failed to Check and Set write bio of share[%s]", neu->szName);
    }
    // Clients lose the share while its data is copied.
    qvx::Malloced<TENV_SHARE> blocked(TENVShareAlloc(old));
    if (!blocked) {
        return -1;
    }
    call.oldDisturbed = true;
    if (SHAREIBlockShare(call.pDb, blocked.get(), call.szOldName) != 0) {
        return -1;
    }
    // The clear copy is staged in a folder of this call's own in the held
    // "@tmp" of the new path's volume: what stands at "@tmp/<name>" (another
    // move's copy, an older decryption's only clear copy) stays.
    const std::string path = neu->szPath;
    d.name = copy::BaseName(path);
    char root[4096];
    if (SHAREIMoveVolRootGet(neu->szPath, root, sizeof root) != 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    const qvx::Fd vol = qvx::OpenFolderNoLinks(root);
    d.tmp = vol ? MoveTmpOpen(vol.get(), root, MoveTmp::kKeep) : qvx::Fd();
    RemoveKilledDecryptions(neu->szPath, d.name);
    if (!d.tmp ||
        !d.work.Make(d.tmp.get(), ".decrypt-" + d.name, "the clear copy of a decryption that did not finish")) {
        return TLIBC_ERR_SET(TENV_ERR_MKDIR), -1;
    }
    // The view held: the copy reads the very mount checked.
    TENV_COPY_OPT opt = call.pCopyOpt != nullptr ? *call.pCopyOpt : TENV_COPY_OPT{};
    opt.bMove = 0;
    opt.bCopyACL = 1;
    const std::string staging = std::string(root) + "/" TENV_SHARE_TMP_DIR "/" + d.work.name() + "/" + d.name;
    CopyCarried carried;
    {
        const qvx::Fd view = qvx::OpenFolderNoLinks(old->szPath);
        if (!view || move::CopyWhole(old->szPath, staging.c_str(), opt, &carried, d.work.fd(), view.get()) != 0) {
            const int err = TLIBCErrGet();
            TLIBC_LOG_ERR("Failed to Copy share's data: oldpath=%s, newpath=%s", old->szPath, staging.c_str());
            return TLIBC_ERR_SET(err == TENV_ERR_COPY_CANCELLED ? err : static_cast<int>(TENV_ERR_COPY_FAILED)), -1;
        }
    }
    // The store, held from before its view goes: only it is removed at the
    // end.
    const std::string store = StorePath(old);
    const size_t slash = store.rfind('/');
    if (store.empty() || SHAREIMoveVolRootGet(store.c_str(), root, sizeof root) != 0 ||
        !(d.storeParent = qvx::OpenFolderNoLinks(store.substr(0, slash).c_str()))) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    d.storeRoot = root;
    d.storeName = store.substr(slash + 1);
    d.store.reset(openat(d.storeParent.get(), d.storeName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!d.store) {
        TLIBC_LOG_ERR("open [%s] failed, errno=%d/%m", store.c_str(), errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    // The view goes as a lock takes it (not stored): from here on a failure
    // leaves the share locked.
    qvx::Malloced<TENV_SHARE> target(TENVShareAlloc(old));
    if (!target || TENVShareEncryptionAction(TENV_SHARE_ENC_LOCK, Request(target.get()).get()) != 0) {
        TLIBC_LOG_ERR("Failed to lock share %s", old->szName);
        return -1;
    }
    call.oldFlags = (call.oldFlags & ~static_cast<unsigned>(TENV_SHARE_ENC_MASK)) | TENV_SHARE_ENC_LOCKED;
    // The copy in place, root's alone until smb.conf names the share plain.
    // Only nothing or an empty folder (the view's) gives way; a folder that
    // lay under the view is never removed: set aside where only root writes,
    // else it stays and the decryption fails.
    d.parent = qvx::OpenFolderNoLinks(path.substr(0, path.rfind('/')).c_str());
    if (!d.parent) {
        return TLIBC_ERR_SET(TENV_ERR_FOLDER_RENAME), -1;
    }
    // Root's alone until then: a cut leaves it to no user.
    struct stat st;
    const qvx::Fd staged(openat(d.work.fd(), d.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!staged || fstat(staged.get(), &st) != 0 || fchown(staged.get(), 0, 0) != 0 ||
        fchmod(staged.get(), 0700) != 0) {
        TLIBC_LOG_ERR("Failed to chmod %s, errno=%d/%m", staging.c_str(), errno);
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    d.uid = st.st_uid;
    d.gid = st.st_gid;
    if (!KeepPlaced(d.work, d.name, path)) {
        TLIBC_LOG_ERR("Failed to record the clear copy of %s", neu->szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    if (move::PlaceStaged({d.work.fd(), d.name}, d.parent.get(), d.name, neu->szPath, 0700, &d.placed, d.tmp.get()) !=
        0) {
        return -1;
    }
    neu->flags &= ~TENV_SHARE_FLAG_BLOCKED;
    if (TENVShareDBSet(call.pDb, call.szOldName, neu) != 0) {
        d.Unplace();
        return -1;
    }
    call.storedKey = neu->szName;
    if (ShareSetSideEffects(call) != 0 || TENVShareDBDump(call.pDb) != 0) {
        d.Unplace();
        return -1;
    }
    call.committed = true;
    return 0;
}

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
    if (old == nullptr) {
        return 0;
    }
    const Conversion conversion = ShareSetConversionOf(old, call.pNew);
    // A decryption copies the clear view: without one mounted at the path
    // (a share recorded unlocked that a cut or a restart left locked), it
    // would copy an empty folder and give up the store.
    HeldFolder view;
    if (conversion == Conversion::kDecrypt && MountHold(old->szPath, &view) != Hold::kHeld) {
        TLIBC_LOG_ERR("Cannot decrypt share %s: its clear view is not mounted at %s", old->szName, old->szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), -1;
    }
    if (conversion != Conversion::kNone) {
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
        return 0;  // the decryption's own steps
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
    if (call.decryption != nullptr && call.committed) {
        call.decryption->End(call.pOld->szName);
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
