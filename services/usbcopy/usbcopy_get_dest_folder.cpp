#include <string>

#include "core/err.h"
#include "usbcopy_internal.h"

namespace {

// 1 when the destination names no share any more, 0 when it does, -1.
int IsVanished(const char* szName)
{
    TENV_SHARE* share = nullptr;
    const int rc = TENVShareGet(szName, &share);
    TENVShareFree(share);
    if (rc == 0) {
        return 0;
    }
    return TLIBCErrGet() == TENV_ERR_NO_SHARE ? 1 : -1;
}

}  // namespace

int USBCopyGetDestFolder(int type, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szBuf && cbBuf > 0, -1);
    int rc = USBCopyReadDestFolder(type, szBuf, cbBuf);
    // A lookup that fails for another reason than a missing share says
    // nothing about the destination, which then stays as it is.
    const int vanished = rc > 0 ? IsVanished(szBuf) : 0;
    if (rc < 0 || vanished < 0) {
        TLIBC_LOG_ERR("Failed to get destination folder of USB device copy");
        return -1;
    }
    if (rc == 0 || vanished == 1) {
        // The default is written only over what was read here: a destination
        // another caller saved since the look above stays, and is returned.
        const std::string read = rc > 0 ? szBuf : "";
        TENV_SHARE* def = nullptr;
        int set = qvx::usbcopy::DefaultShareGet(type, &def);
        if (set == 0) {
            set = qvx::services::CopyDestSetIf(type, read.c_str(), qvx::services::DestMatch::kBytes, def);
            if (set < 0) {
                qvx::usbcopy::LogDefaultSetFailure(def);
            }
        }
        TENVShareFree(def);
        if (set < 0 || (rc = USBCopyReadDestFolder(type, szBuf, cbBuf)) < 0) {
            TLIBC_LOG_ERR("Failed to set destination folder of USB device copy");
            return -1;
        }
    }
    if (rc == 0) {
        szBuf[0] = '\0';
    }
    return 0;
}
