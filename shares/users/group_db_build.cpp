/*
 * Fills a group cache from /etc/group: each line goes under its upper-cased name with its members
 * cleaned against the user cache, and that key goes under a zero-padded gid. TENVGroupDBBuild then
 * runs CurrentIdBuild on the id table and adds the domain and LDAP group lists, whose failures are
 * only logged and reported. It then loads the descriptions, and last stamps every table with its
 * source file's modification time through GroupDbConfSyncTimeSet.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "users_internal.h"

namespace {

using qvx::shares::ParseId;
using qvx::shares::UpperKey;

// Size of the key buffer handed to UpperKey; a name it rejects is skipped, not an error.
constexpr int kGroupKeyBytes = 129;

// Every "/etc/group" line with its member list cleaned against the user
// cache, and its name under its gid. A group whose name upper-cases like an
// earlier one's is skipped, gid and all (the first keeps the key).
int GroupLinesBuild(TENV_GROUP_DB* pDb, FILE* fp, TENV_USER_DB* pUsers)
{
    char key[kGroupKeyBytes];
    char* members = nullptr;
    int cbMembers = 0;
    qvx::Malloced<char> holdMembers;
    qvx::shares::LineReader lines(fp);
    std::string whole;
    while (lines.Next()) {
        char* line = lines.line();
        // The system's reader takes a line that ends after the gid as a
        // group without members: the cache holds it too, or a share list
        // naming it would lose it.
        if (std::count(line, line + strlen(line), ':') == 2) {
            // With "staff:x:50" the rebuilt text is "staff:x:50:", an empty member field.
            whole = std::string(line) + ":";
            line = whole.data();
        }
        std::string name;
        std::string gidText;
        char* memberField = nullptr;
        if (!qvx::shares::SplitAccountLine(line, &name, &gidText, &memberField)) {
            continue;
        }
        unsigned gid = 0;
        if (!ParseId(gidText.c_str(), &gid)) {
            TLIBC_LOG_ERR("bad gid [%s] of group %s", gidText.c_str(), name.c_str());
            return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
        }
        const int cleaned = TENVUserGetValidUserList2(memberField, &members, &cbMembers, nullptr, pUsers);
        // The members buffer is handed back to each call, so the holder lets go of the previous
        // pointer without freeing it, then takes the current one so it is freed once on any
        // return.
        holdMembers.release();
        holdMembers.reset(members);
        if (cleaned != 0) {
            TLIBC_LOG_ERR("TENVUserGetValidUserList2() failed! tenverr=0x%04X", TLIBCErrGet());
            return -1;
        }
        if (!UpperKey(name.c_str(), key, sizeof(key))) {
            continue;
        }
        // The stored value keeps the line's text up to the member field, colons included, followed
        // by the cleaned member list.
        const std::string value = std::string(line, memberField) + members;
        const int stored = qvx::shares::StoreFirst(pDb->pName, key, value.c_str(), "group", name.c_str());
        char idKey[17];
        // The gid is zero-padded to 16 digits, e.g. 50 gives "0000000000000050", and the key
        // length passed is 17 bytes, counting the terminating NUL.
        snprintf(idKey, sizeof(idKey), "%016u", gid);
        if (stored < 0) {
            return -1;
        }
        // Only a newly stored name (result 1) gets a gid entry, so a skipped duplicate's gid never
        // points at the first group's key.
        if (stored == 1 && TLIBCBdbSet(pDb->pId, idKey, static_cast<int>(sizeof(idKey)), key, strlen(key) + 1) != 0) {
            TLIBC_LOG_ERR("TLIBCBdbSet() failed! tenverr=0x%04X", TLIBCErrGet());
            return -1;
        }
    }
    // The reader stops at end of file or on a read error; not being at end means the read failed.
    if (!feof(fp)) {
        TLIBC_LOG_ERR("feof failed. errno=%d/%m", errno);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    return 0;
}

}  // namespace

int TENVGroupDBBuild(TENV_GROUP_DB* pDb)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != pDb->pName && nullptr != pDb->pId, -1);
    {
        qvx::File fp(fopen("/etc/group", "re"));
        if (!fp) {
            TLIBC_LOG_ERR("fopen(/etc/group) failed. errno=%d/%m", errno);
            return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
        }
        TENV_USER_DB* users = TENVUserDBOpen();
        if (users == nullptr) {
            return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
        }
        const int rc = GroupLinesBuild(pDb, fp.get(), users);
        // The user cache is closed before rc is checked, so it is closed on failure too.
        TENVUserDBClose(users);
        if (rc != 0) {
            return -1;
        }
    }
    if (qvx::shares::CurrentIdBuild(pDb->pId, "/etc/group", "_@GID__INDEX@_", 65536, 95536, "#CURRENT_GID") != 0) {
        return -1;
    }
    if (GroupDBDomainBuild(pDb->pName) != 0) {
        TLIBC_LOG_ERR("GroupDBDomainBuild() failed! tenverr=0x%04X", TLIBCErrGet());
        qvx::shares::ReportListBuildFailure();
    }
    if (GroupDBLDAPBuild(pDb->pName) != 0) {
        TLIBC_LOG_ERR("GroupDBLDAPBuild() failed! [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        qvx::shares::ReportListBuildFailure();
    }
    TLIBC_CHECK_ARG(nullptr != pDb->pDesc, -1);
    // A description joins only the group of its exact name.
    if (qvx::shares::LineBuild(pDb->pDesc, "/etc/group_desc", ":", 128, "group", pDb->pName) != 0) {
        return -1;
    }
    return GroupDbConfSyncTimeSet(pDb, nullptr, nullptr);
}

int GroupDbConfSyncTimeSet(TENV_GROUP_DB* pDb, FILE* fpGroup, FILE* fpGroupDesc)
{
    TLIBC_CHECK_ARG(nullptr != pDb, -1);
    const struct {
        const char* path;
        FILE* given;
        TLIBBDB* tables[2];
    } sources[] = {
        {"/etc/group", fpGroup, {pDb->pId, pDb->pName}},
        {"/etc/group_desc", fpGroupDesc, {pDb->pDesc, nullptr}},
    };
    // The modification time of /etc/group goes to the id and name tables, and that of
    // /etc/group_desc to the description table; the first failure returns, leaving earlier tables
    // already stamped.
    for (const auto& src : sources) {
        qvx::File own;
        FILE* fp = src.given;
        // A caller's file is used as is and not closed; only a file opened here is closed, when
        // own leaves scope at the end of the iteration.
        if (fp == nullptr) {
            own.reset(fopen(src.path, "re"));
            if (!own) {
                TLIBC_LOG_ERR("fopen(%s) failed. errno=%d/%m", src.path, errno);
                return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
            }
            fp = own.get();
        }
        struct stat st {};
        if (fstat(fileno(fp), &st) != 0) {
            TLIBC_LOG_ERR("stat [%s] failed!! errno=%d/%m", src.path, errno);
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
