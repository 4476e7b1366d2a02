#include "qvx/store_lock.h"
#include "shares/ldap.h"
#include "shares_internal.h"

namespace qvx::shares {

int NssSwitch(const char* szSource, const char* szOther, int bOn)
{
    static const char* const kDatabases[] = {"passwd", "shadow", "group"};
    // One switch is one change of the file: another writer's steps never
    // fall between its own.
    qvx::StoreLock lock(kNssStore);
    if (!lock.ok()) {
        return -1;
    }
    for (const char* db : kDatabases) {
        if (TENVLdapNssSet(db, szOther, 0) != 0) {
            return -1;
        }
    }
    for (const char* db : kDatabases) {
        if (TENVLdapNssSet(db, szSource, bOn == 1 ? 1 : 0) != 0) {
            return -1;
        }
    }
    if (bOn == 1) {
        for (const char* db : kDatabases) {
            if (TENVLdapNssSet(db, szOther, 1) != 0) {
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace qvx::shares
