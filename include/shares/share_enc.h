// Encrypted shares beside the request and actions of share_encryption.h: the
// tools that mount a store and wrap its key, the export copy of a key, the
// salt of the wrapping passwords and the record of the lock and unlock
// plug-ins.
#pragma once

#include "core/plugin.h"
#include "shares/share_encryption.h"

#define TENV_SHARE_ENC_EXPORT_PREFIX "/tmp/.exportkey."
// The setting that holds the eight-character salt of the wrapping passwords.
#define TENV_SHARE_ENC_SALT_KEY "share_enc_salt"
#define TENV_SHARE_ENC_SALT_DEFAULT "Kq7mWx2c"

#define TENV_SHARE_ENC_TOOL_MOUNT "/usr/tenv/sbin/mount.ecryptfs"
#define TENV_SHARE_ENC_TOOL_WRAP "/usr/tenv/sbin/ecryptfs-wrap-passphrase"
#define TENV_SHARE_ENC_TOOL_UNWRAP "/usr/tenv/sbin/ecryptfs-unwrap-passphrase"
#define TENV_SHARE_ENC_TOOL_REWRAP "/usr/tenv/sbin/ecryptfs-rewrap-passphrase"
#define TENV_SHARE_ENC_TOOL_KEYCTL "/usr/tenv/sbin/keyctl"

// The plug-in frame of lock and unlock (event "share_encryption_action").
struct TENV_SHARE_ENC_PLUGIN {
    TLIBPLUGIN plugin;
    int result;
    int action;
    const char* szName;
    char szPath[4095];
};
