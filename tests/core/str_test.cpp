// Trimming, splitting, replacing, formatting and buffer growth: the rules by
// which every configuration value is read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/err.h"
#include "core/str.h"
#include "core/szlist.h"
#include "qvx/line_value.h"
#include "qvx/raii.h"
#include "szlist_helpers.h"

using qvxtest::ListItems;

// Trimming strips blanks from both ends and then removes one pair of enclosing double quotes, so "
// \"abc\"  " gives abc. The table pins which bytes count as blank and when two quotes make a pair.
TEST(StrTrimSpace, Table)
{
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"  \"abc\"  ", "abc"},
        {"\"\"", ""},
        {"\"abc", "\"abc"},
        {"   ", ""},
        {"", ""},
        {"\t\r\n value \n", "value"},
        {"\" a \"", " a "},            // blanks inside the quotes stay
        {"\"\"x\"\"", "\"x\""},        // one pair only
        {"\"", "\""},                  // a lone quote is not a pair
        {"\va\f", "\va\f"},            // only TAB, LF, CR and SPACE are blank
        {" \xa0x\xa0 ", "\xa0x\xa0"},  // bytes above 0x7F are not blank
    };
    for (const Case& c : cases) {
        std::string buf = c.in;
        // In place, with a null second argument: the trimmed text is written over buf and its
        // length is returned. For example, "\t\r\n value \n" returns 5 and leaves "value".
        EXPECT_EQ(TLIBCStrTrimSpace(buf.data(), nullptr), static_cast<int>(strlen(c.want))) << c.in;
        EXPECT_STREQ(buf.c_str(), c.want);
        // Into a separate buffer: out receives the trimmed text and the input copy must come back
        // unchanged. The 32 bytes of out exceed every input in the table.
        std::string in = c.in;
        char out[32];
        EXPECT_EQ(TLIBCStrTrimSpace(in.data(), out), static_cast<int>(strlen(c.want)));
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(in, c.in);
    }
}

TEST(StrTrimSpace, OutputInsideInputIsRefused)
{
    char buf[] = "  value  ";
    // The code is cleared first so the check below sees only what this call set.
    TLIBCErrSetCode(0);
    // An output that starts inside the input, here one byte in, is refused before anything is
    // written. Output equal to the input is not refused: it behaves like the in-place form and
    // returns 5 for "value".
    EXPECT_EQ(TLIBCStrTrimSpace(buf, buf + 1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_STREQ(buf, "  value  ");
    EXPECT_EQ(TLIBCStrTrimSpace(nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCStrTrimSpace(buf, buf), 5);
    EXPECT_STREQ(buf, "value");
}

// A value written with ReadsBack reads back through the readers' trim as
// itself; bare wherever that already holds.
TEST(StrReadsBack, QuotedOnlyWhereTheTrimWouldChangeIt)
{
    const struct {
        std::string_view text;
        bool bare;
    } cases[] = {
        {"pw", true},    {"", true},          {"a b", true},    {" pw", false},   {"pw ", false},
        {"\tpw", false}, {"\"pw\"", false},   {"\"pw", true},   {"p\"w\"", true}, {"\" \"", false},
        {"\"", true},    {"\xa0x\xa0", true}, {"\vpw\f", true},
    };
    // For each text, ReadsBackBare tells whether it may be written unquoted, and ReadsBack's
    // output equals the text exactly when it is bare. Trimming the output must give the text back
    // in every case. " pw" would lose its blank, so it is wrapped; "\"pw" has no closing quote, so
    // the trim leaves it alone.
    for (const auto& c : cases) {
        EXPECT_EQ(qvx::ReadsBackBare(c.text), c.bare) << c.text;
        std::string written = qvx::ReadsBack(c.text);
        EXPECT_EQ(written == c.text, c.bare) << c.text;
        const int len = TLIBCStrTrimSpace(written.data(), nullptr);
        ASSERT_GE(len, 0);
        // The trim returns the new length but leaves the std::string's size as it was, so resize
        // cuts the string to the trimmed text before comparing.
        written.resize(static_cast<size_t>(len));
        EXPECT_EQ(written, c.text);
    }
    // A NUL inside would end the value for every reader.
    EXPECT_FALSE(qvx::ReadsBackBare(std::string_view("a\0b", 3)));
}

TEST(StrSplit, SepTokAndSepNonEmpty)
{
    char text[] = "a,,b";
    char* cursor = text;
    // The cursor advances through the writable text and empty fields are skipped, so "a,,b" yields
    // a, then b, then null. A null cursor pointer also yields null.
    EXPECT_STREQ(TLIBCStrSepNonEmpty(&cursor, ","), "a");
    EXPECT_STREQ(TLIBCStrSepNonEmpty(&cursor, ","), "b");
    EXPECT_EQ(TLIBCStrSepNonEmpty(&cursor, ","), nullptr);
    EXPECT_EQ(TLIBCStrSepNonEmpty(nullptr, ","), nullptr);

    struct Case {
        const char* text;
        const char* delims;
        std::vector<std::string> sep;
        std::vector<std::string> tok;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}, {"a", "b"}},
        {"", ",", {""}, {}},
        {",x;y,", ",;", {"", "x", "y", ""}, {"x", "y"}},
        {"one", " ", {"one"}, {"one"}},
    };
    // TLIBCStrSep keeps empty fields and TLIBCStrTok drops them; both return the item count.
    // ",x;y," with delimiters ",;" gives four fields for Sep, two of them empty, but two tokens
    // for Tok. "" gives one empty field and no tokens.
    for (const Case& c : cases) {
        qvx::SzList sep(0), tok(0);
        EXPECT_EQ(TLIBCStrSep(c.text, c.delims, sep.addr()), static_cast<int>(c.sep.size())) << c.text;
        EXPECT_EQ(ListItems(sep.get()), c.sep);
        EXPECT_EQ(TLIBCStrTok(c.text, c.delims, tok.addr()), static_cast<int>(c.tok.size())) << c.text;
        EXPECT_EQ(ListItems(tok.get()), c.tok);
    }
    // A null list pointer is refused by Sep with -1 and TLIBC_ERR_BAD_PARAM; a null text is
    // refused by Tok with -1.
    TLIBSZLIST* none = nullptr;
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCStrSep("a", ",", &none), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TLIBCStrTok(nullptr, ",", &none), -1);
}

// The text is split at the first '=' and each side is trimmed the way TLIBCStrTrimSpace trims,
// quotes included. A key that is empty after trimming, or a missing '=', fails with
// TLIBC_ERR_BAD_PARAM and leaves the list empty.
TEST(StrSplit, SepPair)
{
    struct Case {
        const char* text;
        int rc;
        std::vector<std::string> items;
    } cases[] = {
        {"  key  =  \"v\"  ", 0, {"key", "v"}},
        {"k=", 0, {"k", ""}},
        {"k=a=b", 0, {"k", "a=b"}},  // split at the first "="
        {"=v", -1, {}},
        {"  =v", -1, {}},
        {"key", -1, {}},
    };
    for (const Case& c : cases) {
        qvx::SzList l(0);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCStrSepPair(c.text, l.addr()), c.rc) << c.text;
        EXPECT_EQ(ListItems(l.get()), c.items);
        EXPECT_EQ(TLIBCErrGet(), c.rc == 0 ? 0 : TLIBC_ERR_BAD_PARAM);
    }
}

// Only the first match is replaced: the call returns 1, or 0 when nothing matches. outSize must
// hold the result and its NUL. "aXbX" with X to YY gives "aYYbX", 5 characters plus NUL, so 6
// passes and 5 fails. An empty search text matches at the start, so "_abc" fills 5 bytes exactly.
TEST(StrReplace, Table)
{
    struct Case {
        const char* src;
        const char* find;
        const char* repl;
        int outSize;
        int rc;
        const char* want;  // text in out when rc is 1
        int err;
    } cases[] = {
        {"aXbX", "X", "YY", 16, 1, "aYYbX", 0},
        {"aXbX", "X", "YY", 6, 1, "aYYbX", 0},  // exactly the size needed
        {"aXbX", "X", "YY", 5, -1, nullptr, TLIBC_ERR_BUF_TOO_SMALL},
        {"abc", "Q", "", 4, 0, nullptr, 0},
        {"abc", "Q", "12345", 4, -1, nullptr, TLIBC_ERR_BUF_TOO_SMALL},  // size first, found or not
        {"ab", "abcdefgh", "", 1, 0, nullptr, 0},                        // longer search text: no wrap-around
        {"ab", "abcdefgh", "", 0, 0, nullptr, 0},
        {"abcabc", "bc", "", 7, 1, "aabc", 0},
        {"abc", "", "_", 5, 1, "_abc", 0},
    };
    for (const Case& c : cases) {
        char out[32];
        // out is filled with '#' so a call returning 0 or -1 can be shown to have written nothing
        // to out[0]. The final NUL keeps out a string.
        memset(out, '#', sizeof out);
        out[sizeof out - 1] = '\0';
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCStrReplace(c.src, c.find, c.repl, out, c.outSize), c.rc) << c.src << " " << c.find;
        EXPECT_EQ(TLIBCErrGet(), c.err);
        if (c.rc == 1) {
            EXPECT_STREQ(out, c.want);
        } else {
            EXPECT_EQ(out[0], '#');  // not written
        }
    }

    char buf[16] = "aXbX";
    // With a null out, the replacement happens in buf itself and sizeof buf gives the room.
    // TLIBCStrDelete replaces a match by nothing, shown below both in place and into out.
    EXPECT_EQ(TLIBCStrReplace(buf, "X", "YY", nullptr, sizeof buf), 1);
    EXPECT_STREQ(buf, "aYYbX");
    EXPECT_EQ(TLIBCStrDelete(buf, "YY", nullptr, sizeof buf), 1);
    EXPECT_STREQ(buf, "abX");
    char out[8];
    EXPECT_EQ(TLIBCStrDelete("abX", "b", out, sizeof out), 1);
    EXPECT_STREQ(out, "aX");
    TLIBCErrSetCode(0);
    // A null search text is refused with TLIBC_ERR_BAD_PARAM.
    EXPECT_EQ(TLIBCStrReplace("a", nullptr, "b", out, 8), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST(StrGet, FormatsTextsOfAnyLength)
{
    // Longer than the first 256-byte try: the arguments are read again on the retry.
    for (size_t n : {0u, 10u, 250u, 255u, 256u, 5000u}) {
        // Lengths 0 and 10 fit the first try. From 250 on, the output is at least 258 characters,
        // so each of those goes through the retry.
        std::string s(n, 'x');
        char* got = TLIBCStrGet("%s|%d|%s", s.c_str(), 42, "tail");
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), s + "|42|tail");
        TLIBCStrFree(got);
    }
    // Freeing null is accepted.
    TLIBCStrFree(nullptr);
}

TEST(StrCat, GrowsAsDocumented)
{
    char* buf = nullptr;
    int cb = 0;
    // Appending an empty text to a null buffer allocates nothing and leaves buf null.
    EXPECT_EQ(TLIBCStrCat(&buf, &cb, ""), 0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(TLIBCStrCat(&buf, &cb, "0123456789"), 0);
    // The first text gets a 1024-byte buffer. Appending 2000 bytes to it grows cb by 2001, to 1024
    // + 2001 = 3025.
    EXPECT_EQ(cb, 1024);
    std::string big(2000, 'b');
    EXPECT_EQ(TLIBCStrCat(&buf, &cb, big.c_str()), 0);
    EXPECT_EQ(cb, 3025);
    EXPECT_EQ(std::string(buf), "0123456789" + big);
    // 3025 - 2010 - 1 = 1014 bytes bring the text to 3024 characters. With its NUL that fills all
    // 3025 bytes, so cb stays. The one byte after that grows it by 1024, to 4049.
    std::string fill(3025 - 2010 - 1, 'f');
    EXPECT_EQ(TLIBCStrCat(&buf, &cb, fill.c_str()), 0);
    EXPECT_EQ(cb, 3025);  // exactly full
    EXPECT_EQ(TLIBCStrCat(&buf, &cb, "z"), 0);
    EXPECT_EQ(cb, 3025 + 1024);
    EXPECT_EQ(strlen(buf), 3025u);
    free(buf);

    // A first text of 1023 bytes or more gets a buffer of just its size.
    buf = nullptr;
    cb = 0;
    std::string first(1023, 'a');
    // 1023 bytes plus NUL is exactly 1024; one more byte then needs 1025.
    EXPECT_EQ(TLIBCStrCat(&buf, &cb, first.c_str()), 0);
    EXPECT_EQ(cb, 1024);
    free(buf);
    // buf goes back to null after free so the next call starts a new buffer.
    buf = nullptr;
    first.push_back('a');
    EXPECT_EQ(TLIBCStrCat(&buf, &cb, first.c_str()), 0);
    EXPECT_EQ(cb, 1025);
    free(buf);

    // A null buffer pointer or a null size pointer gives -1.
    EXPECT_EQ(TLIBCStrCat(nullptr, &cb, "x"), -1);
    EXPECT_EQ(TLIBCStrCat(&buf, nullptr, "x"), -1);
}

TEST(StrCaseLower, InPlaceAndInto)
{
    char buf[] = "MiXeD 123 \xc3\x89";
    // Only ASCII letters are lowered. With a null out the work happens in buf and buf is returned;
    // otherwise out gets the result and the source is left unchanged.
    EXPECT_EQ(TLIBCStrCaseLower(buf, nullptr, sizeof buf), buf);
    EXPECT_STREQ(buf, "mixed 123 \xc3\x89");  // bytes beyond ASCII untouched
    char out[4];
    char upper[] = "ABC";
    EXPECT_STREQ(TLIBCStrCaseLower(upper, out, 4), "abc");
    EXPECT_STREQ(upper, "ABC");
    TLIBCErrSetCode(0);
    char src[] = "ABCD";
    // "ABCD" and its NUL need 5 bytes, one more than the 4 given, so the call returns null with
    // TLIBC_ERR_BUF_TOO_SMALL. A null source also gives null.
    EXPECT_EQ(TLIBCStrCaseLower(src, out, 4), nullptr);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BUF_TOO_SMALL);
    EXPECT_EQ(TLIBCStrCaseLower(nullptr, out, 4), nullptr);
}

TEST(StrDecodeColon, Table)
{
    struct Case {
        const char* src;
        int rc;
        const char* want;
    } cases[] = {
        {"a;,b;;c", 5, "a:b;c"}, {"a;xb", 1, "a"}, {"ab;", 2, "ab"}, {"", 0, ""}, {";,;,", 2, "::"},
    };
    // ";," decodes to ':' and ";;" to ';'. Any other ';', or one at the end, stops decoding there.
    // The return is the decoded length: "a;,b;;c" gives "a:b;c", 5.
    for (const Case& c : cases) {
        char out[16];
        EXPECT_EQ(TLIBCStrDecodeColon(c.src, out, sizeof out), c.rc) << c.src;
        EXPECT_STREQ(out, c.want);
    }
    char out[8];
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCStrDecodeColon("abcd", out, 4), -1);  // must be larger than strlen
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BUF_TOO_SMALL);
    EXPECT_EQ(TLIBCStrDecodeColon("abc", out, 4), 3);
    TLIBCErrSetCode(0);
    // out still holds "abc" here; decoding a buffer into itself is refused with
    // TLIBC_ERR_BAD_PARAM.
    EXPECT_EQ(TLIBCStrDecodeColon(out, out, 8), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST(StrBuffers, CheckAndReallocAndReallocOrFree)
{
    void* data = nullptr;
    size_t cb = 0;
    // A requested size of 0, or a null size pointer, gives -1.
    EXPECT_EQ(TLIBCCheckAndRealloc(&data, &cb, 0), -1);
    EXPECT_EQ(TLIBCCheckAndRealloc(&data, nullptr, 8), -1);
    // From a null block, the call allocates the requested size zero-filled and records it in cb. A
    // smaller later request leaves block and size as they are; growth keeps the contents, so
    // "keep" survives the move to 4096 bytes.
    ASSERT_EQ(TLIBCCheckAndRealloc(&data, &cb, 16), 0);
    EXPECT_EQ(cb, 16u);
    EXPECT_EQ(memcmp(data, std::string(16, '\0').data(), 16), 0);  // zero-filled
    memcpy(data, "keep", 5);
    EXPECT_EQ(TLIBCCheckAndRealloc(&data, &cb, 8), 0);
    EXPECT_EQ(cb, 16u);  // large enough already
    ASSERT_EQ(TLIBCCheckAndRealloc(&data, &cb, 4096), 0);
    EXPECT_EQ(cb, 4096u);
    EXPECT_STREQ(static_cast<char*>(data), "keep");
    size_t zero = 0;
    TLIBCErrSetCode(0);
    // A non-null block whose recorded size is 0 is refused with TLIBC_ERR_BAD_PARAM.
    EXPECT_EQ(TLIBCCheckAndRealloc(&data, &zero, 8), -1);  // a block of unknown size
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);

    // TLIBCReallocOrFree keeps the contents when growing, frees the block and returns null for
    // size 0, and allocates when given null.
    data = TLIBCReallocOrFree(data, 32);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(static_cast<char*>(data), "keep");
    EXPECT_EQ(TLIBCReallocOrFree(data, 0), nullptr);  // freed (ASan reports a leak otherwise)
    void* fresh = TLIBCReallocOrFree(nullptr, 8);
    EXPECT_NE(fresh, nullptr);
    free(fresh);
}
