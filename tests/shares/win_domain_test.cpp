// The domain's user and group lists, the commands of a domain join and the
// Kerberos login, against the sim's fake domain tools.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "appliance.h"
#include "shares/win.h"

namespace {

using qvxtest::ApplianceTest;

class WinDomainTest : public ApplianceTest {};

TEST_F(WinDomainTest, WebfmCacheClean)
{
    EXPECT_EQ(TENVWinWebfmCacheClean(), -1);  // no folder yet

    const std::string dir = TENV_WEBFM_CACHE_DIR;
    // "/tmp/webfm/" is 11 bytes: a 52-byte name is the longest that fits a
    // 64-byte path with its end. A 53-byte one cut to fit would name another
    // file (victim), which does not match.
    const std::string longest = std::string(29, 'y') + "webfm.domain.validshare";
    const std::string victim = std::string(30, 'x') + "webfm.domain.validshar";
    const std::string tooLong = victim + "e";
    for (const std::string& name : {std::string("webfm.domain.validshare"), std::string("u1.webfm.domain.validshare.1"),
                                    longest, victim, tooLong, std::string("webfm.domain.other")}) {
        ASSERT_TRUE(WriteFile(dir + "/" + name, "x"));
    }
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(dir + "/sub/webfm.domain.validshare", "x"));

    EXPECT_EQ(TENVWinWebfmCacheClean(), 0);
    EXPECT_FALSE(PathExists(dir + "/webfm.domain.validshare"));
    EXPECT_FALSE(PathExists(dir + "/u1.webfm.domain.validshare.1"));
    EXPECT_FALSE(PathExists(dir + "/" + longest));
    EXPECT_TRUE(PathExists(dir + "/" + tooLong));
    EXPECT_TRUE(PathExists(dir + "/" + victim));
    EXPECT_TRUE(PathExists(dir + "/webfm.domain.other"));
    EXPECT_TRUE(PathExists(dir + "/sub/webfm.domain.validshare"));  // only the folder's own entries

    // A link in the folder's place is not followed.
    ASSERT_EQ(rename(dir.c_str(), "/tmp/elsewhere"), 0);
    ASSERT_EQ(symlink("/tmp/elsewhere", dir.c_str()), 0);
    EXPECT_EQ(TENVWinWebfmCacheClean(), -1);
    EXPECT_TRUE(PathExists("/tmp/elsewhere/" + tooLong));
}

}  // namespace
