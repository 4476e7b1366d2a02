// NFS export rules: the exports file written here and read back through the
// appliance's exports library (the sim's stand-in at /lib/libexportent.so).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "appliance.h"
#include "core/err.h"
#include "core/lock.h"
#include "kdouble.h"
#include "lock_holder.h"
#include "shares/nfs.h"

namespace {

using qvxtest::ApplianceTest;

struct Rule {
    std::string host;
    int writable;
    int squash;
    int sync;
};

// A list of the rules in the given order (freed by the caller).
TENV_NFS_RULE_LIST* MakeList(const std::string& path, const std::vector<Rule>& rules)
{
    auto* list = static_cast<TENV_NFS_RULE_LIST*>(calloc(1, sizeof(TENV_NFS_RULE_LIST)));
    snprintf(list->szPath, sizeof(list->szPath), "%s", path.c_str());
    NfsClientRule** tail = &list->pClients;
    for (const Rule& r : rules) {
        auto* node = static_cast<NfsClientRule*>(calloc(1, sizeof(NfsClientRule)));
        snprintf(node->szHost, sizeof(node->szHost), "%s", r.host.c_str());
        node->bWritable = r.writable;
        node->squash = r.squash;
        node->bSync = r.sync;
        *tail = node;
        tail = &node->pNext;
    }
    return list;
}

struct ListOwner {
    TENV_NFS_RULE_LIST* p = nullptr;
    ~ListOwner() { TENVNfsRuleFree(p); }
};

std::vector<std::tuple<std::string, int, int, int>> Rules(const TENV_NFS_RULE_LIST* list)
{
    std::vector<std::tuple<std::string, int, int, int>> out;
    for (const NfsClientRule* p = list != nullptr ? list->pClients : nullptr; p != nullptr; p = p->pNext) {
        out.emplace_back(p->szHost, p->bWritable, p->squash, p->bSync);
    }
    return out;
}

// Names in /etc that a rewrite of the exports files left behind.
std::vector<std::string> Leftovers()
{
    std::vector<std::string> names;
    DIR* d = opendir("/etc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n.rfind("exports", 0) == 0 && n != "exports" && n != "exports_map" && n != "exports.d") {
            names.push_back(n);
        }
    }
    if (d) {
        closedir(d);
    }
    return names;
}

const char* const kRw1 = "(rw,sync,no_wdelay,root_squash,insecure_locks,anonuid=1024,anongid=100)";
const char* const kRo0 = "(ro,async,no_wdelay,no_root_squash,insecure_locks,anonuid=0,anongid=0)";
const char* const kRw2 = "(rw,sync,no_wdelay,root_squash,insecure_locks,anonuid=1025,anongid=100)";

// Entries of other paths with every option the syntax knows.
const std::string kOthers =
    "\n\n/volume1/a\thost1(ro,async,no_wdelay,nohide,crossmnt,insecure,root_squash,all_squash,subtree_check,"
    "insecure_locks,noacl,fsid=7,mountpoint=/m,refer=/x@srv,squash_uids=0-5,9,squash_gids=3,anonuid=65534,"
    "anongid=65534)\t*(rw,sync,no_wdelay,no_root_squash,mountpoint,replicas=/y@a,anonuid=0,anongid=0)"
    "\n/volume1/c\t10.0.0.0/24(rw,sync,no_wdelay,root_squash,fsid=root,anonuid=1024,anongid=100)";

class NfsTest : public ApplianceTest {
protected:
    void TearDown() override { EXPECT_EQ(Leftovers(), std::vector<std::string>{}); }
};

TEST_F(NfsTest, WriteAndReadBack)
{
    ListOwner in{MakeList("/volume1/share", {{"*", 1, 1, 1}, {"10.0.0.0/24", 0, 0, 0}, {"host2", 1, 2, 1}})};
    ASSERT_EQ(TENVNfsRuleSet(TENV_NFS_EXPORTS, "/volume1/share", in.p), 0);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS),
              std::string("\n\n/volume1/share\t*") + kRw1 + "\t10.0.0.0/24" + kRo0 + "\thost2" + kRw2);
    struct stat st;
    ASSERT_EQ(stat(TENV_NFS_EXPORTS, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    ListOwner out;
    ASSERT_EQ(TENVNfsRuleGet(TENV_NFS_EXPORTS, "/volume1/share", &out.p), 1);
    EXPECT_STREQ(out.p->szPath, "/volume1/share");
    // Reverse file order.
    using R = std::tuple<std::string, int, int, int>;
    EXPECT_EQ(Rules(out.p), (std::vector<R>{{"host2", 1, 2, 1}, {"10.0.0.0/24", 0, 0, 0}, {"*", 1, 1, 1}}));

    ListOwner none;
    EXPECT_EQ(TENVNfsRuleGet(TENV_NFS_EXPORTS, "/volume1/other", &none.p), 0);
    EXPECT_EQ(TENVNfsRuleGet("/etc/missing_exports", "/volume1/share", &none.p), 0);
    EXPECT_EQ(none.p, nullptr);
    EXPECT_EQ(TENVNfsRuleGet(TENV_NFS_EXPORTS, "/share", &none.p), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_EQ(TENVNfsRuleGet("", "/volume1/share", &none.p), -1);
}

TEST_F(NfsTest, OtherPathsKeptByteForByte)
{
    ASSERT_TRUE(WriteFile(TENV_NFS_EXPORTS, kOthers + "\n/volume1/b\told" + kRo0, 0600));
    ListOwner in{MakeList("/volume1/b", {{"*", 1, 1, 1}})};
    ASSERT_EQ(TENVNfsRuleSet(TENV_NFS_EXPORTS, "/volume1/b", in.p), 0);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), kOthers + "\n/volume1/b\t*" + kRw1);
    struct stat st;
    ASSERT_EQ(stat(TENV_NFS_EXPORTS, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Deleting a path that has no rules writes the file as it was.
    std::string before = ReadFile(TENV_NFS_EXPORTS);
    ASSERT_EQ(TENVNfsRuleDelete(TENV_NFS_EXPORTS, "/volume1/none"), 0);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), before);
    ASSERT_EQ(TENVNfsRuleDelete(TENV_NFS_EXPORTS, "/volume1/b"), 0);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), kOthers);
}

// The exports file has several writers (the share setter and deletion, the
// rules set for a share): each holds the exports lock from its read through
// its write, or one writer's change made between another's read and write
// would be lost. While another process holds it, a writer changes nothing.
TEST_F(NfsTest, WritersHoldTheExportsLockFromReadToWrite)
{
    ASSERT_TRUE(WriteFile(TENV_NFS_EXPORTS, kOthers));
    ListOwner in{MakeList("/volume1/b", {{"*", 1, 1, 1}})};
    {
        qvxtest::Holder other(TLIBC_LOCK_EXPORTS | LOCK_EX | LOCK_NB);
        ASSERT_EQ(other.rc(), 0);
        EXPECT_EQ(TENVNfsRuleSet(TENV_NFS_EXPORTS, "/volume1/b", in.p), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_LOCK);
        EXPECT_EQ(TENVNfsRuleChangePath(TENV_NFS_EXPORTS, "/volume1/c", "/volume1/d"), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_LOCK);
        EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), kOthers);
    }
    ASSERT_EQ(TENVNfsRuleSet(TENV_NFS_EXPORTS, "/volume1/b", in.p), 0);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), kOthers + "\n/volume1/b\t*" + kRw1);
}

TEST_F(NfsTest, EscapedPaths)
{
    ListOwner in{MakeList("/volume1/my share#\"\\", {{"*", 1, 1, 1}})};
    ASSERT_EQ(TENVNfsRuleSet(TENV_NFS_EXPORTS, in.p->szPath, in.p), 0);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), std::string("\n\n/volume1/my\\040share\\043\\042\\134\t*") + kRw1);
    ListOwner out;
    ASSERT_EQ(TENVNfsRuleGet(TENV_NFS_EXPORTS, "/volume1/my share#\"\\", &out.p), 1);
}

// The volumes tell letter case apart: /volume1/docs and /volume1/DOCS are two
// folders, and every write of one's rules leaves the other's as they were.
TEST_F(NfsTest, FoldersThatDifferInLetterCaseKeepTheirOwnRules)
{
    const std::string docs = std::string("\n/volume1/docs\t*") + kRo0;
    const std::string upper = std::string("\n/volume1/DOCS\thost1") + kRw1;
    struct Case {
        const char* what;
        std::function<int()> write;
        std::string want;
    } cases[] = {
        {"rules of DOCS written",
         [] {
             ListOwner l{MakeList("/volume1/DOCS", {{"host2", 1, 2, 1}})};
             return TENVNfsRuleSet(TENV_NFS_EXPORTS, "/volume1/DOCS", l.p);
         },
         "\n" + docs + "\n/volume1/DOCS\thost2" + kRw2},
        {"rules of DOCS deleted", [] { return TENVNfsRuleDelete(TENV_NFS_EXPORTS, "/volume1/DOCS"); }, "\n" + docs},
        {"DOCS moved", [] { return TENVNfsRuleChangePath(TENV_NFS_EXPORTS, "/volume1/DOCS", "/volume2/DOCS"); },
         "\n" + docs + "\n/volume2/DOCS\thost1" + kRw1},
        {"rules of docs deleted", [] { return TENVNfsRuleDelete(TENV_NFS_EXPORTS, "/volume1/docs"); }, "\n" + upper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(TENV_NFS_EXPORTS, "\n" + docs + upper));
        EXPECT_EQ(c.write(), 0);
        EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), c.want);
    }
    // Read back exactly as well: a path of other letter case has no rules.
    ListOwner none;
    EXPECT_EQ(TENVNfsRuleGet(TENV_NFS_EXPORTS, "/volume1/Docs", &none.p), 0);
}

TEST_F(NfsTest, TwinFile)
{
    ListOwner in{MakeList("/volume1/share", {{"*", 1, 1, 1}})};
    ASSERT_EQ(TENVNfsRulePathSet("/volume1/share", in.p), 0);
    EXPECT_TRUE(PathExists(TENV_NFS_EXPORTS));
    EXPECT_FALSE(PathExists(TENV_NFS_EXPORTS_MAP));

    const std::string want = std::string("\n\n/volumeSATA1/satashare\t*") + kRw1;
    ListOwner sata{MakeList("/volumeSATA1/satashare", {{"*", 1, 1, 1}})};
    ASSERT_EQ(TENVNfsRuleDelete(TENV_NFS_EXPORTS, "/volume1/share"), 0);
    ASSERT_EQ(TENVNfsRulePathSet("/volumeSATA1/satashare", sata.p), 0);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), want);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS_MAP), want);

    // A model with expansion units keeps the twin for every path (the answer
    // is remembered for the process, so asked in a child).
    ASSERT_EQ(unlink(TENV_NFS_EXPORTS_MAP), 0);
    qvxtest::KDouble::AddRule("answer path=/dev/tenvbios req=EBOX_SUPPORT value=1");
    EXPECT_EQ(InChild([&] { return TENVNfsRulePathSet("/volume1/share", in.p) == 0 ? 0 : 1; }), 0);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS_MAP), std::string("\n\n/volume1/share\t*") + kRw1);
}

TEST_F(NfsTest, ChangePath)
{
    ASSERT_TRUE(WriteFile(TENV_NFS_EXPORTS,
                          std::string("\n\n/volume1/a\thost1") + kRw1 + "\thost2" + kRo0 + "\n/volume1/b\t*" + kRw2));
    ASSERT_EQ(TENVNfsRuleChangePath(TENV_NFS_EXPORTS, "/volume1/a", "/volume2/a"), 0);
    // The rules come back from the reader in reverse order and are written so.
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS),
              std::string("\n\n/volume1/b\t*") + kRw2 + "\n/volume2/a\thost2" + kRo0 + "\thost1" + kRw1);
    std::string before = ReadFile(TENV_NFS_EXPORTS);
    EXPECT_EQ(TENVNfsRuleChangePath(TENV_NFS_EXPORTS, "/volume1/none", "/volume2/none"), 0);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), before);
    EXPECT_EQ(TENVNfsRuleChangePath(TENV_NFS_EXPORTS, "/volume2/a", "/tmp/a"), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
}

TEST_F(NfsTest, Failures)
{
    const std::string before = std::string("\n\n/volume1/a\t*") + kRw1;
    ASSERT_TRUE(WriteFile(TENV_NFS_EXPORTS, before));
    // Client texts that would break the clause syntax or add lines, and an
    // empty one, which the server reads as every host.
    for (const char* host : {"", "a b", "a\nb", "a\rb", "x(rw)", "a,b", "tab\there"}) {
        SCOPED_TRACE(host);
        ListOwner bad{MakeList("/volume1/b", {{"ok", 1, 1, 1}, {host, 1, 1, 1}})};
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVNfsRuleSet(TENV_NFS_EXPORTS, "/volume1/b", bad.p), -1);
        EXPECT_EQ(TLIBCErrGet(), 0x0D00);
        EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), before);
    }
    // Values outside their tables: the clause would fall to root kept and
    // read-write.
    for (const Rule& r : {Rule{"ok", 1, 3, 1}, Rule{"ok", 1, -1, 1}, Rule{"ok", 2, 1, 1}, Rule{"ok", 1, 1, 7}}) {
        SCOPED_TRACE(std::to_string(r.writable) + " " + std::to_string(r.squash) + " " + std::to_string(r.sync));
        ListOwner bad{MakeList("/volume1/b", {r})};
        EXPECT_EQ(TENVNfsRuleSet(TENV_NFS_EXPORTS, "/volume1/b", bad.p), -1);
        EXPECT_EQ(TLIBCErrGet(), 0x0D00);
        EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), before);
    }
    // The path line written is the list's: a share's folder, which stays on
    // its volume (no "." or ".." component, no link that leads off it).
    ASSERT_EQ(symlink("/etc", "/volume1/out"), 0);
    for (const char* path :
         {"/etc", "/volume1/../etc", "/volume1/./b", "/volume1/b/..", "/volumes/b", "/volume1/out", "/volume1/out/x"}) {
        SCOPED_TRACE(path);
        ListOwner elsewhere{MakeList(path, {{"ok", 1, 1, 1}})};
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVNfsRuleSet(TENV_NFS_EXPORTS, "/volume1/b", elsewhere.p), -1);
        EXPECT_EQ(TLIBCErrGet(), 0x0D00);
        EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), before);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVNfsRuleChangePath(TENV_NFS_EXPORTS, "/volume1/a", path), -1);
        EXPECT_EQ(TLIBCErrGet(), 0x0D00);
        EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), before);
    }
    // Rules of such a path already in the file can still be deleted.
    ASSERT_TRUE(WriteFile(TENV_NFS_EXPORTS, before + "\n/volume1/../etc\t*" + kRw1));
    EXPECT_EQ(TENVNfsRuleDelete(TENV_NFS_EXPORTS, "/volume1/../etc"), 0);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), before);

    // A directory at the exports name: the rename fails and says so.
    ASSERT_EQ(mkdir("/etc/exports.d", 0755), 0);
    ListOwner in{MakeList("/volume1/b", {{"*", 1, 1, 1}})};
    EXPECT_EQ(TENVNfsRuleSet("/etc/exports.d", "/volume1/b", in.p), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x2800);
    EXPECT_NE(SyslogText().find("failed to rename /etc/exports.d"), std::string::npos);
    DIR* d = opendir("/etc");
    while (dirent* e = readdir(d)) {
        EXPECT_EQ(std::string(e->d_name).rfind("exports.d", 0) != 0 || std::string(e->d_name) == "exports.d", true)
            << e->d_name;
    }
    closedir(d);

    // Without the exports library neither reading nor rewriting can go on.
    ASSERT_EQ(rename(NFS_EXPORTENT_LIB, "/lib/libexportent.so.away"), 0);
    ListOwner none;
    int get = TENVNfsRuleGet(TENV_NFS_EXPORTS, "/volume1/a", &none.p);
    int set = TENVNfsRuleSet(TENV_NFS_EXPORTS, "/volume1/b", in.p);
    ASSERT_EQ(rename("/lib/libexportent.so.away", NFS_EXPORTENT_LIB), 0);
    EXPECT_EQ(get, -1);
    EXPECT_EQ(set, -1);
    EXPECT_EQ(ReadFile(TENV_NFS_EXPORTS), before);
    EXPECT_NE(SyslogText().find("dlopen failed. error = ("), std::string::npos);
}

}  // namespace
