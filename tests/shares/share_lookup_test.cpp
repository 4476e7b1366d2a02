// Share lookup by path, enumeration by kind and the recycle-bin test.
#include <string>
#include <vector>

#include "core/err.h"
#include "qvx/raii.h"
#include "shares_fixture.h"

namespace {

using qvxtest::SharesTest;

// Fixture that replaces the share configuration with eight sections before each test, so every
// lookup and enumeration below runs against this same set of shares.
class ShareLookupTest : public SharesTest {
protected:
    void SetUp() override
    {
        SharesTest::SetUp();
        // The order is deliberate: "data2" comes before "data", and "usbinner" lies inside
        // "usbshare1"'s path, so the tests can show that a match needs a whole path component and
        // which share wins when two contain the path. Only "locked" and "open" carry an encryption
        // line.
        WriteConf(Section("data2", "/volume1/data2") + Section("data", "/volume1/data") +
                  Section("homes", "/volume1/homes") + Section("usbshare1", "/volumeUSB1/usbshare") +
                  Section("usbinner", "/volumeUSB1/usbshare/inner") + Section("satashare", "/volumeSATA1/satashare") +
                  Section("locked", "/volume1/locked", "\tencryption=no\n") +
                  Section("open", "/volume1/open", "\tencryption=yes\n"));
    }
    // Gives the matched share's name, or "(none)" when the lookup returns nonzero; TENVShareFree
    // runs on both paths.
    static std::string ByPath(const char* path)
    {
        TENV_SHARE* s = nullptr;
        std::string name = TENVShareGetByAttrStr(path, TENV_SHARE_ATTR_PATH, &s) == 0 ? s->szName : "(none)";
        TENVShareFree(s);
        return name;
    }
    // Formats the returned count, a colon, then each listed name in list order, e.g. "2: locked
    // satashare". The count comes from the return value, not from nItem.
    static std::string Enum(int type)
    {
        qvx::SzList list(512);
        const int n = TENVShareEnum(list.addr(), type);
        std::string out = std::to_string(n) + ":";
        for (int i = 0; i < list.get()->nItem; i++) {
            out += std::string(" ") + TLIBCSzListGet(list.get(), i);
        }
        return out;
    }
};

TEST_F(ShareLookupTest, ByPath)
{
    EXPECT_EQ("data2", ByPath("/volume1/data2/file"));
    EXPECT_EQ("data", ByPath("/volume1/data/file"));
    EXPECT_EQ("data", ByPath("/volume1/data"));
    // "/volume1/dat" is a prefix of "/volume1/data" but ends mid-name, so no share matches and the
    // error code is set.
    EXPECT_EQ("(none)", ByPath("/volume1/dat"));
    EXPECT_EQ(TENV_ERR_NO_SHARE, TLIBCErrGet());
    // The first in key order, not the deepest.
    EXPECT_EQ("usbinner", ByPath("/volumeUSB1/usbshare/inner/x"));
    TENV_SHARE* s = nullptr;
    // Attribute 2 is not a path lookup; it is refused with a bad-parameter error.
    EXPECT_EQ(-1, TENVShareGetByAttrStr("/volume1/data", 2, &s));
    EXPECT_EQ(TLIBC_ERR_BAD_PARAM, TLIBCErrGet());
}

TEST_F(ShareLookupTest, EnumerationByKind)
{
    // Kinds are bit flags that combine: 0x307 is 0x100|0x200|0x4|0x2|0x1 and lists all eight
    // shares, and 0x104 lists the results of 0x100 and 0x4 together. 0x8 alone is refused.
    EXPECT_EQ("1: locked", Enum(0x100));
    EXPECT_EQ("1: open", Enum(0x200));
    EXPECT_EQ("1: usbshare1", Enum(0x2));  // the volume's own share folder only
    EXPECT_EQ("1: satashare", Enum(0x4));
    EXPECT_EQ("4: data data2 homes usbinner", Enum(0x1));
    EXPECT_EQ("8: data data2 homes locked open satashare usbinner usbshare1", Enum(0x307));
    EXPECT_EQ("2: locked satashare", Enum(0x104));
    qvx::SzList list(512);
    EXPECT_EQ(-1, TENVShareEnum(list.addr(), 0x8));
    EXPECT_EQ(TLIBC_ERR_BAD_PARAM, TLIBCErrGet());
}

TEST_F(ShareLookupTest, EnumerationCallbacks)
{
    TENV_SHARE_DB* db = TENVShareDBOpen();
    ASSERT_NE(nullptr, db);
    // Static because the callbacks are captureless lambdas converted to plain function pointers,
    // so they cannot reach locals.
    static int started = 0;
    static int finished = 0;
    const TENV_SHARE_ENUM_OPS ops = {
        [](void* arg) { return started = *static_cast<int*>(arg), 0; },
        [](const TENV_SHARE* s, int) { return s->szName[0] == 'd' ? 0 : 1; },
        [] { return finished = 1, 0; },
    };
    int arg = 7;
    qvx::SzList list(512);
    EXPECT_EQ(2, TENVShareDBEnumInternal(db, list.addr(), &ops, &arg, 1));
    EXPECT_EQ(7, started);
    EXPECT_EQ(1, finished);
    // Leaving out the finish callback makes the call fail with a bad-parameter error.
    const TENV_SHARE_ENUM_OPS half = {ops.start, ops.filter, nullptr};
    EXPECT_EQ(-1, TENVShareDBEnumInternal(db, list.addr(), &half, &arg, 1));
    EXPECT_EQ(TLIBC_ERR_BAD_PARAM, TLIBCErrGet());
    TENVShareDBClose(db);
}

TEST_F(ShareLookupTest, RecycleBin)
{
    struct Case {
        const char* path;
        int in;
    } cases[] = {
        {"/volume1/data/#recycle", 1},
        {"/volume1/data/#recycle/a", 1},
        {"/volume1/data/#recycled/a", 0},
        {"/volume1/data/dir/#recycle", 0},
        {"/volume1/homes/alice/#recycle/x", 1},
        {"/volume1/homes/alice/#recycler", 0},
        {"/volume1/homes/#recycle", 1},
        {"/volume1/homes/@DH-EXAMPLE/1/bob/#recycle/f", 1},
        {"/volume1/homes/@DH-EXAMPLE/1/bob/x", 0},
        {"/volume1/homes/@DH-EXAMPLE/#recycle", 1},  // the user-folder rule
        {"/volume1/nowhere/#recycle", 0},
        {"/", 0},
        {"relative/#recycle", 0},
    };
    for (const Case& c : cases) {
        // Streams the path so a failing case shows which input it was.
        EXPECT_EQ(c.in, TENVShareIsShareRecycle(c.path)) << c.path;
    }
}

TEST_F(ShareLookupTest, VolumePath)
{
    char buf[64];
    ASSERT_EQ(0, TENVShareVolPathGet("/volume1/data", buf, sizeof(buf)));
    EXPECT_STREQ("/volume1", buf);
    // For a USB path the volume path includes the share folder.
    ASSERT_EQ(0, TENVShareVolPathGet("/volumeUSB1/usbshare/x", buf, sizeof(buf)));
    EXPECT_STREQ("/volumeUSB1/usbshare", buf);
    EXPECT_EQ(-1, TENVShareVolPathGet("/tmp/x", buf, sizeof(buf)));
    EXPECT_EQ(TENV_ERR_NO_VOL_PATH, TLIBCErrGet());
    EXPECT_EQ(-1, TENVShareVolPathGet(nullptr, buf, sizeof(buf)));
    EXPECT_EQ(TLIBC_ERR_BAD_PARAM, TLIBCErrGet());
}

}  // namespace
