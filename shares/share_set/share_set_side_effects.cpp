/*
 * Carries a share's rename or move over to the settings that name it: NFS export paths, the SD and
 * USB copy destinations, the anonymous FTP root, the default share and the services' links.
 * ShareSetSideEffects runs these steps in that order against the call's old name, its source path
 * and the new record. Only a failing copy destination or FTP root step fails the call; the other
 * steps log a failure and go on.
 */
#include <syslog.h>

#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "core/info.h"
#include "core/unicode.h"
#include "services/afp.h"
#include "services/service.h"
#include "services/usbcopy.h"
#include "share_set_internal.h"
#include "shares/nfs.h"

namespace qvx::shares {

namespace {

// The SD-card or USB copy destination follows a renamed share: read,
// compared and written in one hold, so that a destination saved meanwhile
// stays.
int CopyDestination(const ShareSetCall& call, const char* szSwitch, int type, const char* szFail)
{
    // With the switch off there is no destination to follow, and the step succeeds.
    if (TLIBCConfKeyIsYes(szSwitch) != 1) {
        return 0;
    }
    // Only a negative result is a failure; any other result, whether or not a destination was
    // rewritten, lets the call go on.
    if (qvx::services::CopyDestSetIf(type, call.szOldName, qvx::services::DestMatch::kShare, call.pNew) < 0) {
        TLIBC_LOG_ERR("%s", szFail);
        return -1;
    }
    return 0;
}

// The root is rewritten only when it names the old share, compared without case. A root that
// cannot be read fails the call, as a failing write does; a root that names another share is left
// as it is.
int FtpAnonymousRoot(const ShareSetCall& call)
{
    char root[492];
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "ftpanonymousroot", root, sizeof(root), 0) < 0 ||
        (TLIBCUnicodeUTF8StrCaseCmp(root, call.szOldName) == 0 &&
         TLIBCINFOSetKeyValue("ftpanonymousroot", call.pNew->szName) != 0)) {
        TLIBC_LOG_ERR("TLIBCFileGetKeyValue failed!! tenverr=[0x%04X]", TLIBCErrGet());
        return -1;
    }
    return 0;
}

void DefaultShare(const ShareSetCall& call)
{
    char def[32];
    // A read that fails or yields nothing stands for "public", so renaming a share of that name
    // carries the default along; the compare below is byte for byte.
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "defshare", def, sizeof(def), 0) <= 0) {
        strcpy(def, "public");
    }
    if (strcmp(def, call.szOldName) == 0 && TLIBCINFOSetKeyValue("defshare", call.pNew->szName) != 0) {
        TLIBC_LOG_ERR("Failed to set key value(%s=\"%s\").", "defshare", call.pNew->szName);
    }
}

}  // namespace

int ShareSetSideEffects(const ShareSetCall& call)
{
    const char* oldPath = call.source.c_str();
    const char* newPath = call.pNew->szPath;
    // NFS rules change only when PlanFolder chose some move of the folder; a failure is logged and
    // the call goes on.
    if (TLIBCConfKeyIsYes("supportNFS") == 1 && call.move != FolderMove::kNone &&
        TENVNfsRuleChangePath(TENV_NFS_EXPORTS, oldPath, newPath) != 0) {
        TLIBC_LOG_ERR("Failed to change path from %s to %s", oldPath, newPath);
    }
    // Short-circuit order: a failing SD step skips the USB and FTP steps, and also leaves the
    // default share and the service links unchanged.
    if (CopyDestination(call, "sdcopy", USBCOPY_TYPE_SD, "Failed to get SDCopy destination folder") != 0 ||
        CopyDestination(call, "usbcopy", USBCOPY_TYPE_USB, "Failed to get USBCopy destination folder") != 0 ||
        FtpAnonymousRoot(call) != 0) {
        return -1;
    }
    DefaultShare(call);
    // Failure here is only logged, so the result is 0 whenever the three steps above passed.
    if (TENVServiceShareUpdate(call.szOldName, call.pNew->szName, newPath) != 0) {
        TLIBC_LOG_ERR("Failed to update service linke from %s to %s.", call.szOldName, call.pNew->szName);
    }
    return 0;
}

}  // namespace qvx::shares
