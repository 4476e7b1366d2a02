/*
 * Stamps each cache table with the modification time of the account file it was built from, so
 * later staleness checks can compare against those files. The passwd time goes to both the name
 * and uid tables. A failed stat or set stops at once with -1, and tables already stamped keep
 * their new times.
 */
#include <cerrno>
#include <sys/stat.h>

#include "core/err.h"
#include "users_internal.h"

int UserDbConfSyncTimeSet(TENV_USER_DB* pDb)
{
    TLIBC_CHECK_ARG(nullptr != pDb, -1);
    const struct {
        const char* path;
        TLIBBDB* tables[2];
    } sources[] = {
        {"/etc/passwd", {pDb->pName, pDb->pUid}},
        {"/etc/shadow", {pDb->pShadow, nullptr}},
        {"/etc/tenvuser.conf", {pDb->pMisc, nullptr}},
        {"/usr/tenv/etc/private/smbpasswd", {pDb->pSmb, nullptr}},
        {"/etc/tenvappprivilege.conf", {pDb->pAppPrivilege, nullptr}},
    };
    for (const auto& src : sources) {
        struct stat st {};
        if (stat(src.path, &st) != 0) {
            TLIBC_LOG_ERR("stat [%s] failed!! errno=%d/%m", src.path, errno);
            // The stat code is set through the comma expression, and -1 is still what is returned.
            return TLIBC_ERR_SET(TLIBC_ERR_STAT), -1;
        }
        for (TLIBBDB* table : src.tables) {
            if (table != nullptr && TLIBCBdbConfSyncTimeSet(table, static_cast<int>(st.st_mtime)) != 0) {
                TLIBC_LOG_ERR("TLIBCBdbConfSyncTimeSet() failed!! tenverr=0x%04X", TLIBCErrGet());
                return -1;
            }
        }
    }
    return 0;
}
