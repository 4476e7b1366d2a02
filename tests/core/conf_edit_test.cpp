// Editors of key=value and section files: golden before/after tables, the
// ways a missing file is handled, owner and mode kept, and failures that
// must leave the live file exactly as it was.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "appliance.h"
#include "core/conf.h"
#include "core/err.h"
#include "kdouble.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
#include "qvx/rewrite.h"

namespace {

using qvxtest::ApplianceTest;

const char* const kDir = "/volume1/conf";
const char* const kFile = "/volume1/conf/edit.conf";

// A hash made of the pairs, in insertion order.
TLIBSZHASH* MakeHash(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    TLIBSZHASH* h = TLIBCSzHashAlloc(0);
    for (auto& [k, v] : pairs) {
        TLIBCSzHashSetValue(&h, k.c_str(), v.c_str());
    }
    return h;
}

struct HashOwner {
    TLIBSZHASH* p;
    ~HashOwner() { TLIBCSzHashFree(p); }
};

// Temporary copies ("edit.conf.XXXXXX") left behind in the folder.
std::vector<std::string> Leftovers()
{
    std::vector<std::string> names;
    DIR* d = opendir(kDir);
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n.rfind("edit.conf.", 0) == 0) {
            names.push_back(n);
        }
    }
    if (d) {
        closedir(d);
    }
    return names;
}

using Edit = std::function<int()>;

struct EditCase {
    const char* name;
    std::optional<std::string> before;  // nullopt: the file does not exist
    Edit edit;
    int rc;
    std::optional<std::string> after;  // nullopt: the file does not exist
    int code;                          // error code expected when rc <= 0
};

class ConfEditTest : public ApplianceTest {
protected:
    void Check(const EditCase& c)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system("rm -rf /volume1/conf && mkdir -p /volume1/conf"), 0);
        if (c.before) {
            ASSERT_TRUE(WriteFile(kFile, *c.before));
        }
        TLIBCErrSetCode(0);
        EXPECT_EQ(c.edit(), c.rc);
        if (c.rc <= 0) {
            EXPECT_EQ(TLIBCErrGet(), c.code);
        }
        EXPECT_EQ(PathExists(kFile), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(ReadFile(kFile), *c.after);
        }
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
};

Edit SetKey(const char* key, const char* value, const char* format = nullptr)
{
    return [=] { return TLIBCFileSetKeyValue(kFile, key, value, format); };
}

TEST_F(ConfEditTest, SetKeyValueAndRemoveKey)
{
    const EditCase cases[] = {
        {"append after a last line without newline", "a=1", SetKey("b", "2"), 1, "a=1\nb=2\n", 0},
        {"key text kept, later lines dropped", "a = 1\nx=0\na=3\n", SetKey("a", "2"), 1, "a =2\nx=0\n", 0},
        {"same value still written", "a=1\n", SetKey("a", "1"), 1, "a=1\n", 0},
        {"settings format", "#a=0\na=\"old\"\n", SetKey("a", "b c", "%s=\"%s\"\n"), 1, "#a=0\na=\"b c\"\n", 0},
        {"line without '='", "flag\nz=1\n", SetKey("flag", "on"), 1, "flag=on\nz=1\n", 0},
        {"line starting with '=' keeps its key", "=a=1\n", SetKey("a", "2"), 1, "a=2\n", 0},
        {"empty file", "", SetKey("a", "1"), 1, "a=1\n", 0},
        {"missing file created", std::nullopt, SetKey("a", "1"), 1, "a=1\n", 0},
        {"newline in value refused", "a=1\n", SetKey("a", "1\nroot=x"), -1, "a=1\n", 0x0D00},
        {"carriage return in key refused", "a=1\n", SetKey("a\r", "1"), -1, "a=1\n", 0x0D00},
        {"remove every line of the key", "k=1\nx=2\n k = 3\n#k=4\nk\n", [] { return TLIBCFileRemoveKey(kFile, "k"); },
         3, "x=2\n#k=4\n", 0},
        {"remove an absent key", "x=2\n", [] { return TLIBCFileRemoveKey(kFile, "k"); }, 0, "x=2\n", 0x2000},
        {"remove from a missing file", std::nullopt, [] { return TLIBCFileRemoveKey(kFile, "k"); }, -1, std::nullopt,
         0},
    };
    for (const EditCase& c : cases) {
        Check(c);
    }
}

// An edit that finds nothing to change leaves the file where it is (no copy
// made, no rename: the same inode), so a setting written again at every boot
// costs one read; any change, a dropped duplicate included, still rewrites.
TEST_F(ConfEditTest, AnEditThatChangesNothingLeavesTheFileInPlace)
{
    const auto removeK = [] { return TLIBCFileRemoveKey(kFile, "k"); };
    const auto replace = [](std::string text) { return [text] { return qvx::ReplaceFile(kFile, text); }; };
    const struct {
        const char* name;
        std::string before;
        Edit edit;
        int rc;
        bool inPlace;
        std::string after;
    } cases[] = {
        {"the same value", "a=1\nx=2\n", SetKey("a", "1"), 1, true, "a=1\nx=2\n"},
        {"the same value, settings format", "a=\"b c\"\n", SetKey("a", "b c", "%s=\"%s\"\n"), 1, true, "a=\"b c\"\n"},
        {"the same value twice", "a=1\na=1\n", SetKey("a", "1"), 1, false, "a=1\n"},
        {"the same value, another spelling", "a= 1\n", SetKey("a", "1"), 1, false, "a=1\n"},
        {"the same value, no newline", "a=1", SetKey("a", "1"), 1, false, "a=1\n"},
        {"an absent key", "x=2\nkk=1\n", removeK, 0, true, "x=2\nkk=1\n"},
        {"a present key", "x=2\nk=1\n", removeK, 1, false, "x=2\n"},
        {"the same content", "a=1\n", replace("a=1\n"), 0, true, "a=1\n"},
        {"other content", "a=1\n", replace("a=2\n"), 0, false, "a=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system("rm -rf /volume1/conf && mkdir -p /volume1/conf"), 0);
        ASSERT_TRUE(WriteFile(kFile, c.before));
        struct stat before {
        }, after{};
        ASSERT_EQ(stat(kFile, &before), 0);
        EXPECT_EQ(c.edit(), c.rc);
        ASSERT_EQ(stat(kFile, &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
        EXPECT_EQ(ReadFile(kFile), c.after);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
    // A link at the name is replaced, whatever it leads to.
    ASSERT_TRUE(WriteFile(std::string(kDir) + "/target", "a=1\n"));
    ASSERT_EQ(unlink(kFile), 0);
    ASSERT_EQ(symlink("target", kFile), 0);
    EXPECT_EQ(qvx::ReplaceFile(kFile, "a=1\n"), 0);
    struct stat st {};
    ASSERT_EQ(lstat(kFile, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// A set of files changes as one: every copy is whole before any rename, a
// refused rename puts back the files renamed before it (a file the call made
// goes again), a file that holds its content already stays in place, and an
// old file a killed call kept goes at the next call.
TEST_F(ConfEditTest, ASetOfFilesChangesAsOne)
{
    const std::string a = std::string(kDir) + "/a", b = std::string(kDir) + "/b", c = std::string(kDir) + "/c";
    const qvx::FileContent set[] = {{a.c_str(), "a1\n"}, {b.c_str(), "b1\n"}, {c.c_str(), "c1\n"}};
    const struct {
        const char* name;
        const char* aBefore;
        const char* rule;
        int rc;
    } cases[] = {
        {"the last rename refused", "a0\n", "fail call=rename path=/volume1/conf/c errno=EIO", -1},
        {"the second rename refused", "a0\n", "fail call=rename path=/volume1/conf/b errno=EIO", -1},
        {"all renamed", "a0\n", "", 0},
        {"the first holds its content", "a1\n", "", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(system("rm -rf /volume1/conf && mkdir -p /volume1/conf"), 0);
        ASSERT_TRUE(WriteFile(a, k.aBefore));
        ASSERT_TRUE(WriteFile(c, "c0\n"));
        // What a call killed while it kept a's old file left; the next call
        // that keeps a takes it away.
        const bool aChanges = std::string(k.aBefore) != "a1\n";
        if (aChanges) {
            ASSERT_TRUE(WriteFile(a + ".was.99999", "kept by a killed call\n"));
        }
        struct stat before {
        }, after{};
        ASSERT_EQ(stat(a.c_str(), &before), 0);
        qvxtest::KDouble::SetRules({k.rule});
        TLIBCErrSetCode(0);
        EXPECT_EQ(qvx::ReplaceFiles(set), k.rc);
        qvxtest::KDouble::SetRules({});
        ASSERT_EQ(stat(a.c_str(), &after), 0);
        if (k.rc == 0) {
            EXPECT_EQ(ReadFile(a) + ReadFile(b) + ReadFile(c), "a1\nb1\nc1\n");
            EXPECT_EQ(after.st_ino == before.st_ino, !aChanges);
            EXPECT_EQ(Run({"ls", "-A", kDir}).out, "a\nb\nc\n");
        } else {
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_RENAME);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(ReadFile(a) + ReadFile(c), "a0\nc0\n");
            EXPECT_EQ(Run({"ls", "-A", kDir}).out, "a\nc\n");
        }
    }
}

TEST_F(ConfEditTest, SetKeys)
{
    const EditCase cases[] = {
        {"replace, remove, append after a line without newline", "#a=0\na = 1\nb=2\nkeep=3\na=4\nc=5",
         [] {
             HashOwner pairs{MakeHash({{"a", "10"}, {"new", "n"}})};
             HashOwner remove{MakeHash({{"b", ""}, {"zz", ""}})};
             int rc = TLIBCFileSetKeys(kFile, pairs.p, remove.p, nullptr);
             // Keys acted on are taken out of their hashes; the others stay.
             EXPECT_EQ(pairs.p->nItem, 0);
             EXPECT_EQ(TLIBCSzHashGetValue(remove.p, "b"), nullptr);
             EXPECT_NE(TLIBCSzHashGetValue(remove.p, "zz"), nullptr);
             return rc;
         },
         3, "#a=0\na=10\nkeep=3\na=4\nc=5\nnew=n\n", 0},
        {"last line without newline replaced, then keys appended", "a=1\nb=2",
         [] {
             HashOwner pairs{MakeHash({{"b", "3"}, {"c", "4"}})};
             return TLIBCFileSetKeys(kFile, pairs.p, nullptr, nullptr);
         },
         2, "a=1\nb=3\nc=4\n", 0},
        {"last line without newline removed, then keys appended", "a=1\nb=2",
         [] {
             HashOwner pairs{MakeHash({{"c", "4"}})};
             HashOwner remove{MakeHash({{"b", ""}})};
             return TLIBCFileSetKeys(kFile, pairs.p, remove.p, nullptr);
         },
         2, "a=1\nc=4\n", 0},
        {"missing file made through the copy", std::nullopt,
         [] {
             HashOwner pairs{MakeHash({{"k", "v"}})};
             return TLIBCFileSetKeys(kFile, pairs.p, nullptr, "%s=\"%s\"\n");
         },
         1, "k=\"v\"\n", 0},
        {"line break refused", "a=1\n",
         [] {
             HashOwner pairs{MakeHash({{"a", "1\n[global]"}})};
             return TLIBCFileSetKeys(kFile, pairs.p, nullptr, nullptr);
         },
         -1, "a=1\n", 0x0D00},
    };
    for (const EditCase& c : cases) {
        Check(c);
    }
    ASSERT_TRUE(WriteFile(kFile, "a=1\n"));
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileSetKeys(kFile, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
}

Edit SetLine(const char* pattern, const char* text, int flags)
{
    return [=] { return TLIBCFileSetLine(kFile, pattern, text, flags); };
}
Edit AddLine(const char* pattern, const char* text, int flags)
{
    return [=] { return TLIBCFileAddLine(kFile, pattern, text, flags); };
}

TEST_F(ConfEditTest, SetLineAndAddLine)
{
    const char* crontab = "a\nx\nb\n";
    const EditCase cases[] = {
        {"replace the first match", "1 x\n2 x\n", SetLine("x", "new", 0), 1, "new\n2 x\n", 0},
        {"replace the last match", "1 x\n2 x\n", SetLine("x", "new", 1), 1, "1 x\nnew\n", 0},
        {"remove the match", "1 x\n2 x\n", SetLine("2", nullptr, 0), 1, "1 x\n", 0},
        {"comments never match", "#x\n", SetLine("x", "y", 0), 0, "#x\n", 0x2000},
        {"no match", "a\n", SetLine("x", "y", 0), 0, "a\n", 0x2000},
        {"set on a missing file", std::nullopt, SetLine("x", "y", 0), 1, "y\n", 0},
        {"remove on a missing file", std::nullopt, SetLine("x", nullptr, 0), 1, "", 0},
        {"line break refused", "x\n", SetLine("x", "y\nz", 0), -1, "x\n", 0x0D00},
        {"after the match", crontab, AddLine("x", "y", 0x200), 1, "a\nx\ny\nb\n", 0},
        {"before the match", crontab, AddLine("x", "y", 0), 1, "a\ny\nx\nb\n", 0},
        {"after the last match", "x1\nx2\nb\n", AddLine("x", "y", 0x201), 1, "x1\nx2\ny\nb\n", 0},
        {"after a last line without newline", "a\nx", AddLine("x", "y", 0x200), 1, "a\nx\ny\n", 0},
        {"no pattern: first line", crontab, AddLine(nullptr, "y", 0), 1, "y\na\nx\nb\n", 0},
        {"no pattern, 0x200: appended in place", crontab, AddLine(nullptr, "y", 0x200), 1, "a\nx\nb\ny\n", 0},
        {"append after a line without newline", "a=1", AddLine(nullptr, "b=2", 0x200), 1, "a=1\nb=2\n", 0},
        {"append to an empty file", "", AddLine(nullptr, "y", 0x200), 1, "y\n", 0},
        {"no match", crontab, AddLine("zz", "y", 0), 0, crontab, 0x2000},
        {"missing file", std::nullopt, AddLine("x", "y", 0), 1, "y\n", 0},
        {"line break refused", crontab, AddLine(nullptr, "y\n* * * * * root evil", 0x200), -1, crontab, 0x0D00},
        // An empty pattern is in every line, one of blanks in every line
        // with a blank: either would take a line it does not name.
        {"empty pattern refused", "a b\nx\n", SetLine("", "new", 0), -1, "a b\nx\n", 0x0D00},
        {"blank pattern refused", "a b\nx\n", SetLine(" ", nullptr, 0), -1, "a b\nx\n", 0x0D00},
        {"empty pattern refused to add", crontab, AddLine("", "y", 0), -1, crontab, 0x0D00},
        {"blank pattern refused to add", crontab, AddLine("\t", "y", 0x200), -1, crontab, 0x0D00},
    };
    for (const EditCase& c : cases) {
        Check(c);
    }
}

Edit AddSection(const char* section, std::vector<std::pair<std::string, std::string>> pairs,
                const char* format = nullptr)
{
    return [=] {
        HashOwner h{MakeHash(pairs)};
        return TLIBCFileAddSection(kFile, section, h.p, format);
    };
}
Edit SetSection(const char* section, const char* newName, std::vector<std::pair<std::string, std::string>> pairs,
                const char* format = nullptr)
{
    return [=] {
        HashOwner h{MakeHash(pairs)};
        return TLIBCFileSetSection(kFile, section, newName, h.p, format);
    };
}

TEST_F(ConfEditTest, Sections)
{
    const char* two = "[s]\n#note\nk=1\n[t]\nx=1\n";
    const EditCase cases[] = {
        {"set keeps comments after the pairs", two, SetSection("s", nullptr, {{"k2", "v"}}), 1,
         "[s]\nk2=v\n#note\n[t]\nx=1\n", 0},
        {"set with a new name and a format", two, SetSection("s", "r", {{"k", "v"}}, "\t%s=%s\n"), 1,
         "[r]\n\tk=v\n#note\n[t]\nx=1\n", 0},
        {"set every section of the name", "[s]\na=1\n[t]\n[s]\nb=2\n", SetSection("s", nullptr, {{"c", "3"}}), 1,
         "[s]\nc=3\n[t]\n[s]\nc=3\n", 0},
        {"set an absent section", two, SetSection("zz", nullptr, {{"k", "v"}}), 0, two, 0x2000},
        {"set on a missing file", std::nullopt, SetSection("s", nullptr, {{"k", "v"}}), -1, std::nullopt, 0x0900},
        {"set with a bad format", two, SetSection("s", nullptr, {{"k", "v"}}, "%s"), -1, two, 0x0D00},
        {"section name with a newline refused", two, SetSection("s", "x]\n[y", {{"k", "v"}}), -1, two, 0x0D00},
        {"remove", two, [] { return TLIBCFileRemoveSection(kFile, "s"); }, 1, "#note\n[t]\nx=1\n", 0},
        {"remove the last section", two, [] { return TLIBCFileRemoveSection(kFile, "t"); }, 1, "[s]\n#note\nk=1\n", 0},
        {"remove an absent section", two, [] { return TLIBCFileRemoveSection(kFile, "zz"); }, 0, two, 0x2000},
        {"remove from a missing file", std::nullopt, [] { return TLIBCFileRemoveSection(kFile, "s"); }, -1,
         std::nullopt, 0x0900},
        {"add after a line without newline", "[t]\nx=1", AddSection("s", {{"k", "v"}}), 1, "[t]\nx=1\n[s]\nk=v\n", 0},
        {"add an existing section", two, AddSection("t", {{"k", "v"}}), 0, two, 0},
        {"add to a missing file", std::nullopt, AddSection("s", {{"k", "v"}}, "\t%s=\"%s\"\n"), 1, "[s]\n\tk=\"v\"\n",
         0},
        {"add with a bad format", two, AddSection("u", {{"k", "v"}}, "%s\n"), -1, two, 0x0D00},
        {"add with a newline in a value", two, AddSection("u", {{"k", "v\n[evil]"}}), -1, two, 0x0D00},
    };
    for (const EditCase& c : cases) {
        Check(c);
    }
}

// Every editor refuses a key that would not read back as itself, the one
// key of its line: the line would read as no key, as another key (a blank
// at an end, quotes, an '=' in it), as a comment or as a section header.
// Removals take any key, so that such lines can still be cleaned out.
TEST_F(ConfEditTest, KeysThatAreNoPlainKeyAreRefusedByEveryEditor)
{
    const char* const kSections = "[s]\nk=1\n[t]\nx=1\n";
    struct Editor {
        const char* name;
        const char* before;
        std::function<int(const char*)> write;
    } editors[] = {
        {"SetKeyValue", "a=1\n\n# note\nb=2\n",
         [](const char* k) { return TLIBCFileSetKeyValue(kFile, k, "v", nullptr); }},
        {"SetKeys", "a=1\n\n# note\nb=2\n",
         [](const char* k) {
             HashOwner h{MakeHash({{"a", "2"}, {k, "v"}})};
             return TLIBCFileSetKeys(kFile, h.p, nullptr, nullptr);
         }},
        {"SetSection", kSections,
         [](const char* k) {
             HashOwner h{MakeHash({{k, "y]"}})};
             return TLIBCFileSetSection(kFile, "s", nullptr, h.p, nullptr);
         }},
        {"AddSection", kSections,
         [](const char* k) {
             HashOwner h{MakeHash({{k, "y]"}})};
             return TLIBCFileAddSection(kFile, "u", h.p, "\t%s=%s\n");
         }},
        {"SetSectionValue", kSections,
         [](const char* k) { return TLIBCFileSetSectionValue(kFile, "s", k, "v", nullptr); }},
    };
    for (const Editor& e : editors) {
        for (const char* key :
             {"", " ", "\t", "\v", " c", "c ", "\"c\"", "c=evil", "=c", "c\nd", "c\r", "#c", ";c", "[t"}) {
            if (key[0] == '\0' && std::string(e.name) == "SetKeys") {
                continue;  // skipped there, below
            }
            Check({e.name, e.before, [&] { return e.write(key); }, -1, e.before, 0x0D00});
        }
    }
    // TLIBCFileSetKeys skips an empty key and writes the others.
    Check({"SetKeys with an empty key", "a=1\n", [&] { return editors[1].write(""); }, 1, "a=2\n", 0});
    // Keys that merely hold such characters inside are keys like any other.
    Check({"inner blank, quote, '#' and '['", "a=1\n",
           [] { return TLIBCFileSetKeyValue(kFile, "c d\"#[", "v", nullptr); }, 1, "a=1\nc d\"#[=v\n", 0});
    Check({"remove takes any key", "a=1\n", [] { return TLIBCFileRemoveKey(kFile, "#c"); }, 0, "a=1\n", 0x2000});
}

// The pairs of a section of the edited file, as the reader gives them.
std::map<std::string, std::string> SectionOf(const char* section)
{
    std::map<std::string, std::string> m;
    HashOwner h{nullptr};
    if (TLIBCFileGetSection(kFile, section, &h.p) < 0) {
        ADD_FAILURE() << "cannot read [" << section << "]";
        return m;
    }
    TLIBSZLIST* keys = TLIBCSzListAlloc(0);
    for (int i = 0, n = TLIBCSzHashEnumKey(h.p, &keys); i < n; i++) {
        m[TLIBCSzListGet(keys, i)] = TLIBCSzHashGetValue(h.p, TLIBCSzListGet(keys, i));
    }
    TLIBCSzListFree(keys);
    return m;
}

TEST_F(ConfEditTest, SetSectionValueKeepsOneCopyOfComments)
{
    ASSERT_TRUE(WriteFile(kFile, "[s]\n# mode=auto is the default\nmode=manual\n[t]\nx=1\n"));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(TLIBCFileSetSectionValue(kFile, "s", "mode", "auto", nullptr), 0);
    }
    EXPECT_EQ(ReadFile(kFile), "[s]\nmode=auto\n# mode=auto is the default\n[t]\nx=1\n");

    // An indented comment is no comment line: it is a key of the section
    // and stays, written back like the other keys, once.
    ASSERT_TRUE(WriteFile(kFile, "[u]\n\t; browseable = no\n\tpath=/v\n"));
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(TLIBCFileSetSectionValue(kFile, "u", "path", "/w", "\t%s=%s\n"), 0);
    }
    EXPECT_EQ(SectionOf("u"), (std::map<std::string, std::string>{{"; browseable", "no"}, {"path", "/w"}}));
    // A section whose only pair is on a comment line still takes the key.
    ASSERT_TRUE(WriteFile(kFile, "[c]\n#old=1\n"));
    EXPECT_EQ(TLIBCFileSetSectionValue(kFile, "c", "k", "v", nullptr), 0);
    EXPECT_EQ(ReadFile(kFile), "[c]\nk=v\n#old=1\n");

    ASSERT_TRUE(WriteFile(kFile, "[s]\nmode=auto\n# mode=auto is the default\n[t]\nx=1\n"));
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileSetSectionValue(kFile, "t", "y", "2", "\t%s=%s\n"), 0);
    EXPECT_EQ(SectionOf("t"), (std::map<std::string, std::string>{{"x", "1"}, {"y", "2"}}));

    const std::string before = ReadFile(kFile);
    struct {
        const char* section;
        const char* key;
        const char* value;
        int code;
    } bad[] = {
        {"absent", "k", "v", 0x2200},
        {"s", "k", nullptr, 0x0D00},
        {"s", "k", "v\n[x]", 0x0D00},
    };
    for (auto& b : bad) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCFileSetSectionValue(kFile, b.section, b.key, b.value, nullptr), -1);
        EXPECT_EQ(TLIBCErrGet(), b.code);
    }
    EXPECT_EQ(ReadFile(kFile), before);
}

// Every editor that rewrites through the copy keeps the live file's owner,
// group and permission bits.
TEST_F(ConfEditTest, RewriteKeepsOwnerGroupAndMode)
{
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"SetKeyValue", SetKey("a", "2")},
        {"RemoveKey", [] { return TLIBCFileRemoveKey(kFile, "b"); }},
        {"SetKeys",
         [] {
             HashOwner h{MakeHash({{"a", "3"}})};
             return TLIBCFileSetKeys(kFile, h.p, nullptr, nullptr);
         }},
        {"SetLine", SetLine("a", "a=4", 0)},
        {"AddLine", AddLine("a", "c=1", 0)},
        {"AddLine at the end", AddLine(nullptr, "d=1", 0x200)},
        {"SetSection", SetSection("s", nullptr, {{"k", "v"}})},
        {"AddSection", AddSection("u", {{"k", "v"}})},
        {"RemoveSection", [] { return TLIBCFileRemoveSection(kFile, "u"); }},
    };
    ASSERT_TRUE(WriteFile(kFile, "a=1\nb=2\n[s]\nk=1\n", 0640));
    ASSERT_EQ(chown(kFile, 1234, 5678), 0);
    ASSERT_EQ(chmod(kFile, 0640), 0);
    for (auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        EXPECT_GE(edit(), 1);
        struct stat st {};
        ASSERT_EQ(stat(kFile, &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

// A file an editor makes is 0644 whatever the caller's umask: under umask 0
// a made file would stay writable by anyone through every later rewrite.
TEST_F(ConfEditTest, AMadeFileIs0644WhateverTheUmask)
{
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"SetKeyValue", SetKey("a", "1")},
        {"SetLine", SetLine("a", "a=1", 0)},
        {"AddLine", AddLine(nullptr, "a=1", 0)},
        {"SetKeys",
         [] {
             HashOwner h{MakeHash({{"a", "1"}})};
             return TLIBCFileSetKeys(kFile, h.p, nullptr, nullptr);
         }},
        {"AddSection", AddSection("s", {{"a", "1"}})},
    };
    for (const mode_t mask : {0, 077}) {
        for (auto& [name, edit] : edits) {
            SCOPED_TRACE(std::string(name) + (mask == 0 ? " under umask 0" : " under umask 077"));
            ASSERT_EQ(system("rm -rf /volume1/conf && mkdir -p /volume1/conf"), 0);
            const mode_t before = umask(mask);
            EXPECT_GE(edit(), 1);
            umask(before);
            struct stat st {};
            ASSERT_EQ(stat(kFile, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            EXPECT_NE(ReadFile(kFile).find("a=1\n"), std::string::npos);
            EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        }
    }
}

// In a folder others can write (/tmp), a file root edits is taken only as
// root's own: one owned by another, writable by others, or a link there, may
// say anything its planter wished. Its lines are dropped (the link is not
// followed), and the new file is root's, writable by root alone.
TEST_F(ConfEditTest, WhereOthersWriteOnlyRootsOwnFileIsTaken)
{
    const char* const kShared = "/tmp/shared/edit.conf";
    const char* const kTarget = "/etc/secret.conf";
    struct Plant {
        const char* name;
        std::function<void()> make;
        std::string after;
    } plants[] = {
        {"root's own file", [=] { ASSERT_TRUE(WriteFile(kShared, "a=0\nb=2\n", 0644)); }, "a=1\nb=2\n"},
        {"another's file",
         [=] {
             ASSERT_TRUE(WriteFile(kShared, "a=0\nb=2\n", 0644));
             ASSERT_EQ(chown(kShared, 1000, 1000), 0);
         },
         "a=1\n"},
        {"root's file that others write", [=] { ASSERT_TRUE(WriteFile(kShared, "a=0\nb=2\n", 0666)); }, "a=1\n"},
        {"a link to a file of root's",
         [=] {
             ASSERT_TRUE(WriteFile(kTarget, "a=0\nb=2\n", 0600));
             ASSERT_EQ(symlink(kTarget, kShared), 0);
         },
         "a=1\n"},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.name);
        ResetAppliance();
        ASSERT_EQ(mkdir("/tmp/shared", 0755), 0);
        ASSERT_EQ(chmod("/tmp/shared", 01777), 0);
        p.make();
        EXPECT_EQ(TLIBCFileSetKeyValue(kShared, "a", "1", nullptr), 1);
        struct stat st {};
        ASSERT_EQ(lstat(kShared, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(ReadFile(kShared), p.after);
        EXPECT_TRUE(!PathExists(kTarget) || ReadFile(kTarget) == "a=0\nb=2\n");
    }
}

// An editor killed as it makes its copy, or the new file: the name holds the
// old file or none, never an empty one, and the next edit of the file removes
// the copy left behind.
TEST_F(ConfEditTest, KilledEditLeavesNoEmptyFileAndItsCopyGoes)
{
    const struct {
        const char* name;
        std::optional<std::string> before;
        std::string after;
    } cases[] = {
        {"creating a missing file", std::nullopt, "a=1\n"},
        {"rewriting", "a=0\nb=1\n", "a=1\nb=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system("rm -rf /volume1/conf && mkdir -p /volume1/conf"), 0);
        if (c.before) {
            ASSERT_TRUE(WriteFile(kFile, *c.before));
        }
        // A kill rule counts its matches over the record: a fresh record makes
        // this case's first creating open the one that dies.
        qvxtest::KDouble::ClearRecords();
        qvxtest::KDouble::SetRules({"kill call=open path=/volume1/conf/edit.conf*"});
        EXPECT_EQ(InChild([] { return TLIBCFileSetKeyValue(kFile, "a", "1", nullptr); }), 128 + SIGKILL);
        qvxtest::KDouble::SetRules({});
        EXPECT_EQ(PathExists(kFile), c.before.has_value());
        EXPECT_EQ(ReadFile(kFile), c.before.value_or(""));
        EXPECT_EQ(Leftovers().size(), 1u);

        EXPECT_EQ(TLIBCFileSetKeyValue(kFile, "a", "1", nullptr), 1);
        EXPECT_EQ(ReadFile(kFile), c.after);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

// Only copies that no live edit holds are removed, and only names of copies.
TEST_F(ConfEditTest, CopyOfALiveEditStays)
{
    ASSERT_TRUE(WriteFile(kFile, "a=0\n"));
    const std::string live = std::string(kFile) + ".~Live01";
    const std::string dead = std::string(kFile) + ".~Dead01";
    const std::string other = std::string(kFile) + ".~Dead012";
    qvx::Fd fd(open(live.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_EQ(flock(fd.get(), LOCK_EX), 0);
    ASSERT_TRUE(WriteFile(dead, "a=") && WriteFile(other, "a=2\n"));
    EXPECT_EQ(TLIBCFileSetKeyValue(kFile, "a", "1", nullptr), 1);
    EXPECT_TRUE(PathExists(live));
    EXPECT_FALSE(PathExists(dead));
    EXPECT_TRUE(PathExists(other));
    EXPECT_EQ(ReadFile(kFile), "a=1\n");
}

// The private files of a write of another kind: named by the caller's prefix,
// held while they live; a maker, or a sweep of the kind, removes every file
// of the prefix that no process holds, and nothing else.
TEST_F(ConfEditTest, FilesOfANamedKindGoOnceNoProcessHoldsThem)
{
    ASSERT_EQ(system("rm -rf /volume1/conf && mkdir -p /volume1/conf"), 0);
    const std::string prefix = std::string(kDir) + "/job.tmp.";
    qvx::conf::TempCopy live;
    ASSERT_EQ(live.MakeAt(prefix, 0600), 0);
    EXPECT_EQ(live.name().substr(0, prefix.size()), prefix);
    EXPECT_EQ(live.name().size(), prefix.size() + 6);
    const std::string dead = prefix + "1234", deadCopy = prefix + "Ab12Cd.~Ef34Gh",
                      other = std::string(kDir) + "/job.tmp";
    ASSERT_TRUE(WriteFile(dead, "x") && WriteFile(deadCopy, "y") && WriteFile(other, "z"));
    EXPECT_TRUE(qvx::conf::CopiesExist(prefix));
    EXPECT_EQ(qvx::conf::RemoveLeftoverCopies(prefix), 2);
    EXPECT_TRUE(PathExists(live.name()) && PathExists(other));
    EXPECT_FALSE(PathExists(dead) || PathExists(deadCopy));

    // A maker removes what a killed one left.
    ASSERT_TRUE(WriteFile(dead, "x"));
    const std::string first = live.name();
    live.Leave();
    qvx::conf::TempCopy next;
    ASSERT_EQ(next.MakeAt(prefix, 0600), 0);
    EXPECT_FALSE(PathExists(dead) || PathExists(first));
    next.Remove();
    EXPECT_FALSE(qvx::conf::CopiesExist(prefix));
    // A folder alone names no kind of file.
    EXPECT_EQ(qvx::conf::RemoveLeftoverCopies(std::string(kDir) + "/"), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_TRUE(PathExists(other));
}

// The writers in place (the appenders) never write through a link at the
// name, whatever it points at; the target stays as it was.
TEST_F(ConfEditTest, AppendersNeverWriteThroughALink)
{
    const Edit appends[] = {
        AddLine(nullptr, "y", 0x200),
        [] {
            HashOwner h{MakeHash({{"k", "v"}})};
            return TLIBCFileAddSection(kFile, "s", h.p, nullptr);
        },
    };
    for (const Edit& append : appends) {
        ASSERT_EQ(system("rm -rf /volume1/conf && mkdir -p /volume1/conf"), 0);
        ASSERT_TRUE(WriteFile("/volume1/conf/target", "x=1\n"));
        ASSERT_EQ(symlink("/volume1/conf/target", kFile), 0);
        TLIBCErrSetCode(0);
        EXPECT_EQ(append(), -1);
        EXPECT_EQ(TLIBCErrGet(), 0x0900);
        EXPECT_EQ(ReadFile("/volume1/conf/target"), "x=1\n");
        struct stat st {};
        ASSERT_EQ(lstat(kFile, &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

// A name that is not a plain file (a symbolic link to nothing, a FIFO) is
// refused by every editor and reader at once: no endless retry of the
// creation, no wait for a writer that never comes, nothing made through the
// link, and the name left as it was.
TEST_F(ConfEditTest, PlantedNamesAreRefused)
{
    const char* const kTarget = "/volume1/conf/target";
    struct Plant {
        const char* name;
        std::function<bool()> make;
        mode_t type;
    } plants[] = {
        {"dangling link", [=] { return symlink(kTarget, kFile) == 0; }, S_IFLNK},
        {"fifo", [] { return mkfifo(kFile, 0600) == 0; }, S_IFIFO},
    };
    struct Call {
        const char* name;
        Edit call;
        int linkCode;  // code expected for the dangling link (the FIFO: 0x0900)
    };
    const std::vector<Call> calls = {
        {"SetKeyValue", SetKey("a", "1"), 0x0900},
        {"RemoveKey", [] { return TLIBCFileRemoveKey(kFile, "a"); }, 0},
        {"SetKeys",
         [] {
             HashOwner h{MakeHash({{"a", "1"}})};
             return TLIBCFileSetKeys(kFile, h.p, nullptr, nullptr);
         },
         0x0900},
        {"SetLine", [] { return TLIBCFileSetLine(kFile, "a", "b", 0); }, 0x0900},
        {"AddLine", [] { return TLIBCFileAddLine(kFile, "a", "b", 0); }, 0x0900},
        {"AddLine first", [] { return TLIBCFileAddLine(kFile, nullptr, "b", 0); }, 0x0900},
        {"AddLine at the end", [] { return TLIBCFileAddLine(kFile, nullptr, "b", 0x200); }, 0x0900},
        {"AddSection",
         [] {
             HashOwner h{MakeHash({{"k", "v"}})};
             return TLIBCFileAddSection(kFile, "s", h.p, nullptr);
         },
         0x0900},
        {"SetSection",
         [] {
             HashOwner h{MakeHash({{"k", "v"}})};
             return TLIBCFileSetSection(kFile, "s", nullptr, h.p, nullptr);
         },
         0x0900},
        {"RemoveSection", [] { return TLIBCFileRemoveSection(kFile, "s"); }, 0x0900},
        {"SetSectionValue", [] { return TLIBCFileSetSectionValue(kFile, "s", "k", "v", nullptr); }, 0x0900},
        {"GetKeyValue",
         [] {
             char buf[16];
             return TLIBCFileGetKeyValue(kFile, "a", buf, sizeof(buf), 0);
         },
         0x0900},
    };
    for (const Plant& plant : plants) {
        for (const Call& c : calls) {
            SCOPED_TRACE(std::string(plant.name) + ": " + c.name);
            ASSERT_EQ(system("rm -rf /volume1/conf && mkdir -p /volume1/conf"), 0);
            ASSERT_TRUE(plant.make());
            const int code = plant.type == S_IFLNK ? c.linkCode : 0x0900;
            int rc = InChild([&] {
                alarm(5);
                TLIBCErrSetCode(0);
                int r = c.call();
                EXPECT_EQ(r, -1);
                EXPECT_EQ(TLIBCErrGet(), code);
                return 0;
            });
            EXPECT_EQ(rc, 0) << "the call did not return (128 + SIGALRM is 142)";
            struct stat st {};
            ASSERT_EQ(lstat(kFile, &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, plant.type);
            EXPECT_FALSE(PathExists(kTarget));
            EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        }
    }
}

// Failures while rewriting: the live file stays byte for byte as it was and
// no temporary copy is left behind. Each runs on a tmpfs of its own.
class ConfEditFailureTest : public ConfEditTest {
protected:
    const std::string content_ = "a=" + std::string(3000, '1') + "\n[s]\nk=1\nb=2\n";

    void SetUp() override
    {
        ConfEditTest::SetUp();
        ASSERT_EQ(system("mkdir -p /volume1/conf && mount -t tmpfs -o size=64k qvx-conf /volume1/conf"), 0);
        ASSERT_TRUE(WriteFile(kFile, content_));
    }
    void TearDown() override { EXPECT_EQ(system("umount -R /volume1/conf"), 0); }

    void ExpectEveryEditFails(int code)
    {
        const std::string big(8192, 'x');
        const std::vector<std::pair<const char*, Edit>> edits = {
            {"SetKeyValue", [&] { return TLIBCFileSetKeyValue(kFile, "a", big.c_str(), nullptr); }},
            {"SetKeyValue appending", [&] { return TLIBCFileSetKeyValue(kFile, "new", big.c_str(), nullptr); }},
            {"RemoveKey", [] { return TLIBCFileRemoveKey(kFile, "b"); }},
            {"SetKeys",
             [&] {
                 HashOwner h{MakeHash({{"a", big}})};
                 return TLIBCFileSetKeys(kFile, h.p, nullptr, nullptr);
             }},
            {"SetLine", [&] { return TLIBCFileSetLine(kFile, "b=", big.c_str(), 0); }},
            {"AddLine", [&] { return TLIBCFileAddLine(kFile, "b=", big.c_str(), 0); }},
            {"SetSection", SetSection("s", nullptr, {{"k", big}})},
            {"RemoveSection", [] { return TLIBCFileRemoveSection(kFile, "s"); }},
        };
        for (auto& [name, edit] : edits) {
            SCOPED_TRACE(name);
            TLIBCErrSetCode(0);
            EXPECT_EQ(edit(), -1);
            EXPECT_EQ(TLIBCErrGet(), code);
            EXPECT_EQ(ReadFile(kFile), content_);
            EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        }
    }
};

TEST_F(ConfEditFailureTest, DiskFull)
{
    // The live file fits; what is left of the file system takes no copy.
    system("dd if=/dev/zero of=/volume1/conf/fill bs=4k count=64 2>/dev/null");
    ExpectEveryEditFails(0x0B00);

    // The appenders write in place: the part of the text that fitted is cut
    // off again, and a file they made goes again.
    const std::string big(8192, 'x');
    const std::vector<std::pair<const char*, Edit>> appends = {
        {"AddLine at the end", [&] { return TLIBCFileAddLine(kFile, nullptr, big.c_str(), TLIBC_FILE_AFTER); }},
        {"AddSection", AddSection("u", {{"k", big}})},
    };
    for (auto& [name, append] : appends) {
        SCOPED_TRACE(name);
        TLIBCErrSetCode(0);
        EXPECT_EQ(append(), -1);
        EXPECT_EQ(TLIBCErrGet(), 0x0B00);
        EXPECT_EQ(ReadFile(kFile), content_);
    }
    ASSERT_EQ(unlink(kFile), 0);
    EXPECT_EQ(AddSection("u", {{"k", big}})(), -1);
    EXPECT_FALSE(PathExists(kFile));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(ConfEditFailureTest, RenameOverAMountPoint)
{
    ASSERT_TRUE(WriteFile("/volume1/conf/bound", content_));
    ASSERT_EQ(system("mount --bind /volume1/conf/bound /volume1/conf/edit.conf"), 0);
    ExpectEveryEditFails(0x2800);
}

TEST_F(ConfEditFailureTest, ReadOnlyDirectory)
{
    ASSERT_EQ(system("mount -o remount,ro qvx-conf /volume1/conf"), 0);
    ExpectEveryEditFails(0x0900);
}

TEST_F(ConfEditFailureTest, NoInodeForTheCopy)
{
    // A file system whose every inode is in use: the live file is there, a
    // temporary file cannot be made.
    ASSERT_EQ(system("umount /volume1/conf && mount -t tmpfs -o size=64k,nr_inodes=2 qvx-conf /volume1/conf"), 0);
    ASSERT_TRUE(WriteFile(kFile, content_));
    ExpectEveryEditFails(0x0900);
}

TEST_F(ConfEditFailureTest, DirectoryInPlaceOfTheFile)
{
    ASSERT_EQ(unlink(kFile), 0);
    ASSERT_EQ(mkdir(kFile, 0755), 0);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCFileSetKeyValue(kFile, "a", "1", nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0900);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
