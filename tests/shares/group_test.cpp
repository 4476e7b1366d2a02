// The group cache and the cleaning of user lists against both caches.
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "appliance.h"
#include "core/err.h"
#include "qvx/le.h"
#include "shares/user.h"
#include "users_fixture.h"

namespace {

using qvxtest::UsersTest;

// Fixture helpers read one record from the group cache's name table and run the user-list cleaner
// against caches opened afresh for each call.
class GroupTest : public UsersTest {
protected:
    // Returns "(absent)" when the lookup fails. The key length passed counts the terminating NUL,
    // so keys are looked up with it. The copy stops at the first NUL or after cb bytes, whichever
    // comes first.
    static std::string NameValue(TENV_GROUP_DB* db, const char* key)
    {
        void* data = nullptr;
        size_t cb = 0;
        std::string out = "(absent)";
        if (TLIBCBdbGet(db->pName, key, static_cast<int>(strlen(key) + 1), &data, &cb) == 0) {
            out.assign(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), cb));
        }
        TLIBCBdbFree(data);
        return out;
    }
    // Cleans list against the caches as they are now.
    static std::string Clean(const char* list, bool withGroups, int* rc = nullptr)
    {
        TENV_USER_DB* users = TENVUserDBOpen();
        // Without a group handle, an "@group" item cannot be checked, and the whole clean fails
        // (see the "@users" case at the end of ValidUserLists).
        TENV_GROUP_DB* groups = withGroups ? TENVGroupDBOpen() : nullptr;
        char* out = nullptr;
        int cb = 0;
        const int r = TENVUserGetValidUserList2(list, &out, &cb, groups, users);
        if (rc != nullptr) {
            *rc = r;
        }
        // out is only read when the call succeeded; any failure gives "(failed)".
        std::string s = r == 0 ? out : "(failed)";
        free(out);
        TENVGroupDBClose(groups);
        TENVUserDBClose(users);
        return s;
    }
    // Stores the current time, 4 bytes little-endian, under the expiry key; the length 17 is the
    // key's characters without a NUL. With this mark, a domain user the user cache does not hold
    // is dropped; without it, such a user is kept.
    static void MarkUserListFresh()
    {
        TENV_USER_DB* users = TENVUserDBOpen();
        ASSERT_NE(nullptr, users);
        unsigned char now[4];
        qvx::le::Put32(now, static_cast<uint32_t>(time(nullptr)));
        ASSERT_EQ(0, TLIBCBdbSet(users->pName, "#TENV@EXPIRE@TIME", 17, now, 4));
        TENVUserDBClose(users);
    }
};

TEST_F(GroupTest, GroupLinesAndDescriptions)
{
    WriteAccounts();
    // The group line "short:x" has too few fields, and "nocolon" has no separator for a
    // description.
    WriteGroups("users:x:100:admin,nobody,ADMIN,ghost\nempty:x:200:\nshort:x\n", "users:all users\nnocolon\n");
    TENV_GROUP_DB* db = TENVGroupDBOpen();
    ASSERT_NE(nullptr, db) << std::hex << TLIBCErrGet();
    // nobody dropped, ADMIN a repeat, ghost unknown; the stored spelling kept.
    EXPECT_EQ("users:x:100:Admin", NameValue(db, "USERS"));
    EXPECT_EQ("empty:x:200:", NameValue(db, "EMPTY"));
    // A group line with missing fields is left out of the name table entirely.
    EXPECT_EQ("(absent)", NameValue(db, "SHORT"));
    // The current gid is the highest gid seen among the groups, here 200 from "empty".
    EXPECT_EQ(200u, CurrentId(db->pId, "#CURRENT_GID"));
    char name[64];
    // The lookup takes the upper-cased key and its length, and returns the name in its stored
    // spelling.
    EXPECT_EQ(1, TENVGroupDBCheckExists(db, "USERS", 5, name, sizeof(name)));
    EXPECT_STREQ("users", name);
    EXPECT_EQ(0, TENVGroupDBCheckExists(db, "GHOST", 5, name, sizeof(name)));
    EXPECT_EQ(TENV_ERR_NO_GROUP, TLIBCErrGet());
    void* data = nullptr;
    size_t cb = 0;
    ASSERT_EQ(0, TLIBCBdbGet(db->pDesc, "USERS", 6, &data, &cb));
    EXPECT_STREQ("users:all users", static_cast<const char*>(data));
    TLIBCBdbFree(data);
    // Returns 0 while the sources are unchanged; touching the description file at 622 makes the
    // next check rebuild and return 1.
    EXPECT_EQ(0, TENVGroupDBCheckAndRebuild(&db));
    Touch("/etc/group_desc", 3000);
    EXPECT_EQ(1, TENVGroupDBCheckAndRebuild(&db));
    TENVGroupDBClose(db);
}

// Each case starts from no cache, so the open must build one and the build fails. It must log the
// cause and leave neither the temporary name table nor other temporary files.
TEST_F(GroupTest, FailedBuilds)
{
    struct Case {
        const char* group;
        const char* log;
    } cases[] = {
        // A group item: the build passes no group handle.
        {"bad:x:201:alice,@users\n", "TENVUserGetValidUserList2() failed! tenverr=0x4000"},
        {"bad:x:abc:\n", "bad gid [abc] of group bad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        WriteAccounts();
        RemoveCache();
        WriteGroups(c.group);
        // A failed build gives no handle at all, with the open error set.
        EXPECT_EQ(nullptr, TENVGroupDBOpen());
        EXPECT_EQ(TLIBC_ERR_OPEN, TLIBCErrGet());
        EXPECT_NE(std::string::npos, SyslogText().find(c.log));
        EXPECT_FALSE(PathExists("/tmp/.db.group.name.3211"));
        EXPECT_EQ("", TmpLeftovers());
    }
}

// The index line's value is taken only from 65536 to 95536. Outside that range, the current gid
// stays the highest group gid, 200: so 65535 and 95537 give 200, while 65536 and 95536 are taken
// as they stand.
TEST_F(GroupTest, CurrentGidFromTheIndexLine)
{
    struct Case {
        const char* line;
        unsigned expected;
    } cases[] = {
        {"#$_@GID__INDEX@_$65535$", 200},
        {"#$_@GID__INDEX@_$65536$", 65536},
        {"#$_@GID__INDEX@_$95536$", 95536},
        {"#$_@GID__INDEX@_$95537$", 200},
    };
    WriteAccounts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RemoveCache();
        // The group line gives 200 as the fallback gid, and the index line follows it.
        WriteGroups(std::string("empty:x:200:\n") + c.line + "\n");
        TENV_GROUP_DB* db = TENVGroupDBOpen();
        ASSERT_NE(nullptr, db);
        EXPECT_EQ(c.expected, CurrentId(db->pId, "#CURRENT_GID"));
        TENVGroupDBClose(db);
    }
}

TEST_F(GroupTest, DomainGroupList)
{
    WriteAccounts();
    SetDomain(true);
    WriteFile("/usr/tenv/etc/private/domain_group", "EXAMPLE\\staff:5\n");
    TENV_GROUP_DB* db = TENVGroupDBOpen();
    ASSERT_NE(nullptr, db);
    // A domain group is stored under its upper-cased key, backslash kept, with gid -1 and an empty
    // member list.
    EXPECT_EQ("EXAMPLE\\staff:x:-1:", NameValue(db, "EXAMPLE\\STAFF"));
    TENVGroupDBClose(db);
}

// A group file written with CR LF line ends: the last member keeps no CR
// (and so is not dropped as unknown); a list line that spells one of the
// cache's own records is skipped, and groups added afterwards are seen.
TEST_F(GroupTest, CrLfFilesAndListLinesSpellingRecords)
{
    WriteAccounts();
    WriteGroups(CrLf("users:x:100:Admin,alice\n"), CrLf("users:all users\n"));
    SetDomain(true);
    // "#tenv@deprecated" and "#current_gid" upper-case to record keys the cache keeps for itself,
    // so they are skipped instead of overwriting those records.
    WriteFile("/usr/tenv/etc/private/domain_group", "EXAMPLE\\staff:5\n#tenv@deprecated:6\n#current_gid:7\n");
    TENV_GROUP_DB* db = TENVGroupDBOpen();
    ASSERT_NE(nullptr, db);
    EXPECT_EQ("users:x:100:Admin,alice", NameValue(db, "USERS"));
    EXPECT_EQ("EXAMPLE\\staff:x:-1:", NameValue(db, "EXAMPLE\\STAFF"));
    // The deprecated flag stays 0, showing the list line did not reach that record.
    EXPECT_EQ(0, TLIBCBdbDeprecatedGet(db->pName));
    void* data = nullptr;
    size_t cb = 0;
    ASSERT_EQ(0, TLIBCBdbGet(db->pDesc, "USERS", 6, &data, &cb));
    EXPECT_STREQ("users:all users", static_cast<const char*>(data));
    TLIBCBdbFree(data);
    TENVGroupDBClose(db);
    // The appended group is seen on the next open because the group file has changed.
    AppendFile("/etc/group", "staff:x:300:\n");
    db = TENVGroupDBOpen();
    ASSERT_NE(nullptr, db);
    EXPECT_EQ("staff:x:300:", NameValue(db, "STAFF"));
    TENVGroupDBClose(db);
}

TEST_F(GroupTest, ValidUserLists)
{
    WriteAccounts();
    struct Case {
        const char* what;
        bool domain;
        bool userListFresh;
        bool withGroups;
        const char* list;
        const char* expected;
    } cases[] = {
        {"local names", false, false, false, "alice,,NOBODY,ALICE,ghost,Admin", "alice,Admin"},
        {"domain off", false, false, false, "EXAMPLE\\dave,alice", "alice"},
        {"domain, stale list", true, false, false, "EXAMPLE\\dave,alice", "EXAMPLE\\dave,alice"},
        {"domain, fresh list", true, true, false, "EXAMPLE\\dave,alice", "alice"},
        {"groups", false, false, true, "@USERS,@ghost,alice", "@users,alice"},
        {"empty", false, false, false, "", ""},
    };
    // Domain mode and freshness are set before the cache is removed and rebuilt, so each case sees
    // only its own settings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetDomain(c.domain);
        RemoveCache();
        if (c.userListFresh) {
            MarkUserListFresh();
        }
        EXPECT_EQ(c.expected, Clean(c.list, c.withGroups));
    }
    int rc = 0;
    // No group handle is passed, so the group item makes the clean fail with a format error.
    EXPECT_EQ("(failed)", Clean("@users", false, &rc));
    EXPECT_EQ(TLIBC_ERR_BAD_FORMAT, TLIBCErrGet());
}

// Groups whose names upper-case alike: the first keeps the key, its gid
// alone is kept, and neither a user list nor a group's member list takes
// the other group or the other user for the first.
TEST_F(GroupTest, NamesThatUpperCaseAlikeAreTwoGroups)
{
    // The name has a dotless i, so it upper-cases to the same key as the plain spelling.
    const std::string dotless = "adm\u0131n";
    WriteAccounts();
    WriteFile("/etc/passwd", "admin:x:1024:100::/home/a:/bin/sh\n" + dotless + ":x:1500:100::/home/b:/bin/sh\n");
    WriteFile("/etc/shadow", "admin:$1$a:19000:0:99999:7:::\n" + dotless + ":$1$b:19000:0:99999:7:::\n", 0600);
    WriteGroups("admins:x:1000:" + dotless + ",admin\n" + dotless + "s:x:1001:" + dotless + "\n",
                dotless + "s:theirs\nadmins:ours\n");
    TENV_GROUP_DB* db = TENVGroupDBOpen();
    ASSERT_NE(nullptr, db);
    // Only admin stays in the members; the other user upper-cases to the same key and is dropped.
    EXPECT_EQ("admins:x:1000:admin", NameValue(db, "ADMINS"));
    void* data = nullptr;
    size_t cb = 0;
    ASSERT_EQ(0, TLIBCBdbGet(db->pDesc, "ADMINS", 7, &data, &cb));
    EXPECT_STREQ("admins:ours", static_cast<const char*>(data));
    TLIBCBdbFree(data);
    data = nullptr;
    // Ids are keyed by the gid as 16 digits plus NUL; the second group's gid 1001 has no record.
    EXPECT_NE(0, TLIBCBdbGet(db->pId, "0000000000001001", 17, &data, &cb));
    TLIBCBdbFree(data);
    TENVGroupDBClose(db);
    const std::string both = "@" + dotless + "s,@admins," + dotless + ",admin";
    // Only the group and the user that hold the keys remain; the look-alike names are dropped, not
    // mapped onto them.
    EXPECT_EQ("@admins,admin", Clean(both.c_str(), true));
    EXPECT_EQ("", Clean(("@" + dotless + "s").c_str(), true));
}

// Names of the domain and LDAP group lists that spell a local group leave
// the local group in its place.
TEST_F(GroupTest, ListNamesSpellingLocalGroupsAreSkipped)
{
    WriteAccounts();
    SetDomain(true);
    WriteFile("/etc/tenvinfo.conf", "runsamba=yes\nldapbinded=yes\n");
    WriteFile("/usr/tenv/etc/private/domain_group", "users:1\nstaff:2\n");
    WriteFile("/usr/tenv/etc/private/ldap_group", "USERS:3\nStaff:4\n");
    TENV_GROUP_DB* db = TENVGroupDBOpen();
    ASSERT_NE(nullptr, db);
    // Neither the domain spelling "users" nor the LDAP spelling "USERS" replaces the local group's
    // record.
    EXPECT_EQ("users:x:100:Admin", NameValue(db, "USERS"));
    EXPECT_EQ("staff:x:-1:", NameValue(db, "STAFF"));
    TENVGroupDBClose(db);
}

}  // namespace
