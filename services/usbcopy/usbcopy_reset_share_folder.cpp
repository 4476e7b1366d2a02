#include "core/err.h"
#include "core/unicode.h"
#include "usbcopy_internal.h"

namespace {

// Share names are one name in any letter case; a comparison that fails
// counts as different.
bool SameShare(const char* a, const char* b) { return TLIBCUnicodeUTF8StrCaseCmp(a, b) == 0; }

}  // namespace

int USBCopyResetShareFolder(int type, const char* szDeleted, const char* szCurrent)
{
    if (szDeleted == nullptr || szCurrent == nullptr || qvx::usbcopy::KeysOf(type) == nullptr) {
        TLIBC_LOG_ERR("Bad parameter");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (!SameShare(szCurrent, szDeleted)) {
        return 0;
    }
    // The default itself is gone: nothing to fall back to.
    if (SameShare(szDeleted, SZK_USBCOPY_FOLDER_DEFAULT)) {
        if (USBCopySetDestFolder(type, nullptr) != 0) {
            TLIBC_LOG_ERR("USBCopySetDestFolder(SZK_EMPTY_FOLDER_DEFAULT) fail");
            return -1;
        }
        return 1;
    }
    return USBCopySetFolderToDefault(type) == 0 ? 1 : -1;
}
