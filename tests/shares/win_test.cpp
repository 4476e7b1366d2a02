// The domain settings: the join's working copy, the [global] keys written for
// a join or a return to a workgroup, and the readers of the domain state.
#include <ctime>
#include <map>
#include <optional>
#include <string>

#include "appliance.h"
#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "shares/win.h"

namespace {

using qvxtest::ApplianceTest;

// The keys of [global] as the share configuration holds them now.
std::map<std::string, std::string> Global()
{
    // Reads [global] into a hash, lists its keys, then looks each key's value up; the test expects
    // a non-negative result from the section read.
    qvx::SzHash h(1024);
    EXPECT_GE(TLIBCFileGetSection(TENV_SMB_CONF, "global", h.addr()), 0);
    std::map<std::string, std::string> out;
    qvx::SzList keys(512);
    int n = TLIBCSzHashEnumKey(h.get(), keys.addr());
    for (int i = 0; i < n; i++) {
        const char* k = TLIBCSzListGet(keys.get(), i);
        // The map orders the keys, so comparisons against a case's expected keys ignore the order
        // in which the file holds them.
        out[k] = TLIBCSzHashGetValue(h.get(), k);
    }
    return out;
}

// Builds a request with fixed credentials; the pointer fields refer to the given strings, while
// the three fixed-size arrays get copies that snprintf cuts to fit and always ends with a NUL.
TENV_WIN_JOIN Request(int bJoin, const char* domain, const char* realm = "", const char* workgroup = "",
                      const char* dc = "")
{
    // Zero-filling leaves every unwritten byte of the arrays NUL, which the second half of
    // WorkingCopy relies on.
    TENV_WIN_JOIN r{};
    r.bJoin = bJoin;
    r.szDomain = domain;
    r.szUser = "admin";
    r.szPassword = "secret";
    snprintf(r.szDCName, sizeof(r.szDCName), "%s", dc);
    snprintf(r.szRealm, sizeof(r.szRealm), "%s", realm);
    snprintf(r.szWorkgroup, sizeof(r.szWorkgroup), "%s", workgroup);
    return r;
}

class WinTest : public ApplianceTest {};

TEST_F(WinTest, WorkingCopy)
{
    TENV_WIN_JOIN req = Request(1, "example.com", "example.com", "", "");
    // Without a terminator in the request, the copy must stop on its own: the check below wants
    // exactly 127 'd's, one byte short of the field, followed by an end.
    memset(req.szDCName, 'd', sizeof(req.szDCName));  // 128 bytes, no end
    req.bNoServiceRestart = 1;
    qvx::shares::WinJoinCopy copy;
    ASSERT_EQ(qvx::shares::WinJoinCopyMake(&req, &copy), 0);
    EXPECT_STREQ(copy.join.szDomain, "EXAMPLE.COM");
    // Pointer equality: the copy's domain points at the copy's own buffer, not at the caller's
    // string.
    EXPECT_EQ(copy.join.szDomain, copy.szDomain);
    EXPECT_EQ(std::string(copy.join.szDCName), std::string(127, 'd'));
    EXPECT_STREQ(copy.join.szRealm, "EXAMPLE.COM");
    EXPECT_STREQ(copy.join.szWorkgroup, "");
    EXPECT_EQ(copy.join.bJoin, 1);
    EXPECT_EQ(copy.join.bNoServiceRestart, 1);
    EXPECT_STREQ(copy.join.szUser, "admin");

    // A 200-character list from a caller's own longer buffer: cut as well.
    std::string dcs(200, 'x');
    req = Request(0, "home", "", "wg", "");
    // Copies all but the last byte, so the request's field stays terminated by the zero-fill from
    // Request; the copy must still come out 127 long.
    memcpy(req.szDCName, dcs.data(), sizeof(req.szDCName) - 1);
    ASSERT_EQ(qvx::shares::WinJoinCopyMake(&req, &copy), 0);
    EXPECT_EQ(strlen(copy.join.szDCName), 127u);
    EXPECT_STREQ(copy.join.szRealm, "");
    EXPECT_STREQ(copy.join.szWorkgroup, "WG");
    EXPECT_STREQ(copy.join.szDomain, "HOME");
}

// A following section that every case that changes the file must keep verbatim.
const char* const kOther = "[homes]\n\tpath=/volume1/homes\n";

struct GlobalCase {
    const char* name;
    std::string global;                        // body of [global]
    std::optional<std::string> workgroupFile;  // private workgroup file
    TENV_WIN_JOIN req;
    int bADS;
    int bSign;
    int rc;
    // When this is empty, the case expects the function to fail and the file to stay byte for byte
    // as written.
    std::map<std::string, std::string> after;  // empty: file unchanged
};

TEST_F(WinTest, GlobalKeysOfJoinAndReturn)
{
    // A workgroup-mode [global] with a ';' comment and a '#' comment; the ';' line must be gone
    // after any change, and the '#' realm line must never be taken for a realm key.
    const std::string user =
        "\tworkgroup=WORKGROUP\n\tsecurity=user\n\tserver string=NAS\n\t;wins server=1.2.3.4\n"
        "\t# realm = OLD\n\tclient ldap sasl wrapping=sign\n";
    const std::string ads = "\tworkgroup=EXAMPLE\n\tsecurity=ads\n\trealm=EXAMPLE.COM\n\tpassword server=dc1\n";
    const std::string rpc = "\tworkgroup=CORP\n\tsecurity=domain\n\trealm=KEEP\n\tpassword server=dc1\n";
    const std::string userWithDomainKeys = "\tworkgroup=OLD\n\tsecurity=user\n\trealm=R\n\tpassword server=P\n";
    const GlobalCase cases[] = {
        {"ADS join, signing, name from the workgroup file",
         user,
         "Workgroup: EXAMPLE\n",
         Request(1, "example.com", "EXAMPLE.COM", "", "dc1.example.com"),
         1,
         1,
         0,
         {{"workgroup", "EXAMPLE"},
          {"security", "ads"},
          {"realm", "EXAMPLE.COM"},
          {"server string", "NAS"},
          {"password server", "dc1.example.com"},
          {"client ldap sasl wrapping", "sign"}}},
        {"ADS join with a given workgroup, no signing",
         user,
         std::nullopt,
         Request(1, "example.com", "EXAMPLE.COM", "EXA"),
         1,
         0,
         0,
         {{"workgroup", "EXA"}, {"security", "ads"}, {"realm", "EXAMPLE.COM"}, {"server string", "NAS"}}},
        // The name the lookup left in the file becomes "workgroup" only when
        // it can be one: a ',' would add names to "admin users".
        {"ADS join, a workgroup file name that cannot be a workgroup",
         user,
         "Workgroup: EX\\Domain Users,@EX\n",
         Request(1, "example.com", "EXAMPLE.COM"),
         1,
         0,
         -1,
         {}},
        {"ADS join without the workgroup file",
         user,
         std::nullopt,
         Request(1, "example.com", "EXAMPLE.COM"),
         1,
         0,
         -1,
         {}},
        {"RPC join",
         user,
         std::nullopt,
         Request(1, "corp"),
         0,
         0,
         0,
         {{"workgroup", "CORP"}, {"security", "domain"}, {"realm", "*"}, {"server string", "NAS"}}},
        {"return from ADS",
         ads,
         std::nullopt,
         Request(0, "home"),
         0,
         0,
         0,
         {{"workgroup", "HOME"}, {"security", "user"}, {"realm", "*"}}},
        {"return from RPC keeps the realm, sets the given controller",
         rpc,
         std::nullopt,
         Request(0, "home", "", "", "dc2"),
         0,
         1,
         0,
         {{"workgroup", "HOME"},
          {"security", "user"},
          {"realm", "KEEP"},
          {"password server", "dc2"},
          {"client ldap sasl wrapping", "sign"}}},
        {"return outside a domain only sets the workgroup",
         userWithDomainKeys,
         std::nullopt,
         Request(0, "home"),
         0,
         0,
         0,
         {{"workgroup", "HOME"}, {"security", "user"}, {"realm", "R"}, {"password server", "P"}}},
    };
    // Each case writes its own smb.conf and, optionally, the workgroup file, makes a working copy,
    // and applies the join or return.
    for (const GlobalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left: a leftover workgroup file would let the "without the
        // workgroup file" case succeed.
        ResetAppliance();
        std::string before = "[global]\n" + c.global + kOther;
        ASSERT_TRUE(WriteFile(TENV_SMB_CONF, before));
        if (c.workgroupFile) {
            ASSERT_TRUE(WriteFile(TENV_WIN_WORKGROUP_FILE, *c.workgroupFile));
        }
        qvx::shares::WinJoinCopy copy;
        ASSERT_EQ(qvx::shares::WinJoinCopyMake(&c.req, &copy), 0);
        // bADS picks the ADS path for a join. With bSign set, "client ldap sasl wrapping=sign" is
        // expected; without it, that key must be absent even when the old file had it.
        EXPECT_EQ(ErrWINISmbConfModify1(&copy.join, c.bADS, c.bSign), c.rc);
        if (c.after.empty()) {
            EXPECT_EQ(ReadFile(TENV_SMB_CONF), before);
        } else {
            EXPECT_EQ(Global(), c.after);
            std::string text = ReadFile(TENV_SMB_CONF);
            // The rewritten key must be written in the same tab-indented "key=value" form the case
            // files use.
            EXPECT_NE(text.find("\tworkgroup=" + c.after.at("workgroup") + "\n"), std::string::npos) << text;
            EXPECT_NE(text.find(kOther), std::string::npos) << text;
            EXPECT_EQ(text.find("wins server"), std::string::npos) << text;
        }
        // Whatever happened, the lock is free for another process.
        EXPECT_EQ(Run({"flock", "-n", "-x", "/tmp/lock/lock_smb", "true"}).exitCode, 0);
    }
}

TEST_F(WinTest, QueryAndAdsCheck)
{
    struct Row {
        const char* global;
        int rc;
        const char* name;
        int domain;
        int ads;
        int code;
    };
    // Upper-case "ADS" is not taken as ADS: the name falls back to the workgroup and both flags
    // are 0. Under security=ads without a realm, the query fails with 0x2000, yet TENVWinIsADS
    // still reports 1.
    const Row rows[] = {
        {"\tsecurity=ads\n\trealm=EXAMPLE.COM\n\tworkgroup=EXA\n", 0, "EXAMPLE.COM", 1, 1, 0},
        {"\tsecurity=domain\n\tworkgroup=CORP\n", 0, "CORP", 1, 0, 0},
        {"\tsecurity=user\n\tworkgroup=HOME\n", 0, "HOME", 0, 0, 0},
        {"\tsecurity=ADS\n\trealm=EXAMPLE.COM\n\tworkgroup=EXA\n", 0, "EXA", 0, 0, 0},
        {"\tsecurity=ads\n\tworkgroup=EXA\n", -1, "", 0, 1, 0x2000},
        {"\tworkgroup=EXA\n", -1, "", 0, 0, 0x2000},
        // A realm longer than the caller's buffer (16 bytes below).
        {"\tsecurity=ads\n\trealm=A-REALM-OF-SIXTEEN\n", -1, "", 0, 1, 0x1100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.global);
        ASSERT_TRUE(WriteFile(TENV_SMB_CONF, std::string("[global]\n") + r.global));
        char buf[16];
        // Pre-filling with 'x' makes the memchr check prove that a failing query still writes a
        // terminator.
        memset(buf, 'x', sizeof(buf));
        int domain = -1;
        // Cleared so that the code checked afterwards can only come from this query.
        TLIBCErrSetCode(0);
        // A null fourth argument is accepted when the caller does not want the samba flag.
        EXPECT_EQ(WINIQuery1(buf, sizeof(buf), &domain, nullptr), r.rc);
        if (r.rc == 0) {
            EXPECT_STREQ(buf, r.name);
            EXPECT_EQ(domain, r.domain);
        } else {
            EXPECT_EQ(TLIBCErrGet(), r.code);
            EXPECT_NE(memchr(buf, '\0', sizeof(buf)), nullptr);
        }
        EXPECT_EQ(TENVWinIsADS(), r.ads);
    }
}

TEST_F(WinTest, SambaFlagAndWorkgroup)
{
    ASSERT_TRUE(WriteFile(TENV_SMB_CONF, "[global]\n\tsecurity=user\n\tworkgroup=HOME\n"));
    // Only a case-insensitive "yes" counts; a longer value that merely starts with "yes" reads as
    // 0.
    for (auto [value, want] : {std::pair{"YES", 1}, {"no", 0}, {"yes-and-more-than-twenty", 0}}) {
        ASSERT_EQ(TLIBCINFOSetKeyValue("runsamba", value), 0);
        int domain = 0, samba = -1;
        char buf[64];
        ASSERT_EQ(WINIQuery1(buf, sizeof(buf), &domain, &samba), 0);
        EXPECT_EQ(samba, want) << value;
    }
    char wg[8];
    EXPECT_EQ(TENVWinWorkgroupGet(wg, sizeof(wg)), 0);
    EXPECT_STREQ(wg, "HOME");
    // Four bytes cannot hold "HOME" and its NUL, so the call fails with 0x1100 and leaves the
    // buffer empty.
    EXPECT_EQ(TENVWinWorkgroupGet(wg, 4), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x1100);
    EXPECT_STREQ(wg, "");
    ASSERT_TRUE(WriteFile(TENV_SMB_CONF, "[global]\n\tsecurity=user\n"));
    // A missing workgroup key is not an error: the result is 0 with an empty name.
    EXPECT_EQ(TENVWinWorkgroupGet(wg, sizeof(wg)), 0);
    EXPECT_STREQ(wg, "");
    // With no configuration file at all, the lookup fails.
    ASSERT_EQ(unlink(TENV_SMB_CONF), 0);
    EXPECT_EQ(TENVWinWorkgroupGet(wg, sizeof(wg)), -1);
}

TEST_F(WinTest, AdsWorkgroupFile)
{
    struct Row {
        std::optional<std::string> text;
        int rc;
        const char* name;
    };
    // The name follows "Workgroup: ". An empty name, an empty file or a missing file all fail with
    // 0x8000, and the buffer is still emptied, as the unconditional STREQ shows.
    const Row rows[] = {
        {"Workgroup: EXAMPLE\n", 0, "EXAMPLE"},
        {"Workgroup: EXAMPLE", 0, "EXAMPLE"},  // no line end: no letter lost
        {"Workgroup: \n", -1, ""},
        {"Workgroup:\n", -1, ""},
        {"", -1, ""},
        {std::nullopt, -1, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.value_or("(missing)"));
        unlink(TENV_WIN_WORKGROUP_FILE);
        if (r.text) {
            ASSERT_TRUE(WriteFile(TENV_WIN_WORKGROUP_FILE, *r.text));
        }
        char buf[64];
        EXPECT_EQ(WINIReadADSWorkgroup(buf, sizeof(buf)), r.rc);
        EXPECT_STREQ(buf, r.name);
        if (r.rc != 0) {
            EXPECT_EQ(TLIBCErrGet(), 0x8000);
        }
    }
}

TEST_F(WinTest, ControllerFreshness)
{
    char dc[64];
    // Within one second of the clock, so that the age is the one written.
    auto fresh = [&](const std::string& stamp) {
        // Repeats until the clock second is the same before and after the check, so the file's age
        // is exactly 30 or 31 seconds when it is judged.
        for (;;) {
            time_t now = time(nullptr);
            std::string text = "ads:dc_name=dc1.example.com\n";
            if (!stamp.empty()) {
                text += "ads:mtime=" + (stamp == "now-30" ? std::to_string(now - 30) : std::to_string(now - 31)) + "\n";
            }
            EXPECT_TRUE(WriteFile(TENV_WIN_DOMAIN_INFO_FILE, text));
            int rc = TENVWinDomainInfoIsFresh("ads:dc_name", "ads:mtime", dc, sizeof(dc));
            if (time(nullptr) == now) {
                return rc;
            }
        }
    };
    // An age of 30 seconds counts as fresh and the controller name is copied; an age of 31 does
    // not count as fresh.
    EXPECT_EQ(fresh("now-30"), 1);
    EXPECT_STREQ(dc, "dc1.example.com");
    EXPECT_EQ(fresh("now-31"), 0);
    // With no mtime key the entry is still reported fresh.
    EXPECT_EQ(fresh(""), 1);
    // A key the file does not hold gives 0, not an error.
    EXPECT_EQ(TENVWinDomainInfoIsFresh("rpc:desthost", "rpc:mtime", dc, sizeof(dc)), 0);
    // A 4-byte buffer cannot take the controller name: the result is -1 with 0x1100, and the
    // buffer is emptied.
    EXPECT_EQ(TENVWinDomainInfoIsFresh("ads:dc_name", "ads:mtime", dc, 4), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x1100);
    EXPECT_STREQ(dc, "");
    // A null key is refused with 0x0D00, and the refusal is logged to syslog.
    EXPECT_EQ(TENVWinDomainInfoIsFresh(nullptr, "ads:mtime", dc, sizeof(dc)), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_NE(SyslogText().find("Invaild Argument (((void *)0) != szServerKey)"), std::string::npos);
}

TEST_F(WinTest, PdcAddress)
{
    struct Row {
        std::optional<std::string> text;
        int rc;
        const char* addr;
        int code;
    };
    // A ":389" suffix is dropped from the address. A first part of four digits is refused with
    // 0x1100, an empty file with 0x0A00 and a missing file with 0x0900.
    const Row rows[] = {
        {"10.0.0.1:389\n", 1, "10.0.0.1", 0},   {"123.123.123.123\n", 1, "123.123.123.123", 0},
        {"1234.123.123.123\n", -1, "", 0x1100}, {"", -1, "", 0x0A00},
        {std::nullopt, -1, "", 0x0900},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.value_or("(missing)"));
        unlink(TENV_WIN_PDC_IP_FILE);
        if (r.text) {
            ASSERT_TRUE(WriteFile(TENV_WIN_PDC_IP_FILE, *r.text));
        }
        // Zeroed in advance, so the empty-string check on failure does not need the function to
        // write anything.
        char buf[16] = {};
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVWinGetPDCIP(buf), r.rc);
        EXPECT_STREQ(buf, r.addr);
        if (r.rc < 0) {
            EXPECT_EQ(TLIBCErrGet(), r.code);
        }
    }
    // A null buffer is refused with 0x0D00.
    EXPECT_EQ(TENVWinGetPDCIP(nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
}

TEST_F(WinTest, KdcAddresses)
{
    char buf[128];
    // Fails before the test has written the address file.
    EXPECT_EQ(TENVWinIGetKDCIP(buf, sizeof(buf)), -1);
    // Lines are joined with commas, and the last line counts even without a line end.
    ASSERT_TRUE(WriteFile(TENV_WIN_KDC_IP_FILE, "10.0.0.1\n10.0.0.22\n10.0.0.3"));
    EXPECT_EQ(TENVWinIGetKDCIP(buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "10.0.0.1,10.0.0.22,10.0.0.3");
    // Only whole addresses: the one that does not fit ends the list.
    EXPECT_EQ(TENVWinIGetKDCIP(buf, 20), 1);
    EXPECT_STREQ(buf, "10.0.0.1,10.0.0.22");
    // Not even the first 8-character address fits in 5 bytes, so the call fails instead of
    // returning an empty list.
    EXPECT_EQ(TENVWinIGetKDCIP(buf, 5), -1);
    ASSERT_TRUE(WriteFile(TENV_WIN_KDC_IP_FILE, ""));
    EXPECT_EQ(TENVWinIGetKDCIP(buf, sizeof(buf)), -1);
}

}  // namespace
