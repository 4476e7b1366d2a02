// Error codes the shares subsystem sets beside the core library's
// (core/err.h); each is named where it is set.
#pragma once

enum : int {
    TENV_ERR_VALUE_TOO_LONG = 0x1100,    // a value too long for its buffer
    TENV_ERR_SOURCE_MISSING = 0x0600,    // an account file the caches are built from is missing
    TENV_ERR_NO_GROUP = 0x1800,          // no such group in the group cache
    TENV_ERR_EMPTY_NAME = 0x1A00,        // an account record whose name field is empty
    TENV_ERR_NO_USER = 0x1D00,           // no such user
    TENV_ERR_SHARE_NAME = 0x1200,        // invalid share name
    TENV_ERR_SHARE_EXISTS = 0x1300,      // a share of that name exists
    TENV_ERR_NO_SHARE = 0x1400,          // share (key) not found
    TENV_ERR_SHARE_DB_PARTIAL = 0x1500,  // smb.conf holds a section the share cache lacks
    TENV_ERR_SHARE_UNMOUNT = 0x2C00,     // the mounts below a share folder cannot be removed
    TENV_ERR_VOL_NOT_MOUNTED = 0x8300,   // the share's volume is not mounted (or cannot be found)
    TENV_ERR_SHARE_PATH = 0x9A00,        // a share path that is not absolute
    TENV_ERR_NO_GUEST_KIND = 0xB600,     // no guest access kind in fType
    TENV_ERR_NO_VOL_PATH = 0xBE00,       // a share path on no volume
    TENV_ERR_EA_NAME_TOO_LONG = 0xC300,  // a metadata stream path too long
    TENV_ERR_EA_RMDIR = 0x3900,          // an emptied companion directory cannot be removed
    TENV_ERR_EA_RANGE = 0xBF00,          // a resource fork larger than the caller's buffer
    TENV_ERR_NO_DOMAIN_SID = 0xDB00,     // the domain tool named no SID for the domain
    TENV_ERR_SHARE_MKDIR = 0x3C00,       // a folder of the shares cannot be made
    TENV_ERR_KEY_MISMATCH = 0xA800,      // an encryption key does not match or cannot be read
    TENV_ERR_NO_KEY_FILE = 0xA900,       // no key file
};
