#include "core/err.h"
#include "usbcopy_internal.h"

int USBCopyResetShareFolder(int type, const char* szDeleted, const char* szCurrent)
{
    if (szDeleted == nullptr || szCurrent == nullptr || qvx::usbcopy::KeysOf(type) == nullptr) {
        TLIBC_LOG_ERR("Bad parameter");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (!qvx::shares::SameShare(szCurrent, szDeleted)) {
        return 0;
    }
    // The default itself is gone: nothing to fall back to. Looked up before
    // the write, which goes only over a destination that still names the
    // deleted share: one saved since the deletion's look stays.
    TENV_SHARE* def = nullptr;
    if (!qvx::shares::SameShare(szDeleted, SZK_USBCOPY_FOLDER_DEFAULT) &&
        qvx::usbcopy::DefaultShareGet(type, &def) != 0) {
        return -1;
    }
    const int rc = qvx::services::CopyDestSetIf(type, szDeleted, qvx::services::DestMatch::kShare, def);
    if (rc < 0) {
        qvx::usbcopy::LogDefaultSetFailure(def);
    }
    TENVShareFree(def);
    return rc;
}
