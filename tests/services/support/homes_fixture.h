// Shares "homes" and "public", local users with homes below
// "/var/services/homes", and the homes service on, for the user-home and
// copy-destination tests.
#pragma once

#include <string>

#include "../../shares/support/shares_fixture.h"
#include "core/conf.h"
#include "services/service.h"

namespace qvxtest {

class HomesTest : public SharesTest {
public:
    void SetUp() override
    {
        SharesTest::SetUp();
        // guest (1025) and alice (1026) at home, dave's home elsewhere, erin
        // expired long ago.
        WriteFile("/etc/passwd",
                  "guest:x:1025:100::/var/services/homes/guest:/bin/sh\n"
                  "alice:x:1026:100::/var/services/homes/alice:/bin/sh\n"
                  "dave:x:1027:100::/home/dave:/bin/sh\n"
                  "erin:x:1028:100::/var/services/homes/erin:/bin/sh\n");
        WriteFile("/etc/shadow",
                  "alice:$1$a:19000:0:99999:7:::\n"
                  "dave:$1$d:19000:0:99999:7:::\n"
                  "erin:$1$e:19000:0:99999:7::1:\n",
                  0600);
        SetShares(Section("homes", "/volume1/homes") + Section("public", "/volume1/public"));
    }
    // smb.conf holds exactly these sections, and the share cache knows it.
    static void SetShares(const std::string& conf)
    {
        WriteConf(conf);
        ASSERT_EQ(TENVShareDBRebuild(), 0);
    }
    static void Setting(const char* key, const char* value)
    {
        ASSERT_EQ(TLIBCFileSetKeyValue(TLIBC_INFO_FILE, key, value, "%s=\"%s\"\n"), 1);
    }
    // "userHomeEnable" on and "/var/services/homes" linked to the share.
    static void EnableHomes()
    {
        Setting("userHomeEnable", "yes");
        ASSERT_EQ(TENVServiceLinkSet(SERV_SHARE_HOMES, "/volume1/homes"), 0);
    }
};

}  // namespace qvxtest
