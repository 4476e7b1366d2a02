// Error codes the storage subsystem sets beside the core library's
// (core/err.h); each is named where it is set.
#pragma once

enum : int {
    TENV_ERR_NO_VOLUME = 0x0600,           // no mounted volume holds a path; no such md array
    TENV_ERR_NO_PROGRESS = 0x0700,         // a progress file is missing
    TENV_ERR_NOT_DIR_LAST = 0x0800,        // a path component that is not a directory
    TENV_ERR_POOL_META_EXISTS = 0x2100,    // a pool metadata key that is already live
    TENV_ERR_EBOX_NO_OP = 0x2D00,          // an expansion-unit handle lacks an operation
    TENV_ERR_MKDIR = 0x3C00,               // a directory cannot be made
    TENV_ERR_NO_MEMBER = 0x6100,           // an array without members
    TENV_ERR_SPACE_UNMAPPED = 0x6400,      // a space only a running job's record shows: none of the map's to delete
    TENV_ERR_MOUNT_LIST = 0x6A00,          // the mount table cannot be listed
    TENV_ERR_DISK_IO = 0x6C00,             // a disk cannot be read or asked
    TENV_ERR_MD_MEMBER = 0x9A00,           // an md member entry without "dev-"
    TENV_ERR_NOT_DIR_MIDDLE = 0xA100,      // a middle path component that is not a directory
    TENV_ERR_BAD_PATH = 0xBE00,            // not an md device path, not a directory; a buffer too small for names
    TENV_ERR_VSPACE_STEP = 0x8100,         // a step of a virtual-layer create or delete failed
    TENV_ERR_VSPACE_NO_ROW = 0xBC00,       // no layer table row of a type
    TENV_ERR_VSPACE_PRESENT = 0xC000,      // the space has that layer already
    TENV_ERR_VSPACE_UNSUPPORTED = 0xD100,  // the appliance does not support the layer type
};
