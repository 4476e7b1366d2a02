// Readers of key=value and section files: the line rules every setting of the
// appliance is read by.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <string>

#include "appliance.h"
#include "core/conf.h"
#include "core/err.h"
#include "loopdev.h"

namespace {

using qvxtest::ApplianceTest;

// Every test rewrites this one file with WriteFile before reading it, so no case sees content left
// behind by an earlier one.
const char* const kFile = "/volume1/conf/read.conf";

// Copies a string hash into an ordered std::map so a test can compare its whole contents in one
// EXPECT_EQ, whatever order the hash enumerates in. TLIBCSzHashEnumKey fills the key list and
// returns the key count n, which bounds the loop; only the key list is freed here, and the hash
// stays with the caller to free.
std::map<std::string, std::string> HashToMap(const TLIBSZHASH* hash)
{
    std::map<std::string, std::string> m;
    TLIBSZLIST* keys = TLIBCSzListAlloc(512);
    int n = TLIBCSzHashEnumKey(hash, &keys);
    for (int i = 0; i < n; i++) {
        const char* k = TLIBCSzListGet(keys, i);
        m[k] = TLIBCSzHashGetValue(hash, k);
    }
    TLIBCSzListFree(keys);
    return m;
}

using Pairs = std::map<std::string, std::string>;

// Adds nothing to ApplianceTest; WriteFile and Run used below come from it.
class ConfReadTest : public ApplianceTest {};

// One TLIBCFileGetKeyValue call and its outcome. rc is the value length plus one for the NUL: "a
// b" gives 4, and "abc" in a 4-byte buffer gives 4. An rc of 0 means absent and -1 means failure,
// and flags 1 makes the last non-empty line win.
struct GetKeyCase {
    const char* name;
    std::string content;
    const char* key;
    int flags;
    int cbBuf;
    int rc;
    std::string value;  // expected in buf when rc > 0 and it fits
    int code;           // expected error code when rc <= 0
};

TEST_F(ConfReadTest, GetKeyValueLineRules)
{
    // 600 bytes cannot fit the 512-byte buffer of the last case, which must fail with 0x0100
    // rather than truncate the value.
    const std::string big(600, 'v');
    const GetKeyCase cases[] = {
        {"blanks and quotes trimmed", "key = \"a b\" \n", "key", 0, 64, 4, "a b", 0},
        {"keys are case-sensitive", "key = \"a b\" \n", "KEY", 0, 64, 0, "", 0x2000},
        {"empty value is absent", "key=\n", "key", 0, 64, 0, "", 0x2000},
        {"first key line ends the scan", "k=\nk=1\n", "k", 0, 64, 0, "", 0x2000},
        {"first non-empty wins", "k=1\nk=\nk=22\n", "k", 0, 64, 2, "1", 0},
        {"flag 1: last non-empty wins", "k=1\nk=\nk=22\n", "k", 1, 64, 3, "22", 0},
        {"hash comment", "#key=1\n", "key", 0, 64, 0, "", 0x2000},
        {"semicolon comment", ";key=1\n", "key", 0, 64, 0, "", 0x2000},
        {"leading '=' skipped for the key", "=x=5\n", "x", 0, 64, 2, "5", 0},
        {"value keeps later '='", "a=b=c\n", "a", 0, 64, 4, "b=c", 0},
        {"quoted key", "\"q\"=v\n", "q", 0, 64, 2, "v", 0},
        {"line without '=' has no value", "k\n", "k", 0, 64, 0, "", 0x2000},
        {"CRLF line", "k=v\r\n", "k", 0, 64, 2, "v", 0},
        {"no final newline", "a=1\nb=2", "b", 0, 64, 2, "2", 0},
        {"exact fit", "k=abc\n", "k", 0, 4, 4, "abc", 0},
        {"too small", "k=" + big + "\n", "k", 0, 512, -1, "", 0x0100},
    };
    for (const GetKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(kFile, c.content));
        // Pre-filled so the else branch can prove that a call which finds nothing, or fails,
        // writes no byte to buf.
        char buf[1024] = "untouched";
        // Reset so that the code checked afterwards can only come from this call.
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCFileGetKeyValue(kFile, c.key, buf, c.cbBuf, c.flags), c.rc);
        if (c.rc > 0) {
            EXPECT_STREQ(buf, c.value.c_str());
        } else {
            EXPECT_EQ(TLIBCErrGet(), c.code);
            EXPECT_STREQ(buf, "untouched");
        }
    }
}

TEST_F(ConfReadTest, GetKeyValueLengthOnlyAndArguments)
{
    ASSERT_TRUE(WriteFile(kFile, "k=" + std::string(600, 'v') + "\n"));
    // With a null buffer and size 0 the call only measures the value: 600 'v' plus the NUL gives
    // 601.
    EXPECT_EQ(TLIBCFileGetKeyValue(kFile, "k", nullptr, 0, 0), 601);

    char buf[8];
    // Each row breaks one argument. A null file, a null key, negative flags or a null buffer with
    // a nonzero size give 0x0D00, and a missing file gives 0x0900; every row returns -1.
    struct {
        const char* file;
        const char* key;
        char* buf;
        int cb;
        int flags;
        int code;
    } bad[] = {
        {nullptr, "k", buf, 8, 0, 0x0D00},
        {kFile, nullptr, buf, 8, 0, 0x0D00},
        {kFile, "k", buf, 8, -1, 0x0D00},
        {kFile, "k", nullptr, 8, 0, 0x0D00},
        {"/volume1/conf/missing.conf", "k", buf, 8, 0, 0x0900},
    };
    for (auto& b : bad) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCFileGetKeyValue(b.file, b.key, b.buf, b.cb, b.flags), -1);
        EXPECT_EQ(TLIBCErrGet(), b.code);
    }
}

TEST_F(ConfReadTest, CheckKeyValue)
{
    ASSERT_TRUE(WriteFile(kFile, "on=\"YES\"\noff=no\nempty=\nlong=" + std::string(600, 'x') + "\n"));
    // The arguments are file, key, expected text and a fallback. Quotes are trimmed and "YES"
    // matches "yes", so case is ignored. An empty or absent value returns the last argument, 7,
    // while a missing file or a null key returns 0.
    EXPECT_EQ(TLIBCFileCheckKeyValue(kFile, "on", "yes", 7), 1);
    EXPECT_EQ(TLIBCFileCheckKeyValue(kFile, "off", "yes", 7), 0);
    EXPECT_EQ(TLIBCFileCheckKeyValue(kFile, "empty", "yes", 7), 7);
    EXPECT_EQ(TLIBCFileCheckKeyValue(kFile, "absent", "yes", 7), 7);
    EXPECT_EQ(TLIBCFileCheckKeyValue(kFile, "long", "yes", 7), 0);  // does not fit 512 bytes
    EXPECT_EQ(TLIBCFileCheckKeyValue("/volume1/conf/missing.conf", "on", "yes", 7), 0);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileCheckKeyValue(kFile, nullptr, "yes", 7), 0);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
}

TEST_F(ConfReadTest, SectionHeadersAndBodies)
{
    // For isHeader, '[' must be in column 0 and the closing ']' may be followed only by blanks,
    // tab, CR or LF; "[a]b]" still counts. For namesGlobal the name is compared with case:
    // "[Global]" is a header but does not name "global".
    struct {
        const char* line;
        int isHeader;
        int namesGlobal;
    } lines[] = {
        {"[global]", 1, 1}, {"[global]  \n", 1, 1}, {"[global] x", 0, 0}, {" [global]", 0, 0},
        {"[Global]", 1, 0}, {"[x", 0, 0},           {"[a]b]", 1, 0},      {"[global]\t\r\n", 1, 1},
    };
    for (auto& l : lines) {
        SCOPED_TRACE(l.line);
        int len = static_cast<int>(strlen(l.line));
        EXPECT_EQ(TLIBCFileIsSectionLine(l.line, len), l.isHeader);
        EXPECT_EQ(TLIBCFileMatchSection(l.line, len, "global"), l.namesGlobal);
    }

    // "top=1" lies before the header, so it is outside the section. "noequals" and "=empty key"
    // add nothing, while "b=" keeps an empty value.
    ASSERT_TRUE(WriteFile(kFile,
                          "top=1\n"
                          "[global]  \n"
                          "a = \"1 2\"\n"
                          "#c=d\n"
                          "noequals\n"
                          "=empty key\n"
                          "b=\n"
                          "a=3\n"
                          "[x\n"
                          "after=1\n"
                          "[global]\n"
                          "second=1\n"));
    TLIBSZHASH* hash = nullptr;
    EXPECT_EQ(TLIBCFileGetSection(kFile, "global", &hash), 3);
    // Later lines win; a comment holding '=' is a key like any other here;
    // the body ends at "[x"; only the first [global] is read.
    EXPECT_EQ(HashToMap(hash), (Pairs{{"a", "3"}, {"#c", "d"}, {"b", ""}}));
    TLIBCSzHashFree(hash);

    hash = nullptr;
    TLIBCErrSetCode(0);
    // An absent section yields 0 and leaves the error code at 0, so the return value alone tells
    // absent from present.
    EXPECT_EQ(TLIBCFileGetSection(kFile, "missing", &hash), 0);
    EXPECT_EQ(TLIBCErrGet(), 0);
    TLIBCSzHashFree(hash);

    char buf[3];
    // GetSectionValue returns 0 on success, not a length; "3" plus its NUL just fits in buf[3].
    EXPECT_EQ(TLIBCFileGetSectionValue(kFile, "global", "a", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "3");
    char small[2];
    ASSERT_TRUE(WriteFile(kFile, "[s]\nk=long\n"));
    // Unlike GetKeyValue, a value that is too long is truncated rather than refused: "long" in a
    // 2-byte buffer leaves "l" and still returns 0.
    EXPECT_EQ(TLIBCFileGetSectionValue(kFile, "s", "k", small, sizeof(small)), 0);
    EXPECT_STREQ(small, "l");
    // An absent key gives 0x2000 and an absent section gives 0x2200, so a caller can tell which
    // level was missing; a size of 0 is an argument error.
    EXPECT_EQ(TLIBCFileGetSectionValue(kFile, "s", "none", buf, sizeof(buf)), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x2000);
    EXPECT_EQ(TLIBCFileGetSectionValue(kFile, "none", "k", buf, sizeof(buf)), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x2200);
    EXPECT_EQ(TLIBCFileGetSectionValue(kFile, "s", "k", buf, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
}

TEST_F(ConfReadTest, EnumSection)
{
    // The duplicate "[a]" is listed twice, in file order. "[x" and " [no]" are not headers, and
    // "[last]" counts even though the file ends without a newline. "b c" keeps its inner blank but
    // loses the trailing ones.
    ASSERT_TRUE(WriteFile(kFile, "[a]\nk=1\n[b c]  \n[x\n[a]\n [no]\n[last]"));
    // The list is passed by address so the call may grow or replace it; the same list is reused
    // for the second call.
    TLIBSZLIST* list = TLIBCSzListAlloc(0);
    ASSERT_EQ(TLIBCFileEnumSection(kFile, &list), 4);
    std::vector<std::string> names;
    for (int i = 0; i < 4; i++) {
        names.push_back(TLIBCSzListGet(list, i));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b c", "a", "last"}));

    // A header line of 1024 bytes plus its newline makes the whole enumeration return -1 instead
    // of skipping or cutting the name.
    ASSERT_TRUE(WriteFile(kFile, "[" + std::string(1022, 's') + "]\n"));
    EXPECT_EQ(TLIBCFileEnumSection(kFile, &list), -1);
    TLIBCSzListFree(list);
}

TEST_F(ConfReadTest, LineMatchFlags)
{
    // Flag 0x4 anchors the pattern at the line end, ignoring the newline and anything after it, so
    // "abc\nx" matches. 0x2 anchors it at the start, and with neither flag it may occur anywhere.
    // Lines starting with '#' or ';' never match. 0x400 folds case, also for UTF-8 "été" against
    // "ÉTÉ".
    struct {
        const char* line;
        const char* pattern;
        int flags;
        int rc;
    } cases[] = {
        {"xabc\n", "abc", 0x4, 1},  {"xabc", "abc", 0x4, 1},      {"abcx", "abc", 0x4, 0},
        {"ab", "abc", 0x4, 0},      {"abc\nx", "abc", 0x4, 1},    {"abcdef", "abc", 0x2, 1},
        {"xabcdef", "abc", 0x2, 0}, {"xabcx", "abc", 0, 1},       {"xabx", "abc", 0, 0},
        {"#abc", "abc", 0, 0},      {";abc", "abc", 0, 0},        {"ABCdef", "abc", 0x402, 1},
        {"abc", "ABC", 0, 0},       {"x été\n", "ÉTÉ", 0x404, 1}, {"x été", "ÉTÉ", 0x4, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.pattern);
        EXPECT_EQ(TLIBCFileLineMatch(c.line, c.pattern, c.flags), c.rc);
    }
    TLIBCErrSetCode(0);
    // Negative flags return 0, the same value as a plain mismatch, so only the 0x0D00 code tells
    // the two apart.
    EXPECT_EQ(TLIBCFileLineMatch("abc", "a", -1), 0);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);

    char line[] = " key = v\n";
    // Blanks before the key and around '=' are skipped. A comment line does not match even when
    // the key itself starts with '#', unlike GetSection, which stored "#c" above.
    EXPECT_EQ(TLIBCFileLineKeyMatch(line, "key"), 1);
    char comment[] = "#key=v\n";
    EXPECT_EQ(TLIBCFileLineKeyMatch(comment, "#key"), 0);
}

TEST_F(ConfReadTest, GetLine)
{
    ASSERT_TRUE(WriteFile(kFile, "a first\n#a comment\nb\na last"));
    char buf[16];
    // Returns the length plus one of the matching line, copied without its newline: "a first"
    // gives 8. With a last argument of 1 the later "a last" comes back, giving 7. "#a comment" is
    // never a candidate.
    EXPECT_EQ(TLIBCFileGetLine(kFile, "a", buf, sizeof(buf), 0), 8);
    EXPECT_STREQ(buf, "a first");
    EXPECT_EQ(TLIBCFileGetLine(kFile, "a", buf, sizeof(buf), 1), 7);
    EXPECT_STREQ(buf, "a last");
    EXPECT_EQ(TLIBCFileGetLine(kFile, "zz", buf, sizeof(buf), 0), 0);
    EXPECT_EQ(TLIBCErrGet(), 0x2000);
    // "a first" needs 8 bytes, so a size of 7 fails with 0x0100 rather than truncating; a size of
    // 0 is an argument error.
    EXPECT_EQ(TLIBCFileGetLine(kFile, "a", buf, 7, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0100);
    EXPECT_EQ(TLIBCFileGetLine(kFile, "a", buf, 0, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
}

TEST_F(ConfReadTest, GetKeysGetPairReadLines)
{
    ASSERT_TRUE(WriteFile(kFile,
                          "#a 0\n"
                          "a  1\n"
                          "b \"2 3\"\n"
                          "a 4\n"
                          "lonely\n"
                          "c 5\n"));
    TLIBSZHASH* hash = nullptr;
    // With no wanted list and " " as separator, every non-comment line holding a separator is
    // read. A later "a" replaces the earlier one, runs of blanks and quotes around values are
    // trimmed, and "lonely" is skipped, leaving 3 keys.
    EXPECT_EQ(TLIBCFileGetKeys(kFile, nullptr, &hash, " "), 3);
    EXPECT_EQ(HashToMap(hash), (Pairs{{"a", "4"}, {"b", "2 3"}, {"c", "5"}}));
    TLIBCSzHashFree(hash);

    // Only the first line of each wanted key counts.
    TLIBSZLIST* wanted = TLIBCSzListAlloc(0);
    TLIBCSzListPush(&wanted, "a");
    TLIBCSzListPush(&wanted, "zz");
    hash = nullptr;
    EXPECT_EQ(TLIBCFileGetKeys(kFile, wanted, &hash, " "), 1);
    EXPECT_EQ(HashToMap(hash), (Pairs{{"a", "1"}}));
    EXPECT_EQ(wanted->nItem, 2);  // the caller's list is not consumed
    TLIBCSzHashFree(hash);
    TLIBCSzListFree(wanted);

    ASSERT_TRUE(WriteFile(kFile, "k=1\n;k=9\nk = 2\nnopair\n=v\nx=\"q\"\n"));
    hash = nullptr;
    // Blanks around '=' and quotes are trimmed, and ";k=9" is a comment. "nopair" and the empty
    // key of "=v" are skipped, and the later "k = 2" wins, giving 2 pairs.
    EXPECT_EQ(TLIBCFileGetPair(kFile, &hash), 2);
    EXPECT_EQ(HashToMap(hash), (Pairs{{"k", "2"}, {"x", "q"}}));
    TLIBCSzHashFree(hash);

    const std::string longLine(2000, 'L');
    ASSERT_TRUE(WriteFile(kFile, "one\n" + longLine + "\nlast"));
    TLIBSZLIST* lines = TLIBCSzListAlloc(0);
    // ReadLines returns 0 on success, not a count. Each item keeps its newline, and a line longer
    // than 1023 bytes is split: the 2001 bytes of the long line become items of 1023 and 978
    // bytes, so 3 lines give 4 items.
    EXPECT_EQ(TLIBCFileReadLines(kFile, &lines), 0);
    ASSERT_EQ(lines->nItem, 4);
    EXPECT_STREQ(TLIBCSzListGet(lines, 0), "one\n");
    EXPECT_EQ(strlen(TLIBCSzListGet(lines, 1)), 1023u);
    EXPECT_EQ(std::string(TLIBCSzListGet(lines, 1)) + TLIBCSzListGet(lines, 2), longLine + "\n");
    EXPECT_STREQ(TLIBCSzListGet(lines, 3), "last");
    TLIBCSzListFree(lines);
}

TEST_F(ConfReadTest, PairFormats)
{
    // A null format is accepted, as are formats shaped as key '=' value '\n', optionally led by a
    // tab or with the value quoted. A blank separator, a missing newline or '=' ahead of both
    // fields is refused with 0x4000.
    struct {
        const char* format;
        int ok;
    } cases[] = {
        {nullptr, 1},         {"%s=%s\n", 1}, {"%s=\"%s\"\n", 1}, {"\t%s=%s\n", 1},
        {"\t%s=\"%s\"\n", 1}, {"%s %s\n", 0}, {"%s=%s", 0},       {"=%s%s\n", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.format ? c.format : "NULL");
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBIFileCheckFormat(c.format), c.ok);
        EXPECT_EQ(TLIBCErrGet(), c.ok ? 0 : 0x4000);
    }
}

// Lines straddling the readers' 64 KiB blocks: a key line at every position
// across a block boundary, also after a line longer than a block, is read
// whole, and the editors copy every byte of such a file.
TEST_F(ConfReadTest, LinesAcrossBlocks)
{
    const size_t kBlock = 64 * 1024;
    const std::string edge = "edge=found\n";
    const std::string longLine = "long=" + std::string(kBlock - 5, 'x') + "\n";  // 64 KiB + 1
    for (bool afterLong : {false, true}) {
        // d runs from 0 to 11. At 0 the edge line starts exactly at the boundary, and at 11 its
        // newline is the last byte before it; with afterLong the boundary is the second one, at
        // 128 KiB.
        for (size_t d = 0; d <= edge.size(); d++) {
            SCOPED_TRACE(std::string(afterLong ? "after a long line, " : "") + "edge at boundary - " +
                         std::to_string(d));
            // Lines of 100 bytes, then one of 100 to 199 that ends d bytes
            // before the boundary.
            std::string head = afterLong ? longLine : "";
            // until is the offset where edge must start. For example, with afterLong false and d
            // 0, 100-byte lines fill head to 65400, leaving 136, so the "p=" line carries 133 'z'
            // and ends head at 65536.
            const size_t until = (afterLong ? 2 * kBlock : kBlock) - d;
            while (until - head.size() >= 200) {
                head += "f=" + std::string(97, 'y') + "\n";
            }
            head += "p=" + std::string(until - head.size() - 3, 'z') + "\n";
            const std::string content = head + edge + "tail=1";
            ASSERT_TRUE(WriteFile(kFile, content));

            char buf[16];
            EXPECT_EQ(TLIBCFileGetKeyValue(kFile, "edge", buf, sizeof(buf), 0), 6);
            EXPECT_STREQ(buf, "found");
            EXPECT_EQ(TLIBCFileGetKeyValue(kFile, "tail", buf, sizeof(buf), 0), 2);
            // The long value holds 65531 'x', so measuring it gives 65532, which is kBlock - 4;
            // without the long line the key is absent and the result is 0.
            EXPECT_EQ(TLIBCFileGetKeyValue(kFile, "long", nullptr, 0, 0), afterLong ? int(kBlock) - 4 : 0);
            EXPECT_EQ(TLIBCFileGetLine(kFile, "edge=", buf, sizeof(buf), 0), 11);
            // Two passes over the file (the match, then the copy) and a copy
            // of every line.
            EXPECT_EQ(TLIBCFileAddLine(kFile, "edge=", "new=1", 0), 1);
            // The rewritten last line gains a newline even though "tail=1" had none.
            EXPECT_EQ(TLIBCFileSetKeyValue(kFile, "tail", "2", nullptr), 1);
            EXPECT_EQ(ReadFile(kFile), head + "new=1\n" + edge + "tail=2\n");
        }
    }
}

// A NUL byte inside a line is kept as a byte of the line: a value holds it,
// a text compared as a C string ends at it, and an editor copies it; a file
// of one line without its newline is a line.
TEST_F(ConfReadTest, NulBytesAndOneLineWithoutNewline)
{
    // The length 20 is given explicitly so the string keeps both NUL bytes instead of ending at
    // the first one.
    const std::string withNul("a=1\0x\nb=2\n[s]\nk=v\0w\n", 20);
    ASSERT_TRUE(WriteFile(kFile, withNul));
    char buf[16];
    // The value is the three bytes "1", NUL and "x", so rc 4 counts past the NUL, though buf read
    // as a C string is just "1".
    EXPECT_EQ(TLIBCFileGetKeyValue(kFile, "a", buf, sizeof(buf), 0), 4);
    EXPECT_EQ(std::string(buf, 3), std::string("1\0x", 3));
    EXPECT_EQ(TLIBCFileGetSectionValue(kFile, "s", "k", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "v");
    // The "x" after the NUL is not seen by the line match, so nothing is found.
    EXPECT_EQ(TLIBCFileGetLine(kFile, "x", buf, sizeof(buf), 0), 0);
    EXPECT_EQ(TLIBCFileSetKeyValue(kFile, "b", "3", nullptr), 1);
    // SetKeyValue copies the other lines byte for byte, NULs included.
    EXPECT_EQ(ReadFile(kFile), std::string("a=1\0x\nb=3\n[s]\nk=v\0w\n", 20));

    // A file of one line without a newline: GetKeyValue finds it, ReadLines returns it as one item
    // without a newline, and SetKeyValue writes it back with one.
    ASSERT_TRUE(WriteFile(kFile, "k=v"));
    EXPECT_EQ(TLIBCFileGetKeyValue(kFile, "k", buf, sizeof(buf), 0), 2);
    EXPECT_STREQ(buf, "v");
    TLIBSZLIST* lines = TLIBCSzListAlloc(0);
    EXPECT_EQ(TLIBCFileReadLines(kFile, &lines), 0);
    ASSERT_EQ(lines->nItem, 1);
    EXPECT_STREQ(TLIBCSzListGet(lines, 0), "k=v");
    TLIBCSzListFree(lines);
    EXPECT_EQ(TLIBCFileSetKeyValue(kFile, "k", "w", nullptr), 1);
    EXPECT_EQ(ReadFile(kFile), "k=w\n");
}

// A file whose reading fails (EIO) part way: on a small ext2 image, the
// indirect block that maps everything after its first 12 KiB points outside
// the disk. Mounted at /volume1/eio, the file is /volume1/eio/f.
bool MountFileFailingAfter12K(qvxtest::LoopDevice* dev, const std::string& content)
{
    using qvxtest::ApplianceTest;
    // Builds a 4 MiB ext2 image with 1 KiB blocks, so an inode's 12 direct blocks cover the first
    // 12 KiB and the rest of f is reached through the single indirect block. Any failing setup
    // step records a test failure and returns false.
    const std::string img = "/tmp/eio.img";
    if (!ApplianceTest::WriteFile("/tmp/eio.src", content) || !qvxtest::MakeImage(img, 4 << 20) ||
        ApplianceTest::Run({"mkfs.ext2", "-q", "-F", "-b", "1024", img}).exitCode != 0 ||
        ApplianceTest::Run({"debugfs", "-w", "-R", "write /tmp/eio.src f", img}).exitCode != 0) {
        ADD_FAILURE() << "cannot make the image";
        return false;
    }
    std::smatch m;
    std::string stat = ApplianceTest::Run({"debugfs", "-R", "stat f", img}).out;
    // debugfs stat lists the indirect block as "(IND):N". N is its block number, and N times the 1
    // KiB block size is its byte offset in the image.
    if (!std::regex_search(stat, m, std::regex("\\(IND\\):([0-9]+)"))) {
        ADD_FAILURE() << "no indirect block:\n" << stat;
        return false;
    }
    const unsigned char bad[8] = {0xff, 0xff, 0xff, 0x00, 0xff, 0xff, 0xff, 0x00};
    int fd = open(img.c_str(), O_WRONLY | O_CLOEXEC);
    // Overwrites the first two 4-byte entries of the indirect block with the bytes of bad, so the
    // first read past 12 KiB fails. The write counts only if all 8 bytes are written.
    bool ok = fd >= 0 && pwrite(fd, bad, sizeof(bad), std::stol(m[1]) * 1024) == sizeof(bad);
    if (fd >= 0) {
        close(fd);
    }
    // Attach and mount happen only if the write succeeded, since && stops at the first false.
    return ok && dev->Attach(img) && dev->Mount("/volume1/eio", "ext2");
}

// A read error is a failure, never an absent key or a shorter section: a
// caller would take a default, or write back what it saw.
TEST_F(ConfReadTest, ReadErrorsAreFailures)
{
    // The file grows to about 20000 bytes, so "[s]" and "early" lie in the first 12 KiB and "late"
    // lies past it.
    std::string content = "[s]\nearly=1\n";
    for (int i = 0; content.size() < 20000; i++) {
        content += "filler" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    content += "late=2\n";
    qvxtest::LoopDevice dev;
    ASSERT_TRUE(MountFileFailingAfter12K(&dev, content));
    const char* f = "/volume1/eio/f";
    char buf[64];
    TLIBSZHASH* hash = nullptr;
    TLIBSZLIST* list = TLIBCSzListAlloc(0);
    // Every reader here must read past 12 KiB: "late" lies there, and the last-line-wins and
    // section readers must reach the end of the section or file. CheckKeyValue returns 0 on
    // failure, so the lambda maps 0 to -1 for a uniform check.
    struct {
        const char* name;
        std::function<int()> call;
        int code;
    } cases[] = {
        {"GetKeyValue past the error", [&] { return TLIBCFileGetKeyValue(f, "late", buf, sizeof(buf), 0); }, 0x0A00},
        {"GetKeyValue, last line wins", [&] { return TLIBCFileGetKeyValue(f, "early", buf, sizeof(buf), 1); }, 0x0A00},
        {"CheckKeyValue", [&] { return TLIBCFileCheckKeyValue(f, "late", "2", 7) == 0 ? -1 : 1; }, 0x0A00},
        {"GetSection", [&] { return TLIBCFileGetSection(f, "s", &hash); }, 0x0A00},
        {"GetSectionValue", [&] { return TLIBCFileGetSectionValue(f, "s", "early", buf, sizeof(buf)); }, 0x0A00},
        {"GetPair", [&] { return TLIBCFileGetPair(f, &hash); }, 0x0A00},
        {"GetKeys", [&] { return TLIBCFileGetKeys(f, nullptr, &hash, "="); }, 0x0A00},
        {"GetLine", [&] { return TLIBCFileGetLine(f, "late", buf, sizeof(buf), 0); }, 0x0A00},
        {"EnumSection", [&] { return TLIBCFileEnumSection(f, &list); }, 0x0A00},
        {"SetSectionValue", [&] { return TLIBCFileSetSectionValue(f, "s", "early", "9", nullptr); }, 0x0A00},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLIBCErrSetCode(0);
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(TLIBCErrGet(), c.code);
    }
    // What lies before the error is still read.
    EXPECT_EQ(TLIBCFileGetKeyValue(f, "early", buf, sizeof(buf), 0), 2);
    TLIBCSzHashFree(hash);
    TLIBCSzListFree(list);

    // The editors install no copy that stops where the reading did.
    struct stat before {};
    // The inode number and size are taken before the edits; installing a different file, or a copy
    // that stopped early, would change one of them.
    ASSERT_EQ(stat(f, &before), 0);
    // The single pair early=9 serves SetKeys, SetSection and AddSection.
    TLIBSZHASH* pairs = TLIBCSzHashAlloc(0);
    TLIBCSzHashSetValue(&pairs, "early", "9");
    struct {
        const char* name;
        std::function<int()> call;
        int code;
    } edits[] = {
        {"SetKeyValue", [&] { return TLIBCFileSetKeyValue(f, "early", "9", nullptr); }, 0x0B00},
        {"RemoveKey", [&] { return TLIBCFileRemoveKey(f, "early"); }, 0x0B00},
        {"SetKeys", [&] { return TLIBCFileSetKeys(f, pairs, nullptr, nullptr); }, 0x0B00},
        {"SetLine", [&] { return TLIBCFileSetLine(f, "early", "early=9", 0); }, 0x0A00},
        {"AddLine", [&] { return TLIBCFileAddLine(f, "early", "x=1", 0); }, 0x0A00},
        {"SetSection", [&] { return TLIBCFileSetSection(f, "s", nullptr, pairs, nullptr); }, 0x0A00},
        {"RemoveSection", [&] { return TLIBCFileRemoveSection(f, "s"); }, 0x0A00},
        {"AddSection", [&] { return TLIBCFileAddSection(f, "t", pairs, nullptr); }, 0x0A00},
    };
    for (auto& e : edits) {
        SCOPED_TRACE(e.name);
        TLIBCErrSetCode(0);
        EXPECT_EQ(e.call(), -1);
        // Every edit must return -1. SetKeyValue, RemoveKey and SetKeys report 0x0B00, and the
        // others report 0x0A00.
        EXPECT_EQ(TLIBCErrGet(), e.code);
        struct stat after {};
        ASSERT_EQ(stat(f, &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    TLIBCSzHashFree(pairs);
    // The directory must hold only f and lost+found, so no editor left a temporary file behind.
    EXPECT_EQ(Run({"sh", "-c", "ls /volume1/eio"}).out, "f\nlost+found\n");
}

}  // namespace
