#include <cstring>
#include <string>

#include "core/err.h"
#include "qvx/path_guard.h"
#include "service_volume_internal.h"
#include "services/service.h"
#include "shares/share.h"

namespace {

// The service's folder on szVol into *pPath; *pExists when it is there
// already. false for a folder kind outside the table.
bool FolderOn(const TENV_SERVICE_SETTING& s, const char* szVol, std::string* pPath, bool* pExists)
{
    const std::string vol(szVol);
    switch (s.folderKind) {
    case TENV_SERVICE_FOLDER_SHARE: {
        // An existing share of the name is the service's folder, under the
        // share's own spelling of it.
        TENV_SHARE* share = nullptr;
        *pExists = TENVShareGet(s.szName, &share) == 0;
        *pPath = vol + "/" + (*pExists ? share->szName : s.szName);
        TENVShareFree(share);
        return true;
    }
    case TENV_SERVICE_FOLDER_DATABASE:
        *pPath = vol + "/@database/" + s.szName;
        break;
    case TENV_SERVICE_FOLDER_HIDDEN:
        *pPath = vol + "/@" + s.szName;
        break;
    default:
        TLIBC_LOG_ERR("Error share type for service = %d", s.id);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    // The root of a USB or eSATA share is its users' to write: whatever
    // they put at the name (a link to a folder of root's, a file) is looked
    // at, never followed, and never becomes the service's folder.
    switch (qvx::ReachBelow(vol, *pPath)) {
    case qvx::Reach::kDir:
        *pExists = true;
        return true;
    case qvx::Reach::kMissing:
        *pExists = false;
        return true;
    default:
        TLIBC_LOG_ERR("%s is no folder of %s: not the folder of service %s", pPath->c_str(), szVol, s.szName);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
}

}  // namespace

int TENVServiceSet(int id, const char* szVol)
{
    TLIBC_CHECK_ARG(szVol != nullptr && szVol[0] != '\0', -1);
    TLIBC_CHECK_ARG(qvx::services::IsVolumePath(szVol), -1);
    TENV_SERVICE_SETTING s{};
    if (TENVServiceSettingGet(id, &s) < 0) {
        TLIBC_LOG_ERR("[%X] Failed to Get info of service id = %d: VolPath = %s", TLIBCErrGet(), id, szVol);
        return -1;
    }
    const bool otherVol = strcmp(s.szVolPath, szVol) != 0;
    const bool move = s.bLinked && otherVol;
    const bool link = !s.bLinked || otherVol;
    std::string path;
    bool exists = false;
    if (!FolderOn(s, szVol, &path, &exists)) {
        return -1;
    }
    if (!exists && TENVServiceVolumeSet(&s, path.c_str()) != 0) {
        TLIBC_LOG_ERR("[%X] Failed to TENVServiceVolumeSet : VolPath = %s , szVol=%s", TLIBCErrGet(), path.c_str(),
                      szVol);
        return -1;
    }
    // Made, or found: only the folder itself gets the link, not what may
    // have been put at its name meanwhile.
    if (!exists && !FolderOn(s, szVol, &path, &exists)) {
        return -1;
    }
    if (move && TENVServiceVolumeChange(&s, szVol) != 0) {
        return -1;
    }
    if (link && TENVServiceLinkSet(id, path.c_str()) != 0) {
        TLIBC_LOG_ERR("[%X] Failed to Set link for sharename = %s", TLIBCErrGet(), s.szName);
        return -1;
    }
    return 0;
}
