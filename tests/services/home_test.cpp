// Whether a path lies in a user's home, whose home it is, and whether homes
// are on for a kind of user.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/err.h"
#include "homes_fixture.h"
#include "qvx/raii.h"
#include "services/home.h"

namespace {

using qvxtest::HomesTest;

// Holds one check's outcome as plain values, copied out of the result record before it is freed.
struct Checked {
    int rc = 0;
    int err = 0;
    bool record = false;
    int kind = 0;
    std::string user, home;
    int homesEnabled = 0, expired = 0;
};

// The error code is cleared first so err reflects this call alone. The result pointer starts null,
// so the check allocates its own block. Freeing a null result is accepted, so every path frees.
Checked Check(const std::string& path, int checkShare, int checkUser)
{
    Checked c;
    TENV_SERVICE_HOME_RESULT* r = nullptr;
    TLIBCErrSetCode(0);
    c.rc = TENVServiceHomePathCheck(path.c_str(), checkShare, checkUser, &r);
    c.err = TLIBCErrGet();
    if (r != nullptr) {
        c.record = true;
        c.kind = r->kind;
        c.user = r->szUserName;
        c.home = r->szHomePath;
        c.homesEnabled = r->homesEnabled;
        c.expired = r->expired;
        EXPECT_EQ(r->checkShare, checkShare);
        EXPECT_EQ(r->checkUser, checkUser);
        // The block must hold the struct, both strings and two terminators. For "alice" and
        // "/var/services/homes/alice" that is at least sizeof(*r) + 5 + 25 + 2.
        EXPECT_GE(r->cbAlloc, sizeof(*r) + c.user.size() + c.home.size() + 2);
    }
    TENVServiceHomeCheckResultFree(r);
    return c;
}

TEST_F(HomesTest, PathsInAndOutOfHomes)
{
    EnableHomes();
    struct Case {
        const char* path;
        int checkShare, checkUser;
        int rc;
        bool record;
        int kind;
        const char* user;
        const char* home;
        int expired;
    } cases[] = {
        {"/volume1/homes/alice/docs", 0, 0, 1, true, 1, "alice", "/var/services/homes/alice", 0},
        {"/var/services/homes/@DH-CORP/3/bob-1234/x", 0, 0, 1, true, 2, "CORP\\bob",
         "/var/services/homes/@DH-CORP/3/bob-1234", 0},
        {"/var/services/homes/@LH-ldap1/2/carol-7/y", 0, 0, 1, true, 8, "carol@ldap1",
         "/var/services/homes/@LH-ldap1/2/carol-7", 0},
        {"/volumeUSB1/usbshare/homes/alice", 0, 0, 1, true, 1, "alice", "/var/services/homes/alice", 0},
        {"/volumeUSB1/usbshare/homes/@DH-X/1/y-2/z", 0, 0, 1, true, 2, "X\\y", "/var/services/homes/@DH-X/1/y-2", 0},
        {"//var//services/homes/alice", 0, 0, 1, true, 1, "alice", "/var/services/homes/alice", 0},
        // Outside the area: a record of what the path would name.
        {"/volume1/public/x", 0, 0, 0, true, 1, "x", "/var/services/homes/x", 0},
        {"/volume1/homesick/alice", 0, 0, 0, true, 1, "alice", "/var/services/homes/alice", 0},
        {"/var/services/homesick/alice", 0, 0, 0, true, 1, "alice", "/var/services/homes/alice", 0},
        // No home named at all.
        {"/var/services/homes/@DH-CORP/3/bob/x", 0, 0, 0, false, 0, "", "", 0},
        {"/var/services/homes/@DH-/3/bob-1/x", 0, 0, 0, false, 0, "", "", 0},
        {"/var/services/homes/@DH-CORP/3x/bob-1", 0, 0, 0, false, 0, "", "", 0},
        {"/var/services/homes/@LH-s/2/-7", 0, 0, 0, false, 0, "", "", 0},
        {"/var/services/homes/@LH-s/2", 0, 0, 0, false, 0, "", "", 0},
        {"/volume1/homes/../etc", 0, 0, 0, false, 0, "", "", 0},
        {"/volume1/homes/./alice", 0, 0, 0, false, 0, "", "", 0},
        // A way out through "." or ".." anywhere: no one's home.
        {"/volume1/homes/alice/../bob/secret", 0, 0, 0, false, 0, "", "", 0},
        {"/var/services/homes/alice/../../../etc/shadow", 0, 0, 0, false, 0, "", "", 0},
        {"/volume1/homes/alice/./x", 0, 0, 0, false, 0, "", "", 0},
        {"/var/services/homes/@DH-CORP/3/bob-1234/..", 0, 0, 0, false, 0, "", "", 0},
        {"/volume1/../volume1/homes/alice", 1, 1, 0, false, 0, "", "", 0},
        {"/volume1/homes/alice/..x", 0, 0, 1, true, 1, "alice", "/var/services/homes/alice", 0},
        {"/var/services/homes", 0, 0, 0, false, 0, "", "", 0},
        {"/volume1/homes/", 0, 0, 0, false, 0, "", "", 0},
        {"/a/b", 0, 0, 0, false, 0, "", "", 0},
        // Against the share "homes" on /volume1.
        {"/volume1/homes/alice", 1, 0, 1, true, 1, "alice", "/var/services/homes/alice", 0},
        {"/volume2/homes/alice", 1, 0, 0, true, 1, "alice", "/var/services/homes/alice", 0},
        {"/volume1/homes2/alice", 1, 0, 0, true, 1, "alice", "/var/services/homes/alice", 0},
        // Against the user's account.
        {"/volume1/homes/alice/x", 0, 1, 1, true, 1, "alice", "/var/services/homes/alice", 0},
        {"/volume1/homes/zed", 0, 1, 0, true, 1, "zed", "/var/services/homes/zed", 0},
        {"/volume1/homes/dave", 0, 1, 0, true, 1, "dave", "/var/services/homes/dave", 0},
        {"/volume1/homes/erin", 0, 1, 1, true, 1, "erin", "/var/services/homes/erin", 1},
    };
    for (const Case& c : cases) {
        // The flags go into the trace because one path appears with different checks.
        SCOPED_TRACE(std::string(c.path) + " share=" + std::to_string(c.checkShare) +
                     " user=" + std::to_string(c.checkUser));
        Checked got = Check(c.path, c.checkShare, c.checkUser);
        EXPECT_EQ(got.rc, c.rc);
        EXPECT_EQ(got.record, c.record);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.user, c.user);
        EXPECT_EQ(got.home, c.home);
        EXPECT_EQ(got.expired, c.expired);
        // Domain and LDAP homes stay off without their own switches.
        EXPECT_EQ(got.homesEnabled, c.record && c.kind == 1 ? 1 : 0);
    }
}

// With homes off, a path still lies in a home when unchecked, and homesEnabled is 0. The share
// check then gives 0 but keeps the record.
TEST_F(HomesTest, ShareCheckNeedsTheShareAndHomesOn)
{
    // Homes off: a home without the share check, not with it.
    Checked got = Check("/volume1/homes/alice", 0, 0);
    EXPECT_EQ(got.rc, 1);
    EXPECT_EQ(got.homesEnabled, 0);
    got = Check("/volume1/homes/alice", 1, 0);
    EXPECT_EQ(got.rc, 0);
    EXPECT_TRUE(got.record);

    EnableHomes();
    // With homes on but only a "public" share given, the share check gives 0 and no record, on the
    // volume and on USB alike.
    SetShares(Section("public", "/volume1/public"));
    for (const char* path : {"/volume1/homes/alice", "/volumeUSB1/usbshare/homes/alice"}) {
        SCOPED_TRACE(path);
        got = Check(path, 1, 0);
        EXPECT_EQ(got.rc, 0);
        EXPECT_FALSE(got.record);
    }
}

TEST_F(HomesTest, BadPathsAndLongNames)
{
    // "/volume1/homes/" is 15 characters, so these paths total 4095 and 4094 characters. The first
    // is rejected with TLIBC_ERR_BAD_PARAM and the second is accepted.
    struct Case {
        std::string path;
        int rc;
        int err;
    } cases[] = {
        {"relative/path", -1, TLIBC_ERR_BAD_PARAM},
        {"", -1, TLIBC_ERR_BAD_PARAM},
        {"/volume1/homes/" + std::string(4095 - 15, 'a'), -1, TLIBC_ERR_BAD_PARAM},
        {"/volume1/homes/" + std::string(4094 - 15, 'a'), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size());
        Checked got = Check(c.path, 0, 0);
        EXPECT_EQ(got.rc, c.rc);
        if (c.rc < 0) {
            EXPECT_EQ(got.err, c.err);
        }
        // Whenever rc is 1 a record comes back; when rc is negative, none does.
        EXPECT_EQ(got.record, c.rc == 1);
    }
    TENV_SERVICE_HOME_RESULT* r = nullptr;
    // A null path or a null result pointer fails with -1.
    EXPECT_EQ(TENVServiceHomePathCheck(nullptr, 0, 0, &r), -1);
    EXPECT_EQ(TENVServiceHomePathCheck("/volume1/homes/alice", 0, 0, nullptr), -1);

    // Names of 200 characters come back whole. The domain user is 401 characters with its
    // backslash. An LDAP path that ends at the home folder is itself in the home.
    const std::string domain(200, 'D'), user(200, 'u');
    Checked got = Check("/var/services/homes/@DH-" + domain + "/3/" + user + "-42/x", 0, 0);
    EXPECT_EQ(got.rc, 1);
    EXPECT_EQ(got.user, domain + "\\" + user);
    EXPECT_EQ(got.home, "/var/services/homes/@DH-" + domain + "/3/" + user + "-42");
    got = Check("/var/services/homes/@LH-" + domain + "/3/" + user + "-42", 0, 0);
    EXPECT_EQ(got.user, user + "@" + domain);
}

TEST_F(HomesTest, ResultBlockIsReusedAndGrown)
{
    // The allocation takes its strings from the "user name" and "home path" keys. "al" needs 3
    // bytes and "/var/services/homes/al" needs 23, which gives the sizeof(*r) + 3 + 23 checked
    // below.
    qvx::SzHash hash(512);
    ASSERT_GE(TLIBCSzHashSetValue(hash.addr(), "user name", "al"), 0);
    ASSERT_GE(TLIBCSzHashSetValue(hash.addr(), "home path", "/var/services/homes/al"), 0);
    TENV_SERVICE_HOME_RESULT* r = nullptr;
    ASSERT_EQ(TENVServiceHomeCheckResultAlloc(&r, hash.get()), 0);
    const unsigned small = r->cbAlloc;
    EXPECT_EQ(small, sizeof(*r) + 3 + 23);
    // Kind and expired are set here so the next allocation can be seen clearing them to 0.
    r->kind = 8;
    r->expired = 1;

    // A 300-character name needs 301 bytes, so the block grows to sizeof(*r) + 301 + 23. The user
    // name sits right after the struct.
    const std::string longUser(300, 'x');
    ASSERT_GE(TLIBCSzHashSetValue(hash.addr(), "user name", longUser.c_str()), 0);
    ASSERT_EQ(TENVServiceHomeCheckResultAlloc(&r, hash.get()), 0);
    EXPECT_EQ(r->cbAlloc, sizeof(*r) + 301 + 23);
    EXPECT_EQ(r->szUserName, reinterpret_cast<char*>(r + 1));
    EXPECT_EQ(r->szUserName, longUser);
    EXPECT_STREQ(r->szHomePath, "/var/services/homes/al");
    EXPECT_EQ(r->kind, 0);
    EXPECT_EQ(r->expired, 0);

    // A smaller result keeps the larger block.
    ASSERT_GE(TLIBCSzHashSetValue(hash.addr(), "user name", "b"), 0);
    ASSERT_EQ(TENVServiceHomeCheckResultAlloc(&r, hash.get()), 0);
    EXPECT_EQ(r->cbAlloc, sizeof(*r) + 301 + 23);
    EXPECT_STREQ(r->szUserName, "b");

    // The check itself reuses the caller's block.
    EXPECT_EQ(TENVServiceHomePathCheck("/volume1/homes/alice", 0, 0, &r), 1);
    // "alice" needs 6 bytes and its home path 26, which fit in the 324 bytes already there, so
    // cbAlloc stays the same.
    EXPECT_STREQ(r->szHomePath, "/var/services/homes/alice");
    EXPECT_EQ(r->cbAlloc, sizeof(*r) + 301 + 23);

    // Without "home path" the allocation fails with -1. A null result pointer also fails, leaving
    // TLIBC_ERR_BAD_PARAM. The block from before is still freed afterwards, and freeing null is
    // accepted.
    TLIBCErrSetCode(0);
    TLIBCSzHashRemoveKey(hash.get(), "home path");
    EXPECT_EQ(TENVServiceHomeCheckResultAlloc(&r, hash.get()), -1);
    EXPECT_EQ(TENVServiceHomeCheckResultAlloc(nullptr, hash.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TENVServiceHomeCheckResultFree(r);
    TENVServiceHomeCheckResultFree(nullptr);
}

TEST_F(HomesTest, HomesEnabledByKindAndUser)
{
    // enable sets userHomeEnable. link points the homes service at /volume1/homes; otherwise a
    // plain folder stands at /var/services/homes. The two keys switch domain and LDAP homes. Kind
    // 1 needs userHomeEnable and the link, kind 2 needs enableduserhome, and kind 8 needs
    // enableluserhome. Kind 4 gives 0 even with every switch on.
    struct Case {
        const char* what;
        bool enable, link, domainKey, ldapKey;
        int kind;
        long uid;  // -1: no user record
        int enabled;
    } cases[] = {
        {"local", true, true, false, false, 1, -1, 1},
        {"kind 4", true, true, true, true, 4, -1, 0},
        {"no userHomeEnable", false, true, true, true, 1, -1, 0},
        {"a folder, not a link", true, false, true, true, 1, -1, 0},
        {"domain off", true, true, false, true, 2, -1, 0},
        {"domain on", true, true, true, false, 2, -1, 1},
        {"ldap off", true, true, true, false, 8, -1, 0},
        {"ldap on", true, true, false, true, 8, -1, 1},
        {"uid 1025", true, true, false, false, 1, 1025, 0},
        {"uid 500", true, true, false, false, 1, 500, 0},
        {"uid 1026", true, true, false, false, 1, 1026, 1},
        {"uid 0", true, true, false, false, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAppliance();
        if (c.enable) {
            Setting("userHomeEnable", "yes");
        }
        if (c.link) {
            ASSERT_EQ(TENVServiceLinkSet(SERV_SHARE_HOMES, "/volume1/homes"), 0);
        } else {
            ASSERT_TRUE(WriteFile("/var/services/homes/.keep", ""));
        }
        if (c.domainKey) {
            Setting("enableduserhome", "yes");
        }
        if (c.ldapKey) {
            Setting("enableluserhome", "yes");
        }
        TENV_USER* user = nullptr;
        if (c.uid >= 0) {
            // The user gets the case's uid, gid 100 and home /var/services/homes/u. Cases with uid
            // 1025 or 500 answer 0, and uid 1026 or 0 answer 1. With no record the user stays
            // null, and TENVUserFree is handed null.
            ASSERT_EQ(TENVUserAlloc(&user, "u", nullptr, static_cast<unsigned>(c.uid), 100, nullptr,
                                    "/var/services/homes/u", nullptr, -1, 0, nullptr),
                      0);
        }
        EXPECT_EQ(TENVServiceUserHomeIsEnabled(c.kind, user), c.enabled);
        TENVUserFree(user);
    }
}

}  // namespace
