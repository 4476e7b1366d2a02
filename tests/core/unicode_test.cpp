// UTF-8 upper-casing, counting and collation. Only what holds on every ICU
// version is pinned: the order of non-ASCII text changes between versions.
#include <gtest/gtest.h>

#include <string>

#include "core/err.h"
#include "core/unicode.h"

TEST(UnicodeCaseCmp, OrdersUpperCasedText)
{
    struct Case {
        const char* a;
        const char* b;
        int want;
    } cases[] = {
        {"stra\xc3\x9f"
         "e",
         "STRASSE", 0},  // the sharp s upper-cases to "SS"
        {"abc", "ABD", -1},
        {"ABD", "abc", 1},
        {"Share", "sHARE", 0},
        {"", "", 0},
        {"", "a", -1},
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", 0},  // été / ÉTÉ
    };
    for (const Case& c : cases) {
        // Results are exactly -1, 0 or 1, and the sharp s upper-cases to two letters before the
        // comparison.
        EXPECT_EQ(TLIBCUnicodeUTF8StrCaseCmp(c.a, c.b), c.want) << c.a << " vs " << c.b;
    }
}

TEST(UnicodeUpper, LengthAndBufferRule)
{
    char out[16] = "junk";
    // "é" is 2 bytes, and so is "É": it fits only when the length is below cbOut.
    EXPECT_EQ(TLIBCUnicodeUTF8StrUpper("\xc3\xa9", out, 3), 2);
    EXPECT_STREQ(out, "\xc3\x89");
    EXPECT_EQ(TLIBCUnicodeUTF8StrUpper("\xc3\xa9", out, 2), 2);
    EXPECT_STREQ(out, "");
    // A null buffer with cbOut 0 only measures.
    EXPECT_EQ(TLIBCUnicodeUTF8StrUpper("\xc3\xa9", nullptr, 0), 2);

    // "straße" is 7 bytes, and upper-cased to "STRASSE" it is still 7.
    EXPECT_EQ(TLIBCUnicodeUTF8StrUpper("stra\xc3\x9f"
                                       "e",
                                       out, sizeof out),
              7);
    EXPECT_STREQ(out, "STRASSE");
    EXPECT_EQ(TLIBCUnicodeUTF8StrUpper("", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(UnicodeCountChar, CountsCodePoints)
{
    // One, two and three bytes make three code points; a four-byte sequence counts as one.
    EXPECT_EQ(TLIBCUnicodeUTF8StrCountChar("a\xc3\xa9\xe2\x82\xac"), 3);  // aé€
    EXPECT_EQ(TLIBCUnicodeUTF8StrCountChar("\xf0\x9d\x84\x9e"), 1);       // one supplementary character
    EXPECT_EQ(TLIBCUnicodeUTF8StrCountChar(""), 0);
}

TEST(UnicodeErrors, BadArgumentsAndInvalidUtf8)
{
    char out[8];
    TLIBCErrSetCode(0);
    // The comparison reports errors with -2, which stays apart from its -1 ordering result.
    EXPECT_EQ(TLIBCUnicodeUTF8StrCaseCmp(nullptr, "a"), -2);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    // A null buffer is refused once cbOut is above 0.
    EXPECT_EQ(TLIBCUnicodeUTF8StrUpper("a", nullptr, 4), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCUnicodeUTF8StrUpper("a", out, -1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCUnicodeUTF8StrCountChar(nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);

    const char* invalid[] = {"\xff", "ab\xc3", "\xc0\xaf", "\xed\xa0\x80", "x\x80y"};
    // Each string fails in all three functions and in either argument of the comparison, always
    // setting OPERATION.
    for (const char* s : invalid) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCUnicodeUTF8StrCaseCmp(s, "a"), -2) << testing::PrintToString(s);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPERATION);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCUnicodeUTF8StrCaseCmp("a", s), -2);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPERATION);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCUnicodeUTF8StrUpper(s, out, sizeof out), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPERATION);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCUnicodeUTF8StrCountChar(s), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPERATION);
    }
}
