// Volume roots and kinds of paths: the two readers disagree on purpose about
// snapshots, bare "/volume" and trailing text after the number.
#include <string>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "storage/volume_path.h"

namespace {

using qvxtest::ApplianceTest;

struct ParseCase {
    const char* path;
    int ret;
    const char* root;
    int type;
};

TEST(VolumePathParse, RootAndKind)
{
    // Held in a named string so the pointer from c_str() stored in the table stays valid for the
    // whole loop below.
    const std::string longNumber = "/volume" + std::string(130, '7') + "/x";
    // Kinds seen here are 1 for plain /volumeN, 2 for /volumeX, 4 for /volumeUSB and 8 for
    // /volumeSATA. The parser keeps only the digits after the prefix: "/volume2abc" gives
    // "/volume2", and a ".snap_2" suffix is dropped. USB and SATA roots carry the share folder
    // when the second component is the numbered share of that kind. Anything else falls back to
    // the bare share name: "/volumeUSB3/usbshare2-/x" and "/volumeSATA1/usbshare1-2" do.
    const ParseCase cases[] = {
        {"/volume1/share/dir", 0, "/volume1", 1},
        {"/volume12", 0, "/volume12", 1},
        {"/volume2abc", 0, "/volume2", 1},
        {"/volume1.snap_2/dir", 0, "/volume1", 1},
        {"/volume01/x", 0, "/volume01", 1},  // the root is the path's own text
        {"/volume", -1, "", 0},
        {"/volume-1/x", -1, "", 0},  // digits only: no sign, no blank
        {"/volume+1/x", -1, "", 0},
        {"/volume 1/x", -1, "", 0},
        {"/volumeX5/dir", 0, "/volumeX5", 2},
        {"/volumeX/dir", -1, "", 0},
        {"/volumeUSB3/usbshare2-1/photos", 0, "/volumeUSB3/usbshare2-1", 4},
        {"/volumeUSB3/usbshare/photos", 0, "/volumeUSB3/usbshare", 4},
        {"/volumeUSB3/other", 0, "/volumeUSB3/usbshare", 4},
        {"/volumeUSB3/usbshare2-/x", 0, "/volumeUSB3/usbshare", 4},
        {"/volumeUSB3", 0, "/volumeUSB3/usbshare", 4},
        {"/volumeUSB/usbshare", -1, "", 0},
        {"/volumeSATA1/satashare1-2/x", 0, "/volumeSATA1/satashare1-2", 8},
        {"/volumeSATA1/x", 0, "/volumeSATA1/satashare", 8},
        {"/volumeSATA1/usbshare1-2", 0, "/volumeSATA1/satashare", 8},
        {"/share/volume1", -1, "", 0},
        {"", -1, "", 0},
        {longNumber.c_str(), -1, "", 0},  // a root that does not fit is no root
    };
    for (const ParseCase& c : cases) {
        // Seeded with a marker and VOL_TYPE_NONE so that a field the parser failed to set shows up
        // as a mismatch.
        VOL_PATH_INFO info = {"untouched", VOL_TYPE_NONE};
        int ret = TENVVolumePathParse(c.path, &info);
        EXPECT_EQ(ret, c.ret) << c.path;
        // Root and kind are checked only for successful parses; a failed parse makes no claim
        // about what is left in info.
        if (c.ret == 0) {
            EXPECT_STREQ(info.szVolPath, c.root) << c.path;
            EXPECT_EQ(info.volType, c.type) << c.path;
        }
    }
}

// For TENVVolumePathTypeGet, 1 means the prefix was recognised and 0 that it was not, unlike the
// parser's 0 and -1.
struct TypeCase {
    const char* path;
    int ret;
    int num;
    int type;
};

// Built on ApplianceTest so that SyslogText is available to the test below.
class VolumePathTypeGet : public ApplianceTest {};

TEST_F(VolumePathTypeGet, KindAndNumberFromThePrefix)
{
    // This reader differs from the parser. It accepts a bare "/volume" or "/volumeX" with number
    // 0, and reads "/volume01" as number 1. It rejects "/volume2abc" and snapshot paths, which the
    // parser accepts.
    const TypeCase cases[] = {
        {"/volume", 1, 0, 1},
        {"/volume1", 1, 1, 1},
        {"/volume12/dir", 1, 12, 1},
        {"/volume01/dir", 1, 1, 1},
        {"/volume2abc", 0, 0, 0},
        {"/volume1.snap_2/dir", 0, 0, 0},
        {"/volume-1", 0, 0, 0},
        {"/volume99999999999/x", 0, 0, 0},  // no number that fits
        {"/volumeX5/dir", 1, 5, 2},
        {"/volumeX", 1, 0, 2},
        {"/volumeX5a", 0, 0, 0},
        {"/volumeUSB3/usbshare", 1, 3, 4},
        {"/volumeUSB3abc", 1, 3, 4},  // no check after the number
        {"/volumeUSB-1/x", 1, 0, 4},  // a sign is no digit
        {"/volumeSATA2/satashare", 1, 2, 8},
        {"/volumeSATA", 1, 0, 8},
        {"/share", 0, 0, 0},
        {"volume1", 0, 0, 0},
    };
    for (const TypeCase& c : cases) {
        // -7 marks a number the reader never wrote.
        VOL_NUM_INFO info = {-7, VOL_TYPE_NONE};
        EXPECT_EQ(TENVVolumePathTypeGet(c.path, &info), c.ret) << c.path;
        if (c.ret == 1) {
            EXPECT_EQ(info.volNum, c.num) << c.path;
            EXPECT_EQ(info.volType, c.type) << c.path;
        }
    }
    // Only the rejected snapshot path is expected to be logged; the accepted "/volume12/dir" must
    // leave no such line.
    std::string log = SyslogText();
    EXPECT_NE(log.find("NOT supported volume path: /volume1.snap_2/dir"), std::string::npos) << log;
    EXPECT_EQ(log.find("NOT supported volume path: /volume12/dir"), std::string::npos) << log;
}

// For both readers, a null path or a null output pointer returns -1 and sets TLIBC_ERR_BAD_PARAM.
TEST(VolumePath, MissingArgumentsAre0x0D00)
{
    VOL_PATH_INFO path;
    VOL_NUM_INFO num;
    // The code is cleared before each call so that each check sees what that call set, not what
    // the previous call left behind.
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVVolumePathParse(nullptr, &path), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVVolumePathParse("/volume1", nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVVolumePathTypeGet(nullptr, &num), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVVolumePathTypeGet("/volume1", nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

}  // namespace
