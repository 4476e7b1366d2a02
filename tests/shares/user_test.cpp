// The user record, the lookups by name and by uid, and the user cache: its
// build, its staleness rules and the whole-set rebuild.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "appliance.h"
#include "core/err.h"
#include "core/unicode.h"
#include "kdouble.h"
#include "qvx/le.h"
#include "shares/share.h"
#include "shares/user.h"
#include "users_fixture.h"

namespace {

using qvxtest::UsersTest;

class UserTest : public UsersTest {
protected:
    // A user's application privileges as the cache holds them; "(absent)"
    // alone when it holds none.
    static std::vector<std::string> AppPrivileges(TENV_USER_DB* db, const char* key)
    {
        void* data = nullptr;
        size_t cb = 0;
        std::vector<std::string> out;
        if (TLIBCBdbGet(db->pAppPrivilege, key, static_cast<int>(strlen(key) + 1), &data, &cb) != 0) {
            return {"(absent)"};
        }
        if (TLIBSZLIST* list = TLIBCListDBUnpack(data, static_cast<int>(cb))) {
            for (int i = 0; i < list->nItem; ++i) {
                out.emplace_back(TLIBCSzListGet(list, i));
            }
            TLIBCSzListFree(list);
        }
        TLIBCBdbFree(data);
        return out;
    }
};

TEST_F(UserTest, RecordPacksStringsAndRefusesItsOwn)
{
    TENV_USER* u = nullptr;
    ASSERT_EQ(0, TENVUserAlloc(&u, "alice", "hash", 1001, 100, nullptr, "/home", "/bin/sh", 5, 1, nullptr));
    // Header, then "alice\0hash\0/home\0/bin/sh\0"; absent strings at the last byte.
    EXPECT_EQ(sizeof(TENV_USER) + 6 + 5 + 6 + 8, u->cbAlloc);
    EXPECT_EQ(reinterpret_cast<char*>(u) + sizeof(TENV_USER), u->szName);
    EXPECT_EQ(reinterpret_cast<char*>(u) + u->cbAlloc - 1, u->szGecos);
    EXPECT_EQ(u->szGecos, u->szMisc);
    EXPECT_STREQ("", u->szMisc);
    EXPECT_STREQ("/bin/sh", u->szShell);
    EXPECT_EQ(TENV_USER_LOCAL, u->nameKind);
    EXPECT_EQ(0, u->miscValue);
    // A string of the block itself may move with it: refused.
    EXPECT_EQ(-1, TENVUserAlloc(&u, u->szName, nullptr, 0, 0, nullptr, nullptr, nullptr, -1, 0, nullptr));
    EXPECT_EQ(TLIBC_ERR_BAD_PARAM, TLIBCErrGet());
    // Regrown for a longer record, sized exactly.
    const std::string longName(300, 'b');
    ASSERT_EQ(0, TENVUserAlloc(&u, longName.c_str(), nullptr, 1, 2, "g", nullptr, nullptr, -1, 0, "m"));
    EXPECT_EQ(sizeof(TENV_USER) + 301 + 2 + 2, u->cbAlloc);
    EXPECT_EQ(longName, u->szName);
    EXPECT_STREQ("", u->szPasswd);
    EXPECT_EQ(-1, TENVUserAlloc(&u, "", nullptr, 0, 0, nullptr, nullptr, nullptr, -1, 0, nullptr));
    TENVUserFree(u);
    TENVUserFree(nullptr);

    EXPECT_EQ(0, TENVUserNameTypeGet(nullptr));
    EXPECT_EQ(TENV_USER_DOMAIN, TENVUserNameTypeGet("EX\\a@b"));
    EXPECT_EQ(TENV_USER_LDAP, TENVUserNameTypeGet("a@b"));
    EXPECT_EQ(TENV_USER_LOCAL, TENVUserNameTypeGet("a"));
}

TEST_F(UserTest, LocalUsersFromTheCache)
{
    WriteAccounts();
    struct Case {
        const char* name;
        unsigned uid;
        int locked;
        int miscValue;
        const char* misc;
        const char* gecos;
    } cases[] = {
        {"Admin", 0, 1, 7, "x:y", "Admin;x"},  // minimum 0, maximum 0; ";;" decoded
        {"alice", 1001, 0, 0, "", "Alice:A"},  // no tenvuser.conf line; ";," decoded
        {"ALICE", 1001, 0, 0, "", "Alice:A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TENV_USER* u = nullptr;
        ASSERT_EQ(0, TENVUserGet(c.name, &u)) << std::hex << TLIBCErrGet();
        EXPECT_EQ(c.uid, u->uid);
        EXPECT_EQ(c.locked, u->bPasswdChangeLocked);
        EXPECT_EQ(c.miscValue, u->miscValue);
        EXPECT_STREQ(c.misc, u->szMisc);
        EXPECT_STREQ(c.gecos, u->szGecos);
        TENVUserFree(u);
    }
    TENV_USER* u = nullptr;
    ASSERT_EQ(0, TENVUserGetByUid(1001, &u));
    EXPECT_STREQ("alice", u->szName);
    EXPECT_STREQ("$1$alice", u->szPasswd);
    EXPECT_EQ(20000, u->expireDay);
    EXPECT_EQ(100u, u->gid);
    TENVUserFree(u);
    EXPECT_EQ(-1, TENVUserGet("ghost", &u));
    EXPECT_EQ(TENV_ERR_NO_USER, TLIBCErrGet());
}

TEST_F(UserTest, DomainAndLdapNamesFromTheNameService)
{
    WriteAccounts();
    const long today = time(nullptr) / 86400;
    AppendFile("/etc/shadow", "EXAMPLE\\alice:$1$dom:" + std::to_string(today) + ":3:99:7::30000:\n");
    struct Case {
        const char* name;
        int kind;
        const char* passwd;
        int expire;
        int locked;
    } cases[] = {
        {"EXAMPLE\\alice", TENV_USER_DOMAIN, "$1$dom", 30000, 1},  // changed today, minimum 3 days
        {"bob@ldap.example", TENV_USER_LDAP, "", -1, 0},           // no shadow entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveCache();
        TENV_USER* u = nullptr;
        ASSERT_EQ(0, TENVUserGet(c.name, &u)) << std::hex << TLIBCErrGet();
        EXPECT_STREQ(c.name, u->szName);
        EXPECT_EQ(c.kind, u->nameKind);
        EXPECT_STREQ(c.passwd, u->szPasswd);
        EXPECT_EQ(c.expire, u->expireDay);
        EXPECT_EQ(c.locked, u->bPasswdChangeLocked);
        EXPECT_STREQ("", u->szMisc);
        TENVUserFree(u);
        // The cache was never built for them.
        EXPECT_FALSE(PathExists("/tmp/.db.user.name.3211"));
    }
    // Its uid is in the cache under a domain name: answered by the name service.
    TENV_USER* u = nullptr;
    ASSERT_EQ(0, TENVUserGetByUid(900, &u));
    EXPECT_STREQ("EXAMPLE\\alice", u->szName);
    EXPECT_STREQ("$1$dom", u->szPasswd);
    TENVUserFree(u);
    EXPECT_EQ(-1, TENVUserGet("nobody@ldap.example", &u));
    EXPECT_EQ(TENV_ERR_NO_USER, TLIBCErrGet());
}

TEST_F(UserTest, LocalNamesNeverAskTheNameService)
{
    WriteAccounts();
    // The name service no longer knows anyone; the cache still answers.
    WriteFile("/etc/nsswitch.conf", "passwd: dns\nshadow: dns\ngroup: files\n");
    TENV_USER* u = nullptr;
    ASSERT_EQ(0, TENVUserGet("alice", &u)) << std::hex << TLIBCErrGet();
    EXPECT_EQ(1001u, u->uid);
    TENVUserFree(u);
}

TEST_F(UserTest, ExpiresAtTheEndOfTheDayInLocalTime)
{
    WriteFile("/etc/TZ", "Europe/Berlin\n");
    // Day 19900 is 2024-06-26; Berlin runs two hours ahead in summer.
    const long endUtc = (19900L + 1) * 86400 - 2 * 3600;
    struct Case {
        int day;
        long now;
        int expired;
    } cases[] = {
        {-1, endUtc + 86400 * 1000L, 0},
        {19900, endUtc - 1, 0},  // 23:59:59 local of the day
        {19900, endUtc, 1},
        {19899, endUtc - 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        qvxtest::KDouble::SetClock(c.now);
        EXPECT_EQ(c.expired, TENVUserCheckExpired(c.day));
    }
}

TEST_F(UserTest, CacheFilesAndRecords)
{
    WriteAccounts();
    TENV_USER_DB* db = TENVUserDBOpen();
    ASSERT_NE(nullptr, db);
    for (const char* suffix : {".name", ".misc", ".shadow", ".smb", ".uid", ".appprivilege"}) {
        struct stat st {};
        const std::string path = std::string("/tmp/.db.user") + suffix + ".3211";
        ASSERT_EQ(0, stat(path.c_str(), &st)) << path;
        const bool secret = strcmp(suffix, ".shadow") == 0 || strcmp(suffix, ".smb") == 0;
        EXPECT_EQ(secret ? 0600u : 0644u, st.st_mode & 07777) << path;
    }
    EXPECT_EQ(1001u, CurrentId(db->pUid, "#CURRENT_UID"));
    char name[64];
    EXPECT_EQ(1, TENVUserDBCheckExists(db, "ADMIN", 5, name, sizeof(name)));
    EXPECT_STREQ("Admin", name);
    EXPECT_EQ(1, TENVUserDBCheckExists(db, "ADMIN", 5, nullptr, 0));
    EXPECT_EQ(0, TENVUserDBCheckExists(db, "ADMIN", 5, name, 5));
    EXPECT_EQ(0, TENVUserDBCheckExists(db, "GHOST", 5, name, sizeof(name)));
    // The application privileges: the other fields, decoded and sorted.
    EXPECT_EQ((std::vector<std::string>{"a:b", "z"}), AppPrivileges(db, "ALICE"));
    TENVUserDBClose(db);
    TENVUserDBClose(nullptr);
}

TEST_F(UserTest, CurrentUidFromTheIndexLine)
{
    struct Case {
        const char* line;
        unsigned expected;
    } cases[] = {
        {"#$_@UID__INDEX@_$1023$", 1001},  // out of range: the largest uid
        {"#$_@UID__INDEX@_$1024$", 1024}, {"x #$_@UID__INDEX@_$5120$", 5120},
        {"#$_@UID__INDEX@_$5121$", 1001}, {"#$_@UID__INDEX@_$2000", 1001},  // no closing "$"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteAccounts(std::string(c.line) + "\nAdmin:7:x:y\n");
        TENV_USER_DB* db = TENVUserDBOpen();
        ASSERT_NE(nullptr, db);
        EXPECT_EQ(c.expected, CurrentId(db->pUid, "#CURRENT_UID"));
        TENVUserDBClose(db);
        RemoveCache();
    }
}

TEST_F(UserTest, StalenessRules)
{
    WriteAccounts();
    TENV_USER_DB* db = TENVUserDBOpen();
    ASSERT_NE(nullptr, db);
    EXPECT_EQ(0, TENVUserDBCheckAndRebuild(&db));
    // The password file of file sharing alone does not make the cache stale.
    Touch("/usr/tenv/etc/private/smbpasswd", 1000);
    EXPECT_EQ(0, TENVUserDBCheckAndRebuild(&db));
    for (const char* source : {"/etc/passwd", "/etc/tenvuser.conf", "/etc/shadow", "/etc/tenvappprivilege.conf"}) {
        SCOPED_TRACE(source);
        Touch(source, 2000);
        EXPECT_EQ(1, TENVUserDBCheckAndRebuild(&db));
        EXPECT_EQ(0, TENVUserDBCheckAndRebuild(&db));
    }
    // Size: 8192 bytes is a built file, one byte less is not.
    struct stat st {};
    ASSERT_EQ(0, stat("/tmp/.db.user.misc.3211", &st));
    ASSERT_GE(st.st_size, 8192);
    ASSERT_EQ(0, truncate("/tmp/.db.user.misc.3211", 8192));
    EXPECT_EQ(0, TENVUserDBCheckAndRebuild(&db));
    ASSERT_EQ(0, truncate("/tmp/.db.user.misc.3211", 8191));
    EXPECT_EQ(1, TENVUserDBCheckAndRebuild(&db));
    ASSERT_EQ(0, stat("/tmp/.db.user.misc.3211", &st));
    EXPECT_GE(st.st_size, 8192);
    TENVUserDBClose(db);
}

TEST_F(UserTest, HolderOfTheOldSetReopens)
{
    WriteAccounts();
    TENV_USER_DB* db = TENVUserDBOpen();
    ASSERT_NE(nullptr, db);
    EXPECT_EQ(0, InChild([] {
                  AppendFile("/etc/passwd", "carol:x:1002:100::/home/carol:/bin/sh\n");
                  AppendFile("/etc/shadow", "carol:$1$c:19000:0:99999:7:::\n");
                  Touch("/etc/passwd", 5000);
                  TENV_USER_DB* other = TENVUserDBOpen();
                  const int ok = other != nullptr && TENVUserDBCheckExists(other, "CAROL", 5, nullptr, 0) == 1;
                  TENVUserDBClose(other);
                  return ok ? 0 : 1;
              }));
    EXPECT_EQ(1, TLIBCBdbDeprecatedGet(db->pName));
    EXPECT_EQ(0, TENVUserDBCheckExists(db, "CAROL", 5, nullptr, 0));
    EXPECT_EQ(1, TENVUserDBCheckAndRebuild(&db));
    EXPECT_EQ(1, TENVUserDBCheckExists(db, "CAROL", 5, nullptr, 0));
    EXPECT_EQ(0, TLIBCBdbDeprecatedGet(db->pName));
    TENVUserDBClose(db);
}

TEST_F(UserTest, FailedBuildKeepsTheLiveSet)
{
    WriteAccounts();
    TENV_USER_DB* db = TENVUserDBOpen();
    ASSERT_NE(nullptr, db);
    const auto before = Inode("/tmp/.db.user.name.3211");
    AppendFile("/etc/passwd", "mallory:x:abc:100::/:/bin/sh\n");
    Touch("/etc/passwd", 4000);
    EXPECT_EQ(-1, TENVUserDBCheckAndRebuild(&db));
    EXPECT_EQ(before, Inode("/tmp/.db.user.name.3211"));
    EXPECT_EQ(1, TENVUserDBCheckExists(db, "ALICE", 5, nullptr, 0));
    EXPECT_EQ("", TmpLeftovers());
    TENVUserDBClose(db);
}

TEST_F(UserTest, TemporarySetIsBuiltFromNothing)
{
    WriteAccounts();
    // A dead process of this pid left an empty set behind.
    const std::string tmp = "/tmp/.db.user.tmp." + std::to_string(getpid());
    for (const char* suffix : {".name", ".misc", ".shadow", ".smb", ".uid", ".appprivilege"}) {
        WriteFile(tmp + suffix + ".3211", "");
    }
    ASSERT_EQ(0, TENVUserDBRebuild());
    TENV_USER_DB* db = TENVUserDBOpen();
    ASSERT_NE(nullptr, db);
    EXPECT_EQ(1, TENVUserDBCheckExists(db, "ALICE", 5, nullptr, 0));
    EXPECT_EQ(0, TENVUserDBCheckAndRebuild(&db));
    TENVUserDBClose(db);
    EXPECT_EQ("", TmpLeftovers());
}

// A source changed after its cache was built, its modification time put back
// to the nanosecond: to the whole-second records, a change made within the
// second of the build. Each cache sees it at its next open.
TEST_F(UserTest, ChangeWithinTheSecondOfTheBuildIsSeen)
{
    WriteAccounts();
    WriteFile(TENV_SHARE_CONF, "[data]\n\tpath=/volume1/data\n");
    struct Case {
        const char* source;
        const char* line;
        bool (*found)();
    } cases[] = {
        {"/etc/passwd", "carol:x:1002:100::/home/carol:/bin/sh\n",
         [] {
             TENV_USER_DB* db = TENVUserDBOpen();
             const bool found = db != nullptr && TENVUserDBCheckExists(db, "CAROL", 5, nullptr, 0) == 1;
             TENVUserDBClose(db);
             return found;
         }},
        {"/etc/group", "staff:x:200:alice\n",
         [] {
             TENV_GROUP_DB* db = TENVGroupDBOpen();
             const bool found = db != nullptr && TENVGroupDBCheckExists(db, "STAFF", 5, nullptr, 0) == 1;
             TENVGroupDBClose(db);
             return found;
         }},
        {TENV_SHARE_CONF, "[more]\n\tpath=/volume1/more\n",
         [] {
             TENV_SHARE* share = nullptr;
             const bool found = TENVShareGet("more", &share) == 0;
             TENVShareFree(share);
             return found;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_FALSE(c.found());  // built without the line
        AppendKeepingTime(c.source, c.line);
        EXPECT_TRUE(c.found());
    }
}

// Adds an account as the account tools do: under a lock of their own, each
// file written anew and renamed into place.
void AddAccount(const std::string& name, unsigned uid)
{
    const int lock = open("/tmp/accounts.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    flock(lock, LOCK_EX);
    for (const auto& [path, line] :
         {std::pair{std::string("/etc/shadow"), name + ":$1$x:19000:0:99999:7:::\n"},
          std::pair{std::string("/etc/passwd"), name + ":x:" + std::to_string(uid) + ":100::/home:/bin/sh\n"}}) {
        const std::string next = path + ".new";
        qvxtest::ApplianceTest::WriteFile(next, qvxtest::ApplianceTest::ReadFile(path) + line, 0600);
        rename(next.c_str(), path.c_str());
    }
    close(lock);
}

TEST_F(UserTest, AccountsAddedByTwoProcessesAreFoundAtOnce)
{
    WriteAccounts();
    TENVUserDBClose(TENVUserDBOpen());
    // Each process adds its accounts and looks each one up at once; its exit
    // status is the number it did not find.
    auto adder = [](unsigned first) {
        int missed = 0;
        for (unsigned uid = first; uid < first + 150; ++uid) {
            const std::string name = "u" + std::to_string(uid);
            AddAccount(name, uid);
            TENV_USER* u = nullptr;
            missed += TENVUserGet(name.c_str(), &u) == 0 && u->uid == uid ? 0 : 1;
            TENVUserFree(u);
        }
        return std::min(missed, 255);
    };
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            _exit(adder(2000 + 1000 * static_cast<unsigned>(i)));
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(0, WEXITSTATUS(status)) << "lookups missed";
    }
}

TEST_F(UserTest, KilledRebuildsLeaveNothingBehind)
{
    WriteAccounts();
    WriteFile(TENV_SHARE_CONF, "[data]\n\tpath=/volume1/data\n");
    // A rebuild held inside its build: it waits for "/etc/tenvuser.conf",
    // a FIFO, which the test opens once the build reads it.
    ASSERT_EQ(0, unlink("/etc/tenvuser.conf"));
    ASSERT_EQ(0, mkfifo("/etc/tenvuser.conf", 0644));
    const pid_t held = fork();
    ASSERT_GE(held, 0);
    if (held == 0) {
        _exit(TENVUserDBRebuild() == 0 ? 0 : 1);
    }
    const int fifo = open("/etc/tenvuser.conf", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const std::string heldSet = ".db.user.tmp." + std::to_string(held);
    EXPECT_NE(std::string::npos, TmpLeftovers().find(heldSet + ".name.3211"));
    // Another rebuild (failing on a missing source) leaves the live one's set.
    ASSERT_EQ(0, rename("/etc/passwd", "/etc/passwd.away"));
    EXPECT_EQ(-1, TENVUserDBRebuild());
    ASSERT_EQ(0, rename("/etc/passwd.away", "/etc/passwd"));
    EXPECT_NE(std::string::npos, TmpLeftovers().find(heldSet + ".name.3211"));
    kill(held, SIGKILL);
    int status = 0;
    ASSERT_EQ(held, waitpid(held, &status, 0));
    close(fifo);
    ASSERT_EQ(0, unlink("/etc/tenvuser.conf"));
    WriteFile("/etc/tenvuser.conf", "Admin:7:x:y\n");
    // Sets of every cache left by dead processes, as rebuilds before this
    // one left them (no lock file): the next rebuild of each removes them.
    const std::string dead = std::to_string(held);
    for (const char* name : {".name.3211", ".misc.3211", ".uid.3211"}) {
        WriteFile("/tmp/.db.user.tmp.1" + dead + name, "");
    }
    WriteFile("/tmp/.db.group.tmp." + dead + ".id.3211", "");
    WriteFile("/tmp/.db.tenvshare.tmp." + dead, "");
    WriteFile("/tmp/.db.user.tmp.x" + dead + ".name.3211", "not a set");
    ASSERT_EQ(0, TENVUserDBRebuild());
    ASSERT_EQ(0, TENVGroupDBRebuild());
    ASSERT_EQ(0, TENVShareDBRebuild());
    EXPECT_EQ(".db.user.tmp.x" + dead + ".name.3211 ", TmpLeftovers());
}

// A rebuild after a password change, killed after each of its renames but
// the last: the live set is then part new, part old, and the next open must
// not take it as fresh, or the old hashes stay until some other rebuild.
TEST_F(UserTest, RebuildKilledBetweenRenamesLeavesNoOldPassword)
{
    for (const char* file : {".name", ".misc", ".shadow", ".smb", ".uid"}) {
        SCOPED_TRACE(file);
        RemoveCache();
        WriteAccounts();
        TENVUserDBClose(TENVUserDBOpen());
        // The password change: both hashes anew, passwd as it was.
        WriteFile("/etc/shadow",
                  "Admin:$1$admin:19000:0:0:7:::\n"
                  "alice:$1$new:19000:0:99999:7::20000:\n",
                  0600);
        WriteFile("/usr/tenv/etc/private/smbpasswd", "alice:1001:NEW:NEW:[U ]:LCT-1:\n", 0600);
        qvxtest::KDouble::AddRule(std::string("kill call=rename req=rename path=/tmp/.db.user") + file + ".3211");
        EXPECT_EQ(128 + SIGKILL, InChild([] { return TENVUserDBRebuild() == 0 ? 0 : 1; }));
        qvxtest::KDouble::Clear();

        TENV_USER_DB* db = TENVUserDBOpen();
        ASSERT_NE(nullptr, db);
        void* data = nullptr;
        size_t cb = 0;
        ASSERT_EQ(0, TLIBCBdbGet(db->pSmb, "ALICE", 6, &data, &cb));
        EXPECT_EQ("alice:1001:NEW:NEW:[U ]:LCT-1:", std::string(static_cast<const char*>(data)));
        TLIBCBdbFree(data);
        TENV_USER* u = nullptr;
        ASSERT_EQ(0, TENVUserDBGet(db, "ALICE", &u));
        EXPECT_STREQ("$1$new", u->szPasswd);
        TENVUserFree(u);
        TENVUserDBClose(db);
    }
}

TEST_F(UserTest, DomainAndLdapLists)
{
    WriteAccounts();
    WriteFile("/usr/tenv/etc/private/domain_user", "EXAMPLE\\dave:1\nno colon here\n");
    WriteFile("/usr/tenv/etc/private/ldap_user", "eve@ldap.example:5\n");
    struct Case {
        bool domain;
        const char* ldapbinded;  // nullptr: absent
        bool dave;
        bool eve;
    } cases[] = {
        {false, nullptr, false, false},
        {true, "YES", true, true},
        {true, "no", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dave);
        SetDomain(c.domain);
        WriteFile("/etc/tenvinfo.conf", std::string("runsamba=yes\n") +
                                            (c.ldapbinded ? std::string("ldapbinded=") + c.ldapbinded + "\n" : ""));
        RemoveCache();
        TENV_USER_DB* db = TENVUserDBOpen();
        ASSERT_NE(nullptr, db);
        char name[64] = "";
        EXPECT_EQ(c.dave, TENVUserDBCheckExists(db, "EXAMPLE\\DAVE", 12, name, sizeof(name)) == 1);
        EXPECT_EQ(c.eve, TENVUserDBCheckExists(db, "EVE@LDAP.EXAMPLE", 16, nullptr, 0) == 1);
        if (c.dave) {
            EXPECT_STREQ("EXAMPLE\\dave", name);
            int t = 0;
            EXPECT_EQ(0, TLIBCBdbFileSyncTimeGet(db->pName, "/usr/tenv/etc/private/domain_user", &t));
        }
        TENVUserDBClose(db);
    }
    EXPECT_TRUE(ToolCalls("tenvlogset1").empty());
    // A missing list is reported and the build goes on.
    SetDomain(true);
    unlink("/usr/tenv/etc/private/domain_user");
    RemoveCache();
    TENV_USER_DB* db = TENVUserDBOpen();
    ASSERT_NE(nullptr, db);
    EXPECT_EQ(1, TENVUserDBCheckExists(db, "ALICE", 5, nullptr, 0));
    TENVUserDBClose(db);
    ASSERT_EQ(1u, ToolCalls("tenvlogset1").size());
    EXPECT_EQ("sys err 0x1180050A", ToolCalls("tenvlogset1")[0]);
}

bool Found(const char* name)
{
    TENV_USER* u = nullptr;
    const bool found = TENVUserGet(name, &u) == 0;
    TENVUserFree(u);
    return found;
}

// A list line (or any account line) that spells one of the cache's own
// records is no account: were it stored, it would stand in for the record,
// and the cache would never be rebuilt again. A record that cannot be read
// rebuilds the cache rather than pass it as fresh.
TEST_F(UserTest, LinesSpellingTheCachesOwnRecordsAreSkipped)
{
    WriteAccounts();
    SetDomain(true);
    WriteFile("/etc/tenvinfo.conf", "runsamba=yes\nldapbinded=yes\n");
    WriteFile("/usr/tenv/etc/private/ldap_user",
              "bob@ldap:1\n#tenv@deprecated:2\n#Qvx@Sync@Proof@/etc/passwd:3\n#current_uid:4\n#staff:5\n");
    WriteFile("/usr/tenv/etc/private/domain_user", "#TENV@SYNC@TIME@/usr/tenv/etc/private/domain_user:1\n");
    TENV_USER_DB* db = TENVUserDBOpen();
    ASSERT_NE(nullptr, db);
    EXPECT_EQ(1, TENVUserDBCheckExists(db, "BOB@LDAP", 8, nullptr, 0));
    EXPECT_EQ(1, TENVUserDBCheckExists(db, "#STAFF", 6, nullptr, 0));
    EXPECT_EQ(0, TLIBCBdbDeprecatedGet(db->pName));
    TENVUserDBClose(db);
    EXPECT_NE(std::string::npos, SyslogText().find("#tenv@deprecated"));

    // Accounts added and removed afterwards are seen at once.
    AppendFile("/etc/passwd", "carol:x:1002:100::/home/carol:/bin/sh\n");
    AppendFile("/etc/shadow", "carol:$1$carol:19000:0:99999:7:::\n");
    EXPECT_TRUE(Found("carol"));
    WriteFile("/etc/passwd", "Admin:x:0:0::/root:/bin/sh\ncarol:x:1002:100::/home/carol:/bin/sh\n");
    EXPECT_FALSE(Found("alice"));

    // A deprecated mark that no longer reads as one rebuilds the cache.
    TLIBBDB* misc = TLIBCBdbOpen("/tmp/.db.user.misc.3211", O_RDWR, 0);
    ASSERT_NE(nullptr, misc);
    ASSERT_EQ(0, TLIBCBdbSet(misc, "#TENV@DEPRECATED", 17, "junk:x", 7));
    TLIBCBdbClose(misc);
    AppendFile("/etc/passwd", "dave:x:1003:100::/home/dave:/bin/sh\n");
    AppendFile("/etc/shadow", "dave:$1$dave:19000:0:99999:7:::\n");
    EXPECT_TRUE(Found("dave"));
}

// Account files written with CR LF line ends: the CR is no part of the last
// field. A privilege line whose name is not UTF-8 is skipped, not the cache.
TEST_F(UserTest, CrLfFilesAndADamagedPrivilegeLine)
{
    WriteAccounts();
    for (const char* path : {"/etc/passwd", "/etc/shadow", "/etc/tenvuser.conf"}) {
        WriteFile(path, CrLf(ReadFile(path)));
    }
    WriteFile("/etc/tenvappprivilege.conf", CrLf("\xff\xfe:z\nalice:z:a;,b\n"));
    TENV_USER* u = nullptr;
    ASSERT_EQ(0, TENVUserGet("alice", &u)) << std::hex << TLIBCErrGet();
    EXPECT_STREQ("/bin/sh", u->szShell);
    EXPECT_EQ(20000, u->expireDay);
    TENVUserFree(u);
    u = nullptr;
    ASSERT_EQ(0, TENVUserGet("Admin", &u)) << std::hex << TLIBCErrGet();
    EXPECT_STREQ("x:y", u->szMisc);
    TENVUserFree(u);
    TENV_USER_DB* db = TENVUserDBOpen();
    ASSERT_NE(nullptr, db);
    EXPECT_EQ((std::vector<std::string>{"a:b", "z"}), AppPrivileges(db, "ALICE"));
    TENVUserDBClose(db);
}

// Two accounts whose names upper-case alike would share one key of the
// cache: the first line keeps it and the later account is not in the cache
// at all. No lookup answers one with the other, by name (in any letter case
// of the first), by uid or in a user list; the later one's shadow, misc and
// Samba lines join no account, even when they come first in their files.
TEST_F(UserTest, NamesThatUpperCaseAlikeAreTwoAccounts)
{
    WriteAccounts();
    struct Case {
        const char* first;
        const char* second;
        const char* firstInOtherCase;
    } cases[] = {
        {"admin", "adm\u0131n", "Admin"},  // a dotless i
        {"adm\u0131n", "admin", "Adm\u0131n"},
        {"strasse", "stra\u00dfe", "STRASSE"},
        {"stra\u00dfe", "strasse", "STRA\u00dfE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string first = c.first, second = c.second;
        WriteFile("/etc/passwd",
                  first + ":x:1024:100::/home/first:/bin/sh\n" + second + ":x:1500:100::/home/second:/bin/sh\n");
        WriteFile("/etc/shadow", second + ":$1$second:19000:0:99999:7:::\n" + first + ":$1$first:19000:0:99999:7:::\n",
                  0600);
        WriteFile("/etc/tenvuser.conf", second + ":9:second\n" + first + ":7:first\n");
        WriteFile("/usr/tenv/etc/private/smbpasswd",
                  second + ":1500:SS:SS:[U ]:LCT-0:\n" + first + ":1024:FF:FF:[U ]:LCT-0:\n", 0600);
        WriteFile("/etc/tenvappprivilege.conf", first + ":first\n" + second + ":second\n");
        RemoveCache();
        for (const char* name : {c.first, c.firstInOtherCase}) {
            TENV_USER* u = nullptr;
            ASSERT_EQ(0, TENVUserGet(name, &u)) << name << std::hex << TLIBCErrGet();
            EXPECT_STREQ(c.first, u->szName);
            EXPECT_EQ(1024u, u->uid);
            EXPECT_STREQ("$1$first", u->szPasswd);
            EXPECT_EQ(7, u->miscValue);
            EXPECT_STREQ("first", u->szMisc);
            TENVUserFree(u);
        }
        TENV_USER* u = nullptr;
        EXPECT_EQ(-1, TENVUserGet(c.second, &u));
        EXPECT_EQ(TENV_ERR_NO_USER, TLIBCErrGet());
        TENVUserFree(u);
        // By uid each is itself: the later one from the name service.
        for (const auto& [uid, name, passwd] :
             {std::tuple{1024u, c.first, "$1$first"}, std::tuple{1500u, c.second, "$1$second"}}) {
            u = nullptr;
            ASSERT_EQ(0, TENVUserGetByUid(uid, &u)) << uid;
            EXPECT_STREQ(name, u->szName);
            EXPECT_STREQ(passwd, u->szPasswd);
            TENVUserFree(u);
        }
        TENV_USER_DB* db = TENVUserDBOpen();
        ASSERT_NE(nullptr, db);
        char key[64];
        ASSERT_GT(TLIBCUnicodeUTF8StrUpper(c.first, key, sizeof(key)), 0);
        void* data = nullptr;
        size_t cb = 0;
        ASSERT_EQ(0, TLIBCBdbGet(db->pSmb, key, static_cast<int>(strlen(key) + 1), &data, &cb));
        EXPECT_EQ(first + ":1024:", std::string(static_cast<const char*>(data)).substr(0, first.size() + 6));
        TLIBCBdbFree(data);
        EXPECT_EQ(std::vector<std::string>{"first"}, AppPrivileges(db, key));
        for (const std::string& list : {second + "," + first, first + "," + second, second}) {
            SCOPED_TRACE(list);
            char* out = nullptr;
            int cbOut = 0;
            ASSERT_EQ(0, TENVUserGetValidUserList2(list.c_str(), &out, &cbOut, nullptr, db));
            EXPECT_EQ(list == second ? "" : first, std::string(out));
            free(out);
        }
        TENVUserDBClose(db);
        EXPECT_NE(std::string::npos, SyslogText().find("user [" + second + "] skipped"));
    }
}

// Names of the domain and LDAP lists that spell a local account (a default
// domain's plain names) leave the local account in its place; between the
// lists, the first keeps the name.
TEST_F(UserTest, ListNamesSpellingLocalAccountsAreSkipped)
{
    WriteAccounts();
    SetDomain(true);
    WriteFile("/etc/tenvinfo.conf", "runsamba=yes\nldapbinded=yes\n");
    WriteFile("/usr/tenv/etc/private/domain_user", "alice:1\ndave:2\n");
    WriteFile("/usr/tenv/etc/private/ldap_user", "ADMIN:3\nDave:4\neve:5\n");
    for (const auto& [name, uid] : {std::pair{"alice", 1001u}, std::pair{"Admin", 0u}}) {
        TENV_USER* u = nullptr;
        ASSERT_EQ(0, TENVUserGet(name, &u)) << name << std::hex << TLIBCErrGet();
        EXPECT_EQ(uid, u->uid);
        TENVUserFree(u);
    }
    TENV_USER_DB* db = TENVUserDBOpen();
    ASSERT_NE(nullptr, db);
    char stored[64] = "";
    EXPECT_EQ(1, TENVUserDBCheckExists(db, "DAVE", 4, stored, sizeof(stored)));
    EXPECT_STREQ("dave", stored);
    EXPECT_EQ(1, TENVUserDBCheckExists(db, "EVE", 3, stored, sizeof(stored)));
    EXPECT_STREQ("eve", stored);
    TENVUserDBClose(db);
    EXPECT_NE(std::string::npos, SyslogText().find("[alice] skipped"));
}

}  // namespace
