// Share encryption: the request record of the encryption actions and the
// path of an encrypted share's store ("@name@" beside its folder).
#pragma once

#include <cstdint>

#include "shares/share.h"

// A request to TENVShareEncryptionAction (zero-filled by the caller).
struct TENV_SHARE_ENC_REQ {
    char szName[492];
    char szKeyPath[4095];    // the key file; "/usr/tenv/etc/.encrypt/<name>" when empty
    char szStorePath[4095];  // the encrypted store; filled by the store-path action when empty
    char szPassphrase[64];
    uint16_t lenKey;      // 16 or 32 bytes of cipher key
    int32_t keyFileMode;  // TENV_SHARE_KEYFILE_*
    TENV_SHARE* pTarget;  // the share to act on; NULL: read by name
};

// Actions of TENVShareEncryptionAction.
enum : int {
    TENV_SHARE_ENC_LOCK = 1,
    TENV_SHARE_ENC_UNLOCK = 2,
    TENV_SHARE_ENC_KEY_WRAP = 3,
    TENV_SHARE_ENC_KEY_VERIFY = 4,
    TENV_SHARE_ENC_KEY_EXPORT = 5,
    TENV_SHARE_ENC_PATH = 6,
    TENV_SHARE_ENC_RENAME = 7,
    TENV_SHARE_ENC_DELETE = 8,
};

// Key-file modes of a request.
enum : int32_t {
    TENV_SHARE_KEYFILE_AUTO = 1,
    TENV_SHARE_KEYFILE_PASSPHRASE = 2,
    TENV_SHARE_KEYFILE_VERIFIER = 3,
    TENV_SHARE_KEYFILE_RECOVER = 4,
    TENV_SHARE_KEYFILE_EXPORT = 5,
};

#define TENV_SHARE_ENC_KEY_DIR "/usr/tenv/etc/.encrypt"

// Performs one action on the request; clears the error state first. 0 or -1
// (0x0D00 for a NULL request, 0x8000 for an unknown action).
int TENVShareEncryptionAction(int action, TENV_SHARE_ENC_REQ* pReq);
// Fills the request's store path (when empty) from its target's share path:
// "<folder's parent>/@<folder>@". 0 or -1 (no target).
int TENVShareEncryptionPathGet(TENV_SHARE_ENC_REQ* pReq);
