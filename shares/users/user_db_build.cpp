#include <cerrno>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "core/szlist.h"
#include "qvx/raii.h"
#include "users_internal.h"

namespace {

using qvx::shares::ParseId;
using qvx::shares::UpperKey;

constexpr int kNameKeyBytes = 493;

// Every "/etc/passwd" line under its upper-cased name, and its name under
// its uid (the third field). A line whose name upper-cases like an earlier
// one's is another account, which the cache cannot hold: it is skipped,
// uid and all, so that neither its name nor its uid finds the first one.
int UserDBPasswdBuild(TENV_USER_DB* pDb)
{
    qvx::File fp(fopen("/etc/passwd", "re"));
    if (!fp) {
        TLIBC_LOG_ERR("fopen(/etc/passwd) failed. errno=%d/%m", errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    char key[kNameKeyBytes];
    int rc = 0;
    qvx::shares::LineReader lines(fp.get());
    while (rc == 0 && lines.Next()) {
        char* line = lines.line();
        std::string name;
        std::string uidText;
        char* fourth = nullptr;
        if (!qvx::shares::SplitAccountLine(line, &name, &uidText, &fourth)) {
            continue;
        }
        unsigned uid = 0;
        if (!ParseId(uidText.c_str(), &uid)) {
            TLIBC_LOG_ERR("bad uid [%s] of user %s", uidText.c_str(), name.c_str());
            TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
            rc = -1;
            break;
        }
        if (!UpperKey(name.c_str(), key, sizeof(key))) {
            continue;
        }
        const int stored = qvx::shares::StoreFirst(pDb->pName, key, line, "user", name.c_str());
        char uidKey[17];
        snprintf(uidKey, sizeof(uidKey), "%016u", uid);
        if (stored < 0) {
            rc = -1;
        } else if (stored == 1 &&
                   TLIBCBdbSet(pDb->pUid, uidKey, static_cast<int>(sizeof(uidKey)), key, strlen(key) + 1) != 0) {
            TLIBC_LOG_ERR("TLIBCBdbSet() failed! tenverr=0x%04X", TLIBCErrGet());
            rc = -1;
        }
    }
    if (rc == 0 && !feof(fp.get())) {
        TLIBC_LOG_ERR("feof failed. errno=%d/%m", errno);
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        rc = -1;
    }
    return rc;
}

int UserDBNextUidBuild(TENV_USER_DB* pDb)
{
    return qvx::shares::CurrentIdBuild(pDb->pUid, "/etc/tenvuser.conf", "_@UID__INDEX@_", 1024, 5120, "#CURRENT_UID");
}

// Each line's other fields, decoded and sorted, as one list under its first.
int UserDBAppPrivBuild(TENV_USER_DB* pDb)
{
    qvx::File fp(fopen("/etc/tenvappprivilege.conf", "re"));
    if (!fp) {
        TLIBC_LOG_ERR("fopen(/etc/tenvappprivilege.conf) failed. errno=%d/%m", errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    char key[kNameKeyBytes];
    qvx::shares::LineReader lines(fp.get());
    while (lines.Next()) {
        char* line = lines.line();
        if (line[0] == '#' || line[0] == '\0') {
            continue;
        }
        qvx::SzList list(512);
        char* cursor = strchr(line, ':');
        if (cursor != nullptr) {
            *cursor++ = '\0';
        }
        // A name that cannot be a key is that line's fault, not the cache's.
        if (!UpperKey(line, key, sizeof(key))) {
            continue;
        }
        // Only the account of that exact name gets the privileges: another
        // name that upper-cases alike would give them to it, or take its own.
        const int owned = qvx::shares::OwnedBy(pDb->pName, key, line);
        if (owned < 0) {
            return -1;
        }
        if (owned == 0) {
            TLIBC_LOG_ERR("/etc/tenvappprivilege.conf line [%s] skipped: no user of that exact name", line);
            continue;
        }
        std::string decoded;
        while (cursor != nullptr) {
            char* next = strchr(cursor, ':');
            if (next != nullptr) {
                *next++ = '\0';
            }
            decoded.assign(strlen(cursor) + 1, '\0');
            if (TLIBCStrDecodeColon(cursor, decoded.data(), static_cast<unsigned>(decoded.size())) < 0 ||
                TLIBCSzListPush(list.addr(), decoded.c_str()) < 0) {
                return -1;
            }
            cursor = next;
        }
        if (TLIBCSzListSort(list.get(), 1) < 0 || TLIBCListDBSetEx(pDb->pAppPrivilege, line, list.get(), 0) != 0) {
            return -1;
        }
    }
    if (!feof(fp.get())) {
        TLIBC_LOG_ERR("Fail to read the end of the file. errno=%d/%m", errno);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    return 0;
}

}  // namespace

int TENVUserDBBuild(TENV_USER_DB* pDb)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != pDb->pName && nullptr != pDb->pUid && nullptr != pDb->pSmb &&
                        nullptr != pDb->pMisc && nullptr != pDb->pShadow && nullptr != pDb->pAppPrivilege,
                    -1);
    qvx::shares::EuidRoot root;
    if (UserDBPasswdBuild(pDb) != 0) {
        TLIBC_LOG_ERR("UserDBPasswdBuild() failed! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    if (UserDBNextUidBuild(pDb) != 0) {
        TLIBC_LOG_ERR("UserDBNextUidBuild() failed! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    if (UserDBDomainBuild(pDb->pName) != 0) {
        TLIBC_LOG_ERR("UserDBDomainBuild() failed! tenverr=0x%04X", TLIBCErrGet());
        qvx::shares::ReportListBuildFailure();
    }
    if (UserDBLDAPBuild(pDb->pName) != 0) {
        TLIBC_LOG_ERR("UserDBLDAPBuild() failed! TenvErr=[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        qvx::shares::ReportListBuildFailure();
    }
    // A line of these joins the account of its exact name only: one whose
    // name merely upper-cases like it (another account, skipped above)
    // must not lend it its password.
    using qvx::shares::LineBuild;
    if (LineBuild(pDb->pShadow, "/etc/shadow", ":", kNameKeyBytes, "user", pDb->pName) != 0 ||
        LineBuild(pDb->pMisc, "/etc/tenvuser.conf", ":", kNameKeyBytes, "user", pDb->pName) != 0 ||
        LineBuild(pDb->pSmb, "/usr/tenv/etc/private/smbpasswd", ":", kNameKeyBytes, "user", pDb->pName) != 0) {
        TLIBC_LOG_ERR("UserDBGetLineBuild() failed! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    if (UserDBAppPrivBuild(pDb) != 0) {
        TLIBC_LOG_ERR("UserDBAppPrivBuild() failed! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    if (UserDbConfSyncTimeSet(pDb) != 0) {
        TLIBC_LOG_ERR("UserDbConfSyncTimeSet() failed! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    return 0;
}
