/*
 * Rewrites [global] of the share configuration for a domain join or leave, holding the share
 * configuration's lock throughout. The section is read into a hash, its commented keys are
 * dropped, ChangeGlobal sets or removes the join's keys, and the hash is written back as the whole
 * section. WINIQuery1 reports whether the appliance was in a domain before any change, and that
 * choice decides the leave path. Every failure before the write returns -1 with the file
 * untouched.
 */
#include <cstring>
#include <syslog.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/lock.h"
#include "core/unicode.h"
#include "qvx/file_lock.h"
#include "qvx/raii.h"
#include "shares/win.h"
#include "wins_internal.h"

namespace {

// Stops at the first key that cannot be set, logging which one it was.
bool Set(qvx::SzHash& global, const char* key, const char* value)
{
    if (TLIBCSzHashSetValue(global.addr(), key, value) < 0) {
        TLIBC_LOG_ERR("setting %s in the [global] hash failed", key);
        return false;
    }
    return true;
}

// The [global] keys of the request into the hash; false when one cannot be
// chosen or set.
bool ChangeGlobal(qvx::SzHash& global, const TENV_WIN_JOIN* pJoin, int bADS, int bSign, bool inDomain)
{
    // A join sets security "ads" with the request's realm, or "domain" with realm "*".
    if (pJoin->bJoin) {
        if (!Set(global, "realm", bADS ? pJoin->szRealm : "*") || !Set(global, "security", bADS ? "ads" : "domain")) {
            return false;
        }
    } else if (inDomain) {
        // Leaving a domain returns to user security. The realm is reset only while ADS is on, and
        // the controller key is removed.
        if (TENVWinIsADS() && !Set(global, "realm", "*")) {
            return false;
        }
        if (!Set(global, "security", "user")) {
            return false;
        }
        TLIBCSzHashRemoveKey(global.get(), "password server");
    }
    // Only bSign 1 keeps LDAP signing; any other value removes the key.
    if (bSign == 1) {
        if (!Set(global, "client ldap sasl wrapping", "sign")) {
            return false;
        }
    } else {
        TLIBCSzHashRemoveKey(global.get(), "client ldap sasl wrapping");
    }

    char workgroup[1024] = {};
    // The workgroup comes from the request if given, else for ADS from the workgroup file (at most
    // 63 bytes), else from the domain in upper case: "corp" becomes "CORP".
    if (pJoin->szWorkgroup[0] != '\0') {
        snprintf(workgroup, sizeof(workgroup), "%s", pJoin->szWorkgroup);
    } else if (bADS) {
        if (WINIReadADSWorkgroup(workgroup, 64) != 0) {
            return false;
        }
    } else if (TLIBCUnicodeUTF8StrUpper(pJoin->szDomain != nullptr ? pJoin->szDomain : "", workgroup,
                                        sizeof(workgroup)) < 0) {
        syslog(LOG_ERR, "%s(%d) TLIBCUnicodeUTF8StrUpper error:%x\n", __func__, __LINE__, TLIBCErrGet());
        return false;
    }
    syslog(LOG_INFO, "%s(%d) set hash workgroup to %s", __func__, __LINE__, workgroup);
    // The value becomes a line of the configuration and a tool operand, so it is checked before it
    // is stored.
    if (!qvx::shares::WorkgroupNameOk(workgroup)) {
        syslog(LOG_ERR, "%s(%d) invalid workgroup name", __func__, __LINE__);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return false;
    }
    if (!Set(global, "workgroup", workgroup)) {
        return false;
    }
    // With no controller named, any earlier "password server" line stays as it was.
    return pJoin->szDCName[0] == '\0' || Set(global, "password server", pJoin->szDCName);
}

}  // namespace

int ErrWINISmbConfModify1(const TENV_WIN_JOIN* pJoin, int bADS, int bSign)
{
    TLIBC_CHECK_ARG(pJoin != nullptr, -1);
    // The lock is held across the read, the change and the write, so no other edit of the file
    // falls between them.
    qvx::FileLockHold lock(TLIBC_LOCK_SMB | LOCK_EX | LOCK_NB, 10);
    if (!lock.ok()) {
        syslog(LOG_ERR, "%s(%d) lock file failed\n", __func__, __LINE__);
        return -1;
    }
    char name[1024] = {};
    int inDomain = 0;
    // The name is read only to learn inDomain.
    if (WINIQuery1(name, sizeof(name), &inDomain, nullptr) != 0) {
        return -1;
    }
    qvx::SzHash global(1024);
    if (!global) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    if (TLIBCFileGetSection(TENV_SMB_CONF, "global", global.addr()) < 0) {
        syslog(LOG_ERR, "(%d) TLIBCFileGetSection failed [%X]!!", __LINE__, TLIBCErrGet());
        return -1;
    }
    // Commented keys leave the hash, so the rewritten section loses those lines.
    WINITrimMarkElements(global.get());
    if (!ChangeGlobal(global, pJoin, bADS, bSign, inDomain != 0)) {
        return -1;
    }
    int rc = TLIBCFileSetSection(TENV_SMB_CONF, "global", nullptr, global.get(), "\t%s=%s\n");
    // 0 means the file has no [global] section; below 0 means the write itself failed.
    if (rc == 0) {
        syslog(LOG_ERR, "(%d) TLIBCFileSetSection error [no glbal section]!!", __LINE__);
        return -1;
    }
    if (rc < 0) {
        syslog(LOG_ERR, "(%d) TLIBCFileSetSection failed [%X]!!", __LINE__, TLIBCErrGet());
        return -1;
    }
    return 0;
}
