// Setting a share: the one writer of a share's settings. It creates a share
// or rewrites one (attributes, a rename, a move of its folder on its volume
// or to another) and keeps everything that names the share in step, with the
// "share_set" event plug-ins run before and after.
#pragma once

#include "core/plugin.h"
#include "shares/copy.h"
#include "shares/share.h"

// The record the "share_set" plug-ins are run with (zero-filled, one per call).
struct TENV_SHARE_PLUGIN {
    TLIBPLUGIN plugin;
    int result;             // 0 success, -1 failure
    TENV_SHARE* pOldShare;  // NULL when a share is created
    TENV_SHARE* pNewShare;
};

// Error codes of the setter beside those of the share database.
enum : int {
    TENV_ERR_SHARE_NO_PATH = 0x0600,      // a share record without a path
    TENV_ERR_FINDEX_NO_ROOM = 0x0B00,     // no room for a file index, or a share folder cannot be made
    TENV_ERR_SHARE_CANNOT_MOVE = 0x9A00,  // a folder that cannot move (mount points, an occupied new path)
    TENV_ERR_SHARE_WALK = 0xBE00,         // a share folder that cannot be walked
    TENV_ERR_SHARE_LONG_NAME = 0xC300,    // a name in the folder too long for an encrypted share
};

// Creates the share (szOldName NULL) or rewrites the share szOldName with the
// settings of pShare; pShare's flags are updated in place. pCopyOpt (or
// NULL) goes to the data copy of a move to another volume. 0 or -1.
int TENVShareSet(const char* szOldName, TENV_SHARE* pShare, TENV_COPY_OPT* pCopyOpt);

// 1 when the volume holding the path is mounted and may be written (USB and
// eSATA volumes always may), 0 when not (0x8300 not mounted or no volume,
// 0x8400 read-only).
int SHAREIVolumeWritable(const char* szPath);

// Turns the write cache off on the RAID5 and RAID6 arrays of the share's
// volume; nothing on models with USB volumes. 0 or -1.
int SHAREIWriteBioDisable(const char* szSharePath);
