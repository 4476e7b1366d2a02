/*
 * Sets "admin users" in the global section of the share configuration. Under the share lock, the
 * section is read into a hash. When security is "ads" or "domain", AdminGroups fills the value
 * with the domain's administrator groups, each prefixed by '@'. For any other mode the value stays
 * empty. The key is then set and the whole section written back. AdminGroups asks winbindd for the
 * group names by SID when its pid file exists, and otherwise builds them from the workgroup name.
 * ListItemOk rejects names that would change the list's meaning or the file's lines.
 */
#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/file_lock.h"
#include "qvx/raii.h"
#include "shares/win.h"
#include "wins_internal.h"

namespace {

// Appends the library's last error code, file and line to the message. __VA_OPT__ drops the comma
// when the format takes no arguments.
#define LOG_CODE(level, fmt, ...)                                                                                      \
    syslog(level, "%s:%d " fmt "[0x%04X %s:%d]", __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__, TLIBCErrGet(),    \
           TLIBCErrGetFile(), TLIBCErrGetLine())

// Upper bound, terminator included, on the "admin users" value built below.
constexpr size_t kValueBytes = 1030;

// Whether a name may be an item of "admin users": a ',' would add names of
// its own to the list (every user of a domain group), a control character
// lines of its own to the file.
bool ListItemOk(const char* name)
{
    if (strchr(name, ',') != nullptr || qvx::HasControl(name)) {
        syslog(LOG_ERR, "%s:%d no admin group named %s", __FILE_NAME__, __LINE__, name);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return false;
    }
    return true;
}

// The administrator groups of the domain: from the SID lookups when winbindd
// runs, else spelled from the workgroup. false on failure.
bool AdminGroups(const char* workgroup, std::string* value)
{
    struct stat st {};
    // The winbindd pid file's existence picks the lookup by SID.
    if (stat(TENV_WINBINDD_PID_FILE, &st) == 0) {
        char sid[1024] = {};
        // Only 1 means a SID was found. The 0 returned outside a domain is treated as failure here
        // too.
        if (TENVWinDomSidGet(sid, sizeof(sid)) != 1) {
            LOG_CODE(LOG_DEBUG, "Fail to get domain sid");
            return false;
        }
        char admins[515] = {};
        char enterprise[515] = {};
        // RIDs 512 and 519 are the well-known Domain Admins and Enterprise Admins groups of a
        // domain.
        const std::string sid512 = std::string(sid) + "-512";
        const std::string sid519 = std::string(sid) + "-519";
        if (TENVDomainNameGetBySid(sid512.c_str(), admins, sizeof(admins)) != 0) {
            syslog(LOG_DEBUG, "%s:%d TENVDomainNameGetBySid(%s) fail", __FILE_NAME__, __LINE__, sid512.c_str());
            return false;
        }
        if (TENVDomainNameGetBySid(sid519.c_str(), enterprise, sizeof(enterprise)) != 0) {
            syslog(LOG_DEBUG, "%s:%d TENVDomainNameGetBySid(%s) fail", __FILE_NAME__, __LINE__, sid519.c_str());
            return false;
        }
        if (!ListItemOk(admins) || !ListItemOk(enterprise)) {
            return false;
        }
        // The 4 counts the two '@', the comma and the terminator. Two 500-byte names need 1004,
        // within 1030.
        if (strlen(admins) + strlen(enterprise) + 4 > kValueBytes) {
            return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), false;
        }
        *value = std::string("@") + admins + ",@" + enterprise;
        return true;
    }
    if (!ListItemOk(workgroup)) {
        return false;
    }
    // The 36 counts the fixed text "@", "\Enterprise Admins,", "@" and "\Domain Admins" (35 bytes)
    // plus the terminator. The workgroup "CORP" needs 2*4+36 = 44.
    if (2 * strlen(workgroup) + 36 > kValueBytes) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), false;
    }
    *value = std::string("@") + workgroup + "\\Enterprise Admins,@" + workgroup + "\\Domain Admins";
    return true;
}

}  // namespace

int TENVGroupAddDomainAdminGrp(void)
{
    // Read, changed and written back under the share configuration's lock:
    // a share written meanwhile would be lost, or would overwrite this.
    qvx::FileLockHold lock(TLIBC_LOCK_SMB | LOCK_EX | LOCK_NB, 10);
    if (!lock.ok()) {
        LOG_CODE(LOG_ERR, "TLIBCFileLock(lock_smb) failed");
        return -1;
    }
    qvx::SzHash global(1024);
    if (!global) {
        LOG_CODE(LOG_ERR, "Failed to alloc hash, (%m)");
        return -1;
    }
    // Zero is treated like failure: an empty global section leaves nothing to check security in.
    if (TLIBCFileGetSection(TENV_SMB_CONF, "global", global.addr()) <= 0) {
        LOG_CODE(LOG_ERR, "TLIBCFileGetSection(%s, %s) fail (%m)", TENV_SMB_CONF, "global");
        return -1;
    }
    const char* security = TLIBCSzHashGetValue(global.get(), "security");
    if (security == nullptr) {
        LOG_CODE(LOG_ERR, "TLIBCSzHashGetValue(security) fail");
        return -1;
    }
    // For security modes other than ads and domain the value stays empty, so "admin users" is
    // written empty.
    std::string value;
    if (strcmp(security, "ads") == 0 || strcmp(security, "domain") == 0) {
        const char* workgroup = TLIBCSzHashGetValue(global.get(), "workgroup");
        if (workgroup == nullptr) {
            LOG_CODE(LOG_ERR, "TLIBCSzHashGetValue(workgroup) fail");
            return -1;
        }
        if (!AdminGroups(workgroup, &value)) {
            LOG_CODE(LOG_ERR, "TENVGroupGetDefaultDomainAdminGroup fail");
            return -1;
        }
    }
    if (TLIBCSzHashSetValue(global.addr(), "admin users", value.c_str()) < 0) {
        LOG_CODE(LOG_ERR, "Fail to TLIBCSzHashSetValue(%s) for %s section in %s", "admin users", "global",
                 TENV_SMB_CONF);
        return -1;
    }
    // Each key is written back as a tab-indented "key=value" line. Only a result of exactly 1
    // counts as success.
    if (TLIBCFileSetSection(TENV_SMB_CONF, "global", nullptr, global.get(), "\t%s=%s\n") != 1) {
        LOG_CODE(LOG_ERR, "Fail to TLIBCFileSetSection(%s, %s) for adding 'admin users'", TENV_SMB_CONF, "global");
        return -1;
    }
    return 0;
}
