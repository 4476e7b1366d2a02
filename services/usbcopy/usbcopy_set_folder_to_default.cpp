/*
 * Resets a USB copy destination to its default folder. DefaultShareGet checks whether the default
 * folder for the type exists and, if it does, loads its share record. USBCopySetFolderToDefault
 * passes that record, or null when there is none, to USBCopySetDestFolder, logs which case failed,
 * and frees the record.
 */
#include "core/err.h"
#include "usbcopy_internal.h"

namespace {

constexpr int kShareNameBuf = 492;

}  // namespace

int qvx::usbcopy::DefaultShareGet(int type, TENV_SHARE** ppShare)
{
    *ppShare = nullptr;
    char name[kShareNameBuf] = {};
    const int exists = CheckUsbDefaultFolderExist(type, name, sizeof(name));
    if (exists < 0) {
        TLIBC_LOG_ERR("Failed to CheckUsbDefaultFolderExist");
        return -1;
    }
    // A missing default folder is not an error: the share stays null, and the caller then passes
    // null to USBCopySetDestFolder.
    if (exists == 0) {
        return 0;
    }
    if (TENVShareGet(name, ppShare) != 0) {
        TENVShareFree(*ppShare);
        *ppShare = nullptr;
        TLIBC_LOG_ERR("Failed to get share naming: %s", name);
        return -1;
    }
    return 0;
}

void qvx::usbcopy::LogDefaultSetFailure(const TENV_SHARE* pDefault)
{
    if (pDefault == nullptr) {
        TLIBC_LOG_ERR("USBCopySetDestFolder(SZK_EMPTY_FOLDER_DEFAULT) fail");
    } else {
        TLIBC_LOG_ERR("USBCopySetDestFolder(SZK_USBCOPY_FOLDER_DEFAULT) fail");
    }
}

int USBCopySetFolderToDefault(int type)
{
    TENV_SHARE* share = nullptr;
    if (qvx::usbcopy::DefaultShareGet(type, &share) != 0) {
        return -1;
    }
    const int rc = USBCopySetDestFolder(type, share);
    if (rc != 0) {
        qvx::usbcopy::LogDefaultSetFailure(share);
    }
    TENVShareFree(share);
    return rc != 0 ? -1 : 0;
}
