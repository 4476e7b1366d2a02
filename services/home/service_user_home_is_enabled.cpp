#include <sys/stat.h>

#include "core/conf.h"
#include "services/home.h"

namespace {

bool SettingIsYes(const char* szKey) { return TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, szKey, "yes", 0) == 1; }

// Uids of the system's own accounts and of the built-in guest, whose homes
// are never served.
bool IsReservedUid(unsigned uid) { return (uid >= 1 && uid <= 1023) || uid == 1025; }

}  // namespace

int TENVServiceUserHomeIsEnabled(int kind, const TENV_USER* pUser)
{
    if (kind != TENV_USER_LOCAL && kind != TENV_USER_DOMAIN && kind != TENV_USER_LDAP) {
        return 0;
    }
    if (!SettingIsYes("userHomeEnable")) {
        return 0;
    }
    // The homes service is on only while its link points at a volume.
    struct stat st;
    if (lstat(TENV_SERVICE_HOMES_PATH, &st) != 0 || !S_ISLNK(st.st_mode)) {
        return 0;
    }
    if (kind == TENV_USER_DOMAIN && !SettingIsYes("enableduserhome")) {
        return 0;
    }
    if (kind == TENV_USER_LDAP && !SettingIsYes("enableluserhome")) {
        return 0;
    }
    if (kind == TENV_USER_LOCAL && pUser != nullptr && IsReservedUid(pUser->uid)) {
        return 0;
    }
    return 1;
}
