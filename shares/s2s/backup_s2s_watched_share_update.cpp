/*
 * Keeps the backup service's watch in step when a share changes. The watched folder of the old and
 * new share is worked out first; when they differ, or either cannot be found, the watch is removed
 * under the old name and added again with the new name and path. When the folder is unchanged,
 * only a flip of the auto-decrypt flag runs the sync tool. Missing s2s support, an unnamed old
 * share or any absent tool skip everything with 0.
 */
#include <syslog.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/err.h"
#include "core/info.h"
#include "qvx/copy_text.h"
#include "s2s_internal.h"
#include "shares/s2s.h"
#include "shares/share_encryption.h"

namespace {

// The folder the backup service watches: an encrypted share's store, else
// the share folder. An unknown store counts as a change ("").
std::string WatchedFolder(const TENV_SHARE* pShare)
{
    const char* path = pShare->szPath != nullptr ? pShare->szPath : "";
    if ((pShare->flags & TENV_SHARE_ENC_UNLOCKED) == 0) {
        return path;
    }
    // The request is large: on the heap, zero-filled.
    auto req = std::make_unique<TENV_SHARE_ENC_REQ>();
    // The request takes a writable target while the caller's share is const, so a local copy
    // stands in.
    TENV_SHARE copy = *pShare;
    qvx::CopyText(req->szName, pShare->szName != nullptr ? pShare->szName : "");
    req->pTarget = &copy;
    if (TENVShareEncryptionAction(TENV_SHARE_ENC_PATH, req.get()) != 0) {
        syslog(LOG_ERR, "get encpath [%s] failed.", path);
        return "";
    }
    return req->szStorePath;
}

}  // namespace

int TENVBackupS2SWatchedShareUpdate(const TENV_SHARE* pOld, const TENV_SHARE* pNew)
{
    using namespace qvx::shares;
    if (pOld == nullptr || pNew == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (TLIBCConfKeyIsYes("support_s2s") != 1 || pOld->szName == nullptr || pOld->szName[0] == '\0' ||
        !IsRegularFile(TENV_S2S_RM_TOOL) || !IsRegularFile(TENV_S2S_ADD_TOOL) || !IsRegularFile(TENV_S2S_SYNC_TOOL)) {
        return 0;
    }
    const std::string oldFolder = WatchedFolder(pOld);
    const std::string newFolder = WatchedFolder(pNew);
    // An empty result counts as changed, so a failed store lookup re-creates the watch.
    if (oldFolder.empty() || newFolder.empty() || oldFolder != newFolder) {
        int ret = S2SRun(TENV_S2S_RM_TOOL, pOld->szName, pOld->szPath, S2SEncArg(pOld), "0");
        if (ret != 0) {
            TLIBC_LOG_ERR("Failed to remove S2S fake shares. shareName:[%s]  ret:[%d]", pOld->szName, ret);
            return -1;
        }
        ret = S2SRun(TENV_S2S_ADD_TOOL, pOld->szName, pNew->szName, pNew->szPath, S2SEncArg(pNew));
        if (ret != 0) {
            TLIBC_LOG_ERR("Failed to create S2S fake shares. shareName:[%s]  ret:[%d]", pNew->szName, ret);
            return -1;
        }
        return 0;
    }
    // XOR keeps only the bits that differ: old with auto-decrypt and new without gives a nonzero
    // mask and the sync runs.
    if (((pOld->flags ^ pNew->flags) & TENV_SHARE_FLAG_AUTODECRYPT) == 0) {
        return 0;
    }
    const int ret = S2SRun(TENV_S2S_SYNC_TOOL, pNew->szName, nullptr, nullptr, nullptr);
    if (ret != 0) {
        TLIBC_LOG_ERR("Sync AutoMount-changed share error. shareName:[%s]  ret:[%d]", pNew->szName, ret);
        return -1;
    }
    return 0;
}
