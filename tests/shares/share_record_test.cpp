// The share record: allocation, name rule, default flags and the packed
// value of the share cache.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/err.h"
#include "qvx/le.h"
#include "shares_fixture.h"

namespace {

using qvxtest::SharesTest;

// Every record in this file comes from the fixture's template with 1 as its third argument; only
// the name and path change between calls.
TENV_SHARE Template(const char* name, const char* path) { return SharesTest::Template(name, path, 1); }

// Builds the expected packed value: a four-byte slot left zero, each word in little-endian order,
// then the string area as given. With 13 words the header is 4 + 52 = 56 bytes, so the strings
// start at byte 56.
std::vector<unsigned char> Image(const std::vector<uint32_t>& words, const std::string& area)
{
    std::vector<unsigned char> out(4 + 4 * words.size());
    for (size_t i = 0; i < words.size(); i++) {
        qvx::le::Put32(out.data() + 4 + 4 * i, words[i]);
    }
    out.insert(out.end(), area.begin(), area.end());
    return out;
}

std::vector<unsigned char> Pack(const TENV_SHARE& t)
{
    TENV_SHARE* s = TENVShareAlloc(&t);
    EXPECT_NE(nullptr, s) << std::hex << TLIBCErrGet();
    // A failed allocation returns an empty vector, so the caller's comparison fails instead of
    // reading through null.
    if (s == nullptr) {
        return {};
    }
    auto* p = static_cast<unsigned char*>(TENVShareDBPack(s));
    // The length comes from the word at byte 44, word index 10 after the leading slot, which holds
    // the total size of the packed value: 65 for the first record below.
    std::vector<unsigned char> out(p, p + qvx::le::Get32(p + 44));
    free(p);
    TENVShareFree(s);
    return out;
}

TEST(ShareRecord, PacksAsTheAppliancesRecord)
{
    // Name and path only: the empty fields all point at the name's NUL.
    TENV_SHARE t = Template("pub", "/v/p");
    t.szComment = const_cast<char*>("");
    t.flags = 0x120;
    // Offsets count from byte 4: word 0 is 57 (byte 61, "pub"), word 2 is 52 (byte 56, "/v/p"),
    // and words 1, 3, 4 and 5 are 60 (byte 64, the NUL ending "pub"). Word 10 is the total size,
    // 65, and word 11 is the area's end counted from byte 4, 61.
    EXPECT_EQ(Image({57, 60, 52, 60, 60, 60, 1, 1, 0, 0x120, 65, 61, 32}, std::string("/v/p\0pub\0", 9)), Pack(t));
    EXPECT_EQ(65u, 4 + 52 + strlen("pub") + 1 + strlen("/v/p") + 1);

    TENV_SHARE all = Template("a", "/p");
    all.szComment = const_cast<char*>("c");
    all.szDenyList = const_cast<char*>("d");
    all.szRWList = const_cast<char*>("w");
    all.szROList = const_cast<char*>("r");
    all.fType = 4;
    all.browseable = 0;
    all.ftpFlags = 5;
    all.flags = 0x3;
    all.lenEncKey = 16;
    // Strings are laid out from the read-only list down to the name. Counted from byte 4, r is at
    // 52, w at 54, d at 56, /p at 58, c at 61 and a at 63, which are words 5 down to 0. Words 6 to
    // 9 and 12 carry fType 4, browseable 0, ftpFlags 5, flags 3 and lenEncKey 16, and word 10 is
    // 56 + 13 = 69.
    EXPECT_EQ(Image({63, 61, 58, 56, 54, 52, 4, 0, 5, 3, 69, 65, 16}, std::string("r\0w\0d\0/p\0c\0a\0", 13)),
              Pack(all));
}

TEST(ShareRecord, UnpackReusesAndGrowsTheCallersRecord)
{
    TENV_SHARE all = Template("a", "/p");
    all.szComment = const_cast<char*>("a longer comment");
    const std::vector<unsigned char> big = Pack(all);
    const std::vector<unsigned char> small = Pack(Template("b", "/q"));
    TENV_SHARE* s = nullptr;
    // With s null, the unpack allocates a block of its own. s is then passed back into each later
    // unpack, which may reuse the block or replace it.
    ASSERT_EQ(0, TENVShareDBUnPack(small.data(), small.size(), &s));
    EXPECT_STREQ("b", s->szName);
    EXPECT_STREQ("", s->szComment);
    ASSERT_EQ(0, TENVShareDBUnPack(big.data(), big.size(), &s));
    EXPECT_STREQ("a longer comment", s->szComment);
    EXPECT_STREQ("/p", s->szPath);
    const int cap = s->cbAlloc;
    ASSERT_EQ(0, TENVShareDBUnPack(small.data(), small.size(), &s));
    EXPECT_EQ(cap, s->cbAlloc);  // kept, not shrunk
    EXPECT_STREQ("b", s->szName);
    EXPECT_STREQ("", s->szROList);
    // Packed again from the reused block: the same value.
    auto* again = static_cast<unsigned char*>(TENVShareDBPack(s));
    // Only small.size() bytes are compared. The repack of the reused block must equal the small
    // value byte for byte, so nothing of the longer comment may remain.
    EXPECT_EQ(small, std::vector<unsigned char>(again, again + small.size()));
    free(again);
    TENVShareFree(s);
}

TEST(ShareRecord, CorruptValuesAreRefused)
{
    const std::vector<unsigned char> good = Pack(Template("pub", "/v/p"));
    struct Case {
        const char* what;
        size_t size;
        int word;  // -1: none changed
        uint32_t value;
        int lastByte;  // -1: kept
    } cases[] = {
        {"short", 56, -1, 0, -1},
        {"word 11 too large", good.size(), 10, 66, -1},
        {"word 11 too small", good.size(), 10, 60, -1},
        {"offset past the end", good.size(), 2, 65, -1},
        {"offset inside the header", good.size(), 0, 12, -1},
        {"unterminated string", good.size(), -1, 0, 'x'},
    };
    // Each case starts from the 65-byte value of "pub". 56 bytes leaves the header without its
    // strings. Word index 10 set to 66 or 60 disagrees with the 65 bytes given. A path offset of
    // 65 points at byte 69, past the end. A name offset of 12 is byte 16, inside the header.
    // Replacing the last byte, the name's NUL, with 'x' leaves the name unterminated.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> v(good.begin(), good.begin() + static_cast<long>(c.size));
        if (c.word >= 0) {
            qvx::le::Put32(v.data() + 4 + 4 * c.word, c.value);
        }
        if (c.lastByte >= 0) {
            v.back() = static_cast<unsigned char>(c.lastByte);
        }
        // A valid record goes in first, so the test can show that a refused unpack leaves both the
        // caller's pointer and its contents unchanged.
        const TENV_SHARE keep = Template("keep", "/k");
        TENV_SHARE* s = TENVShareAlloc(&keep);
        TENV_SHARE* before = s;
        TLIBCErrSetCode(0);
        EXPECT_EQ(-1, TENVShareDBUnPack(v.data(), v.size(), &s));
        EXPECT_EQ(TLIBC_ERR_BAD_FORMAT, TLIBCErrGet());
        EXPECT_EQ(before, s);
        EXPECT_STREQ("keep", s->szName);
        TENVShareFree(s);
    }
}

TEST(ShareRecord, AllocChecks)
{
    struct Case {
        const char* name;
        const char* path;
        const char* comment;
        int fType;
        int err;  // 0: allocated
    } cases[] = {
        {"data", "/volume1/data", "", 1, 0},
        {"Öffentlich Ordner", "/volume1/x", nullptr, 1, 0},
        {nullptr, "/volume1/x", nullptr, 1, TLIBC_ERR_BAD_PARAM},
        {"data", nullptr, nullptr, 1, TLIBC_ERR_BAD_PARAM},
        {"data", "/volume1/x", nullptr, -1, TLIBC_ERR_BAD_PARAM},
        {"data", "volume1/x", nullptr, 1, TENV_ERR_SHARE_PATH},
        {"da/ta", "/volume1/x", nullptr, 1, TENV_ERR_SHARE_NAME},
        // A line break would write keys of its own into smb.conf.
        {"data", "/volume1/x", "a\n[evil]", 1, TLIBC_ERR_BAD_PARAM},
        {"data", "/volume1/x\rpath=/", nullptr, 1, TLIBC_ERR_BAD_PARAM},
    };
    // Each of these gives a bad-parameter error: a null name or path, an fType of -1, or a CR or
    // LF in the comment or path. A relative path and a name containing '/' each get a code of
    // their own. A non-ASCII name with a space is accepted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        TENV_SHARE t = Template(c.name, c.path);
        t.szComment = const_cast<char*>(c.comment);
        t.fType = c.fType;
        TLIBCErrSetCode(0);
        TENV_SHARE* s = TENVShareAlloc(&t);
        EXPECT_EQ(c.err, TLIBCErrGet());
        EXPECT_EQ(c.err == 0, s != nullptr);
        if (s != nullptr) {
            EXPECT_STREQ(c.name, s->szName);
            // A fresh block is sized exactly to its contents, and an empty or null comment lands
            // on the block's final byte.
            EXPECT_EQ(s->cbAlloc, s->cbSize);
            EXPECT_EQ(reinterpret_cast<char*>(s) + s->cbAlloc - 1, s->szComment);
        }
        TENVShareFree(s);
    }
    // The free is called with null here and for every refused case above, and must return without
    // touching anything.
    TENVShareFree(nullptr);
}

TEST(ShareRecord, NameRule)
{
    const std::string units32(32, 'a');
    std::string utf16(16, 'x');
    // Sixteen 'x' plus eight four-byte characters make 48 bytes but 32 UTF-16 units. The name
    // passes like 32 'a' and fails with one more unit, so the limit counts UTF-16 units, not
    // bytes.
    for (int i = 0; i < 8; i++) {
        utf16 += "\xF0\x9F\x98\x80";  // two UTF-16 units each
    }
    struct Case {
        std::string name;
        int valid;
    } cases[] = {
        {units32, 1},  {units32 + "a", 0}, {utf16, 1},   {utf16 + "x", 0}, {"-data", 0}, {" data", 0},
        {"data ", 0},  {"da ta-1.x_y", 1}, {"da/ta", 0}, {"da@ta", 0},     {"50%", 0},   {"", 0},
        {"Public", 1},
    };
    // A leading '-' or space, a trailing space, '/', '@', '%' and the empty name all fail. Inner
    // spaces, '-', '.' and '_' pass.
    for (const Case& c : cases) {
        EXPECT_EQ(c.valid, BlTLIBIsShareName(c.name.c_str())) << c.name;
    }
    EXPECT_EQ(0, BlTLIBIsShareName(nullptr));
}

TEST(ShareRecord, SectionTypeAndStatusText)
{
    EXPECT_EQ(1, TENVShareSectionTypeGet("GLOBAL"));
    EXPECT_EQ(1, TENVShareSectionTypeGet("Printers"));
    EXPECT_EQ(1, TENVShareSectionTypeGet("home"));
    EXPECT_EQ(0, TENVShareSectionTypeGet("homes"));
    EXPECT_EQ(-1, TENVShareSectionTypeGet(nullptr));
    // Section names are copied, never taken as a format; cut to the buffer.
    char name[8];
    // The name runs to the last ']', giving the eight characters "50%s%n]x", and is cut to seven
    // plus a NUL for the 8-byte buffer. The % signs come through as plain text.
    ASSERT_EQ(0, TENVShareParseSectionName("[50%s%n]x]\n", name, sizeof(name)));
    EXPECT_STREQ("50%s%n]", name);
    ASSERT_EQ(0, TENVShareParseSectionName("[a longer name]", name, sizeof(name)));
    EXPECT_STREQ("a longe", name);
    EXPECT_EQ(-1, TENVShareParseSectionName("no section", name, sizeof(name)));
    const struct {
        unsigned flags;
        const char* text;
    } cases[] = {{0x0, "normal"},  {0x120, "normal"}, {0x3, "encrypt"},
                 {0x2, "decrypt"}, {0x1, "other"},    {0x8, "other"}};
    // The text follows the low bits: 0x3 gives encrypt, 0x2 decrypt, 0x1 or 0x8 other, and none of
    // them normal. 0x120 also reads as normal, so the bits 0x100 and 0x20 play no part.
    for (const auto& c : cases) {
        char buf[32];
        ASSERT_EQ(0, TENVShareStatusTextGet(c.flags, buf, sizeof(buf)));
        EXPECT_STREQ(c.text, buf) << c.flags;
    }
}

class ShareFlagsTest : public SharesTest {};

TEST_F(ShareFlagsTest, DefaultFlags)
{
    struct Case {
        const char* defaults;
        const char* name;
        unsigned flags;
    } cases[] = {
        {"", "photo", 0x20},
        {"", "Video", 0x20},
        {"", "data", 0},
        {"", "homes", 0x30},  // a service as well
        {"supportweb", "web", 0x10},
        {"supportphoto", "photo", 0x30},
        {"support_usb_volume", "data", 0x80},
    };
    // Without defaults, photo and Video get 0x20 and homes gets 0x30. supportweb gives web 0x10,
    // supportphoto makes photo 0x30, and support_usb_volume gives data 0x80.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.defaults);
        // The defaults file is rewritten for each case, so a key added for an earlier case is
        // gone. An empty defaults string adds no key.
        WriteFile("/etc.defaults/tenvinfo.conf", "maxdisks=\"4\"\n");
        if (c.defaults[0] != '\0') {
            AddDefault(c.defaults, "yes");
        }
        // The model's support keys are kept for the life of a process.
        EXPECT_EQ(InChild([&c] {
                      EXPECT_EQ(c.flags, TENVShareDefaultFlagsGet(c.name));
                      return 0;
                  }),
                  0);
    }
}

}  // namespace
