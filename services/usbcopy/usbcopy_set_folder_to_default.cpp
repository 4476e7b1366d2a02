#include "core/err.h"
#include "usbcopy_internal.h"

namespace {

constexpr int kShareNameBuf = 492;

}  // namespace

int USBCopySetFolderToDefault(int type)
{
    char name[kShareNameBuf] = {};
    const int exists = CheckUsbDefaultFolderExist(type, name, sizeof(name));
    if (exists < 0) {
        TLIBC_LOG_ERR("Failed to CheckUsbDefaultFolderExist");
        return -1;
    }
    if (exists == 0) {
        if (USBCopySetDestFolder(type, nullptr) != 0) {
            TLIBC_LOG_ERR("USBCopySetDestFolder(SZK_EMPTY_FOLDER_DEFAULT) fail");
            return -1;
        }
        return 0;
    }
    TENV_SHARE* share = nullptr;
    if (TENVShareGet(name, &share) != 0) {
        TENVShareFree(share);
        TLIBC_LOG_ERR("Failed to get share naming: %s", name);
        return -1;
    }
    const int rc = USBCopySetDestFolder(type, share);
    TENVShareFree(share);
    if (rc != 0) {
        TLIBC_LOG_ERR("USBCopySetDestFolder(SZK_USBCOPY_FOLDER_DEFAULT) fail");
        return -1;
    }
    return 0;
}
