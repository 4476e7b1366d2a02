// Pieces the encryption actions share. Order of the files: enc_common (names,
// passwords, backups, tools) <- enc_key (wrap and check, which call each
// other) <- the other actions <- enc_plugin_frame (lock and unlock inside the
// plug-ins; a share read there is stored through the setter) <-
// share_encryption_action (the dispatcher).
#pragma once

#include <string>

#include "qvx/rewrite.h"
#include "shares/share_enc.h"

namespace qvx::shares::enc {

// A share name usable as a key-file name: one a share can have (the share
// name rule), not "." or "..".
bool NameUsable(const char* szName);
// "<key dir>/<name>" into the request's key path when it is empty; 0 or -1
// (0x0D00 for a name that cannot name a file, 0x1100 when too long).
int FillKeyPath(TENV_SHARE_ENC_REQ* pReq);
// "<key dir>/<name>" of any name.
std::string KeyPathOf(const char* szName);
// MD5-crypt of key with setting; "" when crypt refuses.
std::string Md5Crypt(const char* szKey, const char* szSetting);
// "$1$" and the salt setting (the bare salt of export copies).
std::string BareSalt();
// The wrapping password of a share's key file; "" (0x0D00) when it cannot be
// made.
std::string WrapPassword(const char* szName);

// The first backup of a share's key file in directory order.
struct Backup {
    std::string path;
    long long size = -1;
};
// 1 found, 0 none, -1 the directory cannot be read.
int FindBackup(const char* szName, Backup* pBackup);
// from (root's own regular file) copied to a new private file of mode 0600
// in the folder of to, synced; 0 or -1 (0x3B00).
int CopyKeyToTemp(const std::string& from, const std::string& to, qvx::conf::TempCopy* pTmp);
// from copied over to through such a file, renamed in; 0 or -1 (0x3B00).
int CopyKeyFile(const std::string& from, const std::string& to);
// The private file a key tool wrote by its name (made by MakeKeyTemp or
// CopyKeyToTemp) made root's alone (0600) and synced, then renamed over to
// and the folder synced: the key file at to is never rewritten in place. 0,
// or -1 with errno (the file stays for its holder to remove).
int RenameKeyTemp(qvx::conf::TempCopy* pTmp, const std::string& to);
// A new private file of mode 0600 beside to, for a key tool to write: in the
// key folder named "@key." (as no key file or backup is), the leftovers of
// killed writers going first. 0 or -1 (logged).
int MakeKeyTemp(const std::string& to, qvx::conf::TempCopy* pTmp);
// A new backup name of the share's key file for now.
std::string NewBackupPath(const char* szName);
// Runs a key tool with the key path as its argument and input on its standard
// input; with pSecondLine, the second line it prints. 1 ran and succeeded, 0
// ran and failed, -1 did not start (logged as "<what> failed."); both
// failures set 0x2A00.
int RunKeyTool(const char* szTool, const char* szKeyPath, const std::string& input, const char* szWhat,
               std::string* pSecondLine = nullptr);

// Whether a share's folder (and the store beside it, when given) stays on the
// share's volume: false with 0x0D00, logged, for one that climbs off it
// through "." or ".." or a link. Lock, unlock and delete unmount, make,
// remove and move there.
bool FolderOnVolume(const char* szPath, const char* szStore = nullptr);

// The share the request names: its target, or the share read by name into
// *ppOwned (1 read here, 0 the target, -1 failure logged).
int TakeShare(TENV_SHARE_ENC_REQ* pReq, TENV_SHARE** ppShare, TENV_SHARE** ppOwned, const char* szWhat);

// Every view mounted at a share's path taken away, one at a time, each
// reached through the path's folder held with no link on the way (*pAny:
// one was). 0 once nothing is mounted there, or -1 (0x2000) with what could
// not be unmounted still there.
int TakeViewsAway(const char* szPath, bool* pAny);

// The actions.
int InPluginFrame(int action, TENV_SHARE_ENC_REQ* pReq);
int Lock(TENV_SHARE_ENC_REQ* pReq, TENV_SHARE* pShare);
int Unlock(TENV_SHARE_ENC_REQ* pReq, TENV_SHARE* pShare);
int KeyWrap(TENV_SHARE_ENC_REQ* pReq);
int KeyVerify(TENV_SHARE_ENC_REQ* pReq);
int KeyExport(TENV_SHARE_ENC_REQ* pReq);
// With removeOld false the old key file stays beside the new one: a caller
// whose record still names the share by its old name removes it once the new
// name is stored, so that a kill in between leaves a key under either name.
int FollowRename(TENV_SHARE_ENC_REQ* pReq, bool removeOld = true);
int Delete(TENV_SHARE_ENC_REQ* pReq);

}  // namespace qvx::shares::enc
