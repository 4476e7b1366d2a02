#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <memory>

#include "core/err.h"
#include "core/kernel.h"
#include "qvx/copy_text.h"
#include "qvx/raii.h"
#include "services/service.h"
#include "../encryption/enc_internal.h"
#include "share_set_internal.h"
#include "shares/share_encryption.h"

namespace qvx::shares {

int ShareSetMakeFolder(const char* szPath, HeldFolder* pHeld)
{
    TLIBC_CHECK_ARG(szPath != nullptr && strlen(szPath) > 1 && szPath[0] == '/', -1);
    switch (FolderHold(szPath, 0777, pHeld)) {
    case Hold::kHeld:
        return 0;
    case Hold::kNotThere:
        // Something that is no folder (a file, a link, even to a folder) is
        // the user's or another program's: it is never removed to make room.
        TLIBC_LOG_ERR("Failed to mkdir , path=%s\n", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    case Hold::kFailed:
        break;
    }
    TLIBC_LOG_ERR("Failed to mkdir , path=%s\n", szPath);
    return TLIBC_ERR_SET(TENV_ERR_FINDEX_NO_ROOM), -1;
}

namespace {

// Mode 0777 for a folder this call made, through its descriptor; one that
// stood there already keeps the mode its owner gave it.
void OpenToAll(const HeldFolder& folder, const char* szPath)
{
    if (folder.made && !FolderWiden(folder, 0777)) {
        TLIBC_LOG_ERR("Failed to chmod %s. %m", szPath);
    }
}

// The store of a new encrypted share, beside its folder.
int MakeStore(const ShareSetCall& call)
{
    TENV_SHARE* neu = call.pNew;
    if (SHAREIWriteBioDisable(neu->szPath) != 0) {
        TLIBC_LOG_ERR("Failed to Check and Set write bio of share[%s]", neu->szName);
    }
    auto req = std::make_unique<TENV_SHARE_ENC_REQ>();
    qvx::CopyText(req->szName, neu->szName);
    req->lenKey = static_cast<uint16_t>(neu->lenEncKey);
    req->pTarget = neu;
    if (TENVShareEncryptionAction(TENV_SHARE_ENC_PATH, req.get()) != 0) {
        TLIBC_LOG_ERR("get encpath [%s] failed.", neu->szName);
        return -1;
    }
    HeldFolder store;
    if (!enc::FolderOnVolume(req->szStorePath) || ShareSetMakeFolder(req->szStorePath, &store) != 0) {
        return -1;
    }
    OpenToAll(store, req->szStorePath);
    return 0;
}

}  // namespace

int ShareSetCreate(ShareSetCall& call)
{
    TENV_SHARE* neu = call.pNew;
    char key[kShareKeySize];
    const int cbKey = ShareKey(neu->szName, key);
    if (cbKey < 0) {
        return -1;
    }
    if (TENVShareDBCheckExists(call.pDb, key, cbKey, nullptr, 0) == 1) {
        TLIBC_LOG_ERR("Share named %s exised", neu->szName);
        return TLIBC_ERR_SET(TENV_ERR_SHARE_EXISTS), -1;
    }
    HeldFolder folder;
    if (ShareSetMakeFolder(neu->szPath, &folder) != 0) {
        return -1;
    }
    // Where the kernel does not manage the folder's permissions, a folder
    // made for the share is open to all.
    if (folder.made && TENVAclCheck(neu->szPath, -1, 2) <= 0) {
        OpenToAll(folder, neu->szPath);
    }
    if ((neu->flags & TENV_SHARE_ENC_UNLOCKED) != 0 && MakeStore(call) != 0) {
        return -1;
    }
    return TENVShareDBSet(call.pDb, nullptr, neu);
}

}  // namespace qvx::shares
