/*
 * Prepares the place where a service keeps its data at szPath. Hidden and database services get
 * the folder and its missing parents made with the service folder's owner and mode. Shared-folder
 * services get a share of the service's name created at the path, after which the file services
 * are reloaded. Any other folder kind fails with a bad-parameter error.
 */
#include "core/err.h"
#include "services/net_service.h"
#include "services/service.h"
#include "shares/share_set.h"
#include "storage/fs.h"

namespace {

// The id that the surveillance row has in the service table.
constexpr int kSurveillance = 9;

// The service's shared folder at szPath, owned by "admin"; surveillance
// recordings are only read by guests, everything else may be written.
int MakeShare(const TENV_SERVICE_SETTING& setting, const char* szPath)
{
    const bool readOnly = setting.id == kSurveillance;
    TENV_SHARE t{};
    t.szName = const_cast<char*>(setting.szName);
    t.szComment = const_cast<char*>("System default shared folder");
    t.szPath = const_cast<char*>(szPath);
    t.szDenyList = const_cast<char*>("");
    // admin is on exactly one list: read-write normally, read-only for surveillance.
    t.szRWList = const_cast<char*>(readOnly ? "" : "admin");
    t.szROList = const_cast<char*>(readOnly ? "admin" : "");
    t.fType = readOnly ? TENV_SHARE_GUEST_RO : TENV_SHARE_GUEST_RW;
    t.browseable = 1;
    t.ftpFlags = 0;
    t.flags = TENVShareDefaultFlagsGet(setting.szName);
    t.lenEncKey = 32;
    TENV_SHARE* share = TENVShareAlloc(&t);
    if (share == nullptr) {
        return -1;
    }
    // The share is freed right after the call whether or not it succeeded.
    const int rc = TENVShareSet(nullptr, share, nullptr);
    TENVShareFree(share);
    // A share of that name is already the service's folder.
    return rc == 0 || TLIBCErrGet() == TENV_ERR_SHARE_EXISTS ? 0 : -1;
}

}  // namespace

int TENVServiceVolumeSet(const TENV_SERVICE_SETTING* pSetting, const char* szPath)
{
    TLIBC_CHECK_ARG(pSetting != nullptr && szPath != nullptr && szPath[0] != '\0', -1);
    switch (pSetting->folderKind) {
    case TENV_SERVICE_FOLDER_HIDDEN:
    case TENV_SERVICE_FOLDER_DATABASE:
        if (TENVFSMkdirP(szPath, nullptr, 0, TENV_SERVICE_FOLDER_UID, TENV_SERVICE_FOLDER_GID,
                         TENV_SERVICE_FOLDER_MODE) != 0) {
            TLIBC_LOG_ERR("Failed to prepare path [%s] [0x%04X %s:%d]", szPath, TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
            return -1;
        }
        return 0;
    case TENV_SERVICE_FOLDER_SHARE:
        if (MakeShare(*pSetting, szPath) != 0) {
            TLIBC_LOG_ERR("[%X] failed to Set share", TLIBCErrGet());
            return -1;
        }
        // The reload runs only once the share has been made or was already there.
        TENVFileServicesReload();
        return 0;
    default:
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
}
