// The steps of TENVShareSet, one file each, around one record of the call.
//
// Files: share_set.cpp (checks, plug-ins, lock, finishing, the work after
// the lock), share_set_create.cpp (a new share), share_set_rewrite.cpp (an
// existing share: folder checks, the move, the undo of a failed rewrite),
// share_set_side_effects.cpp (what names the share elsewhere),
// share_set_move.cpp (a folder moving to another volume),
// share_set_encryption.cpp (the encryption changes of a rewrite); the later
// files never call back into the earlier ones.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "../share/share_internal.h"
#include "shares/share_set.h"
#include "shares_internal.h"

namespace qvx::shares {

// How the folder of a rewritten share gets its new path.
enum class FolderMove {
    kNone,         // the folder stays where it is
    kRename,       // renamed on its volume after the configuration changed
    kOtherVolume,  // copied into the new volume's "@tmp", moved into place at the end
    kDirect,       // copied into the mounted encrypted view before the record changes
};

// A change of a rewrite's encryption.
enum class Conversion {
    kNone,     // the share keeps its kind (an encrypted one may move its store)
    kEncrypt,  // a plain share becomes encrypted and unlocked
    kDecrypt,  // an unlocked encrypted share becomes plain
};

struct ShareSetCall {
    const char* szOldName = nullptr;  // NULL: a new share
    TENV_SHARE* pNew = nullptr;
    TENV_COPY_OPT* pCopyOpt = nullptr;
    TENV_SHARE* pOld = nullptr;  // the old record, read again under the lock
    TENV_SHARE_DB* pDb = nullptr;
    // A partial setter's change: applied to the record read again under the
    // lock, which then stands for the new one (held in fresh).
    const std::function<void(TENV_SHARE*)>* change = nullptr;
    qvx::Malloced<TENV_SHARE> fresh;
    // The partial setter's work on the share, done under the lock on the
    // old record as read there, before change is applied again.
    const std::function<int(const TENV_SHARE*)>* act = nullptr;

    // The file-index change made before the lock, undone when the call fails.
    bool findexSwitchedOff = false;
    bool findexStopped = false;

    // A rewrite's folder.
    std::string source;  // where the data is now
    FolderMove move = FolderMove::kNone;
    bool sameVolume = true;  // the old and new paths lie on one volume
    Conversion conversion = Conversion::kNone;
    unsigned oldFlags = 0;     // the old record's flags as read, for putting it back
    bool copiedToTmp = false;  // the data waits in the new volume's "@tmp"
    // The old record no longer stands as it was (blocked, or replaced by the
    // new one under this key): a failure puts it back.
    bool oldDisturbed = false;
    std::string storedKey;  // the name the database holds the share under now

    // A conversion to an encrypted share, for putting the plain share back.
    std::string backupFolder;  // "<old path>_bkp<seconds>" holding the plain data
    bool storeMade = false;    // the encrypted store is this call's
    bool viewMounted = false;  // the clear view is mounted at the new path
    // The data lives only in its new form: a later failure is reported but
    // no longer undoes the change.
    bool committed = false;
    // An encrypted share's key file under its old name, kept until the
    // record under the new name is stored.
    std::string oldKeyFile;
    // A decryption's folders held from its copy to its end.
    std::shared_ptr<struct Decryption> decryption;
};

// A new share: steps under the lock up to the stored record. 0 or -1.
int ShareSetCreate(ShareSetCall& call);
// An existing share: from the old record read under the lock (and checked
// there) to its folder at the new path. 0 or -1; a failure leaves the old
// record in force.
int ShareSetRewrite(ShareSetCall& call);
// Settings and links that name the old share follow the new one. 0 or -1.
int ShareSetSideEffects(const ShareSetCall& call);

// A folder moving to another volume: the copy into "@tmp" with the old share
// blocked, and its end (moved into place, or the copy removed). 0 or -1.
int ShareSetMoveCopy(ShareSetCall& call);
int ShareSetMoveFinish(ShareSetCall& call, bool success);

// The encryption changes of a rewrite. Conversion names the change of the
// old record to the new one. Check runs before anything changes and refuses
// changes that would leave a record not matching its data (0x8000) or move
// a mounted clear view (0x9A00), or a decryption of a share whose clear view
// is not mounted at its path (0x2A00). Prepare runs before the record
// changes: a share becoming encrypted is checked, set aside, unlocked and
// copied into its clear view. Stores runs after the side effects: the key
// file loses the passphrase (encryption), or store and key file follow the
// share. Undo puts a plain share back after a failed conversion. 0 or -1.
Conversion ShareSetConversionOf(const TENV_SHARE* pOld, const TENV_SHARE* pNew);
int ShareSetEncryptionCheck(const ShareSetCall& call);
int ShareSetEncryptionPrepare(ShareSetCall& call);
int ShareSetEncryptionStores(ShareSetCall& call);
// An unlocked share becoming plain, from its copy to smb.conf naming it
// plain (then committed): the clear view is copied into a folder of the
// call's own in the new volume's "@tmp", unmounted, the copy put in place
// root's alone, the plain record stored and written. Nothing of the
// encrypted share goes before; a failure on the way leaves the old record
// (locked once its view is gone), store and key whole, and no clear copy.
// Stored then opens the copy to all and removes key files and store.
// 0 or -1.
int ShareSetDecrypt(ShareSetCall& call);
// What decryptions to the new path killed before smb.conf named their share
// plain left: their folders in "@tmp" and the clear copy each put in place
// (a spare, root's alone), so that the decryption can be run again.
void ShareSetDecryptLeftovers(const ShareSetCall& call);
void ShareSetEncryptionUndo(ShareSetCall& call);
// Once the record is stored: the key file of the share's old name goes; a
// decryption's copy is opened to all and the old key files and store go.
void ShareSetEncryptionStored(const ShareSetCall& call);

// Refuses a share folder holding a name too long for the encrypted store
// (event 0x11800D14 for a directory, 0x11800D15 for a file; 0xC300), or one
// that cannot be walked (0xBE00). 0 or -1.
int ShareSetEncryptNamesCheck(const char* szFolder);

// 1 when the path, or a folder below it, is the folder of a share other than
// szSelf (any case), 0 when not, -1.
int ShareSetPathHoldsShare(TENV_SHARE_DB* pDb, const char* szPath, const char* szSelf);

// Makes the share folder (or an encrypted store) at the path and holds it: a
// directory there is kept, anything else (a link too, even to a directory)
// refuses the call (0x0D00). 0 or -1 (0x0B00 when it cannot be made).
int ShareSetMakeFolder(const char* szPath, HeldFolder* pHeld);

}  // namespace qvx::shares
