/*
 * Carries the old global recycle-bin switch over to per-share settings. When the info file holds
 * the old key set to "yes", the home-folders switch and every enumerated share get the recycle
 * flag, and only then is the old key removed under the info-file lock. Any other value just has
 * the key removed.
 */
#include "core/conf.h"
#include "core/err.h"
#include "core/info.h"
#include "core/lock.h"
#include "qvx/raii.h"
#include "shares/share.h"

namespace {

constexpr const char* kOldSwitch = "cifs_recycle_bin_enabled";
constexpr int kListSize = 1024;

int RemoveOldSwitch()
{
    if (TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB, 5) != 0) {
        TLIBC_LOG_ERR("TLIBCFileLock(lock_tenvinfo) failed [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    const int removed = TLIBCFileRemoveKey(TLIBC_INFO_FILE, kOldSwitch);
    const int unlocked = TLIBCFileUnlock(TLIBC_LOCK_TENVINFO);
    if (removed < 0) {
        TLIBC_LOG_ERR("Failed to remove %s from %s, tenverr=0x%04X", kOldSwitch, TLIBC_INFO_FILE, TLIBCErrGet());
    }
    // Fails if either the removal or the unlock failed; a failed removal is logged above.
    return removed >= 0 && unlocked == 0 ? 0 : -1;
}

}  // namespace

int TENVShareRecycleBinUpgrade(void)
{
    if (TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, kOldSwitch, "yes", 0) != 1) {
        // Off or absent: nothing to carry over, and a stale "no" just goes.
        RemoveOldSwitch();
        return 0;
    }
    qvx::SzList list(kListSize);
    if (!list) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    // Home is switched first. Any failure here or in the loop returns before RemoveOldSwitch, so
    // the old key stays and the next run redoes the whole carry-over.
    if (TENVShareEnum(list.addr(), TENV_SHARE_ENUM_ALL) < 0 || TENVShareRecycleStatusSet("home", 1) != 0) {
        return -1;
    }
    for (int i = 0; i < list.get()->nItem; ++i) {
        // A share left behind keeps the old switch for the next run.
        if (TENVShareRecycleStatusSet(TLIBCSzListGet(list.get(), i), 1) != 0) {
            return -1;
        }
    }
    return RemoveOldSwitch();
}
