// Server-to-server backup links: the backup service's tools that watch
// shares are told when a share gets a new name or folder, changes its
// automatic unlock, or goes.
#pragma once

#include "shares/share.h"

#define TENV_S2S_RM_TOOL "/usr/tenv/bin/s2s_rmWatchedShare"
#define TENV_S2S_ADD_TOOL "/usr/tenv/bin/s2s_addWatchedShare"
#define TENV_S2S_SYNC_TOOL "/usr/tenv/bin/s2s_syncShareRealtimeTask"

// The share pOld became pNew. 0 (also when the model has no such backup) or -1.
int TENVBackupS2SWatchedShareUpdate(const TENV_SHARE* pOld, const TENV_SHARE* pNew);
// The share goes. 0 or -1.
int TENVBackupS2SWatchedShareDelete(const TENV_SHARE* pShare);
