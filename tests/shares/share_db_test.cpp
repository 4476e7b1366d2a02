// The share cache: built from smb.conf, read by name, stored, kept fresh and
// replaced under other processes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "as_user.h"
#include "core/err.h"
#include "full_volume.h"
#include "core/mresult.h"
#include "shares/share_set.h"
#include "shares_fixture.h"

namespace {

using qvxtest::SharesTest;

class ShareDbTest : public SharesTest {
protected:
    static int Create(const char* name, const char* path)
    {
        TENV_SHARE t = Template(name, path);
        return TENVShareSet(nullptr, &t, nullptr);
    }
    // The section lines of smb.conf.
    static std::vector<std::string> Sections()
    {
        std::vector<std::string> out;
        for (const std::string& line : RecordLines(TENV_SHARE_CONF)) {
            if (!line.empty() && line[0] == '[') {
                out.push_back(line);
            }
        }
        return out;
    }
};

TEST_F(ShareDbTest, BuiltFromConfAndReadByName)
{
    WriteConf(
        "; before any section\n"
        "[global]\n\tworkgroup = EXAMPLE\n\n\t# kept as a line\n"
        "[public]\n\tcomment = \"Everyone's\"\n\tpath = /volume1/public\n\tinvalid users = nobody,ghost,alice,nobody\n"
        "\twrite list = nobody,alice,ALICE\n\tread list = @users,Admin\n\tguest ok = yes\n\twriteable = no\n"
        "\tbrowseable = no\n\tfileindex = yes\n\tenable recycle bin = yes\n\tftp disable list = yes\n"
        "\tftp disable download = yes\n\tlenEncKey = 16\n"
        "[skipped]\n\tpath = /volume1/skipped\n\tguest ok = no\n\twriteable = no\n"
        "# a comment line inside a share\n\tno pair here\n"
        "[photo]\n\tpath = /volume1/photo\n\tguest ok = yes\n\twriteable = yes\n\tmediaindex = no\n"
        "[bad/name]\n\tpath = /volume1/x\n\tguest ok = yes\n\twriteable = yes\n"
        "[lonecr]\n\tpath = /volume1/cr\n\tcomment = one\rtwo\n"
        "[relative]\n\tpath = volume1/rel\n"
        "[empty]\n");
    const Got g = Get("Public");
    ASSERT_EQ(0, g.rc) << std::hex << g.err;
    EXPECT_EQ("public", g.name);
    EXPECT_EQ("Everyone's", g.comment);
    EXPECT_EQ("/volume1/public", g.path);
    EXPECT_EQ("alice", g.deny);  // nobody and the unknown ghost dropped
    EXPECT_EQ("alice", g.rw);
    EXPECT_EQ("@users,Admin", g.ro);
    EXPECT_EQ(1, g.fType);  // "@users" in the read list decides
    EXPECT_EQ(0, g.browseable);
    EXPECT_EQ(0x140u, g.flags);
    EXPECT_EQ(5, g.ftpFlags);
    EXPECT_EQ(32, g.lenEncKey);  // read only for encrypted shares

    // Comment and bare text lines skipped, not fatal to the section.
    const Got skipped = Get("skipped");
    ASSERT_EQ(0, skipped.rc) << std::hex << skipped.err;
    EXPECT_EQ(4, skipped.fType);
    EXPECT_EQ("/volume1/skipped", skipped.path);
    // The default media index stays on.
    EXPECT_EQ(0x20u, Get("PHOTO").flags & 0x20u);
    // A section whose own text makes no record goes alone.
    EXPECT_EQ(TENV_ERR_NO_SHARE, Get("bad/name").err);
    EXPECT_EQ(TENV_ERR_NO_SHARE, Get("lonecr").err);
    EXPECT_EQ(TENV_ERR_NO_SHARE, Get("relative").err);
    EXPECT_EQ(TENV_ERR_NO_SHARE, Get("empty").err);
    EXPECT_EQ(TENV_ERR_NO_SHARE, Get("global").err);

    TENV_SHARE_DB* db = TENVShareDBOpen();
    ASSERT_NE(nullptr, db);
    char value[64];
    EXPECT_EQ(1, TENVShareDBCheckExists(db, "#GLOBAL", 8, nullptr, 0));
    EXPECT_EQ(1, TENVShareDBCheckExists(db, "PUBLIC", 7, nullptr, 0));
    EXPECT_EQ(0, TENVShareDBCheckExists(db, "#HOME", 6, value, sizeof(value)));
    EXPECT_EQ(TENV_ERR_NO_SHARE, TLIBCErrGet());
    TENVShareDBClose(db);
}

TEST_F(ShareDbTest, GuestAccessAndEncryptionFromConf)
{
    struct Case {
        const char* keys;
        int fType;
        int browseable;
        unsigned enc;
        int lenEncKey;
    } cases[] = {
        {"\tguest ok=yes\n\twriteable=no\n", 1, 1, 0, 32},
        {"\tguest ok=yes\n\twriteable=yes\n", 2, 1, 0, 32},
        {"\tguest ok=no\n\twriteable=no\n", 4, 1, 0, 32},
        {"\tguest ok=no\n\twriteable=yes\n", 1, 1, 0, 32},  // no such pair: read-only
        {"\tguest ok=no\n", 1, 1, 0, 32},
        {"\tinvalid users=@users\n\twrite list=@users\n", 4, 1, 0, 32},
        {"\twrite list=@users\n\tguest ok=no\n\twriteable=no\n", 2, 1, 0, 32},
        {"\tencryption=yes\n\tlenEncKey=16\n\tbrowseable=no\n", 1, 1, 2, 16},
        {"\tencryption=hide\n\tautodecrypt=yes\n", 1, 0, 6, 32},
        {"\tencryption=show\n\tbrowseable=no\n", 1, 1, 3, 32},
        {"\tencryption=no\n", 1, 0, 3, 32},
        {"\tencryption=maybe\n\tbrowseable=no\n", 1, 0, 0, 32},
    };
    long mtime = 1000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        WriteConf(std::string("[s]\n\tpath=/volume1/s\n") + c.keys);
        Touch(TENV_SHARE_CONF, ++mtime);  // a new time: the cache is stale
        const Got g = Get("s");
        ASSERT_EQ(0, g.rc) << std::hex << g.err;
        EXPECT_EQ(c.fType, g.fType);
        EXPECT_EQ(c.browseable, g.browseable);
        EXPECT_EQ(c.enc, g.flags & 0x7u);
        EXPECT_EQ(c.lenEncKey, g.lenEncKey);
    }
    EXPECT_NE(std::string::npos, SyslogText().find("unknown error!! guest ok = no, writeable = yes"));
    EXPECT_NE(std::string::npos, SyslogText().find("guest ok = no, writeable = NULL"));
    // A service share ignores the encryption keys.
    WriteConf("[homes]\n\tpath=/volume1/homes\n\tencryption=no\n\tlenEncKey=16\n");
    Touch(TENV_SHARE_CONF, ++mtime);
    EXPECT_EQ(0x30u, Get("homes").flags);
    EXPECT_EQ(1, Get("homes").browseable);
}

TEST_F(ShareDbTest, SetRefusesAnExistingNameUnlessItIsReplaced)
{
    WriteConf(Section("data", "/volume1/data"));
    TENV_SHARE_DB* db = TENVShareDBOpen();
    ASSERT_NE(nullptr, db);
    TENV_SHARE t{};
    t.szName = const_cast<char*>("DATA");
    t.szPath = const_cast<char*>("/volume1/other");
    t.fType = 4;
    EXPECT_EQ(-1, TENVShareDBSet(db, nullptr, &t));
    EXPECT_EQ(TENV_ERR_SHARE_EXISTS, TLIBCErrGet());
    TENV_SHARE* s = nullptr;
    ASSERT_EQ(0, TENVShareDBGet(db, "data", &s));
    EXPECT_STREQ("/volume1/data", s->szPath);
    EXPECT_EQ(0, TENVShareDBSet(db, "data", &t));
    ASSERT_EQ(0, TENVShareDBGet(db, "data", &s));
    EXPECT_STREQ("DATA", s->szName);
    EXPECT_STREQ("/volume1/other", s->szPath);
    // A rename: the old key goes; a missing old key is no error.
    t.szName = const_cast<char*>("moved");
    EXPECT_EQ(0, TENVShareDBSet(db, "data", &t));
    EXPECT_EQ(-1, TENVShareDBGet(db, "data", &s));
    EXPECT_EQ(TENV_ERR_NO_SHARE, TLIBCErrGet());
    t.szName = const_cast<char*>("third");
    EXPECT_EQ(0, TENVShareDBSet(db, "never", &t));
    EXPECT_EQ(0, TENVShareDBDelete(db, "MOVED"));
    EXPECT_EQ(-1, TENVShareDBGet(db, "moved", &s));
    t.szName = const_cast<char*>("bad@name");
    EXPECT_EQ(-1, TENVShareDBSet(db, nullptr, &t));
    EXPECT_EQ(TENV_ERR_SHARE_NAME, TLIBCErrGet());
    TENVShareFree(s);
    TENVShareDBClose(db);
}

// The cache is rebuilt when it is too small to hold more than its
// bookkeeping, or when smb.conf's time differs from the recorded one.
TEST_F(ShareDbTest, StalenessBySizeAndTime)
{
    WriteConf(Section("data", "/volume1/data"));
    Touch(TENV_SHARE_CONF, 1000000);
    TENVShareDBClose(TENVShareDBOpen());
    struct stat st {};
    ASSERT_EQ(0, stat(TENV_SHARE_DB_FILE, &st));
    const off_t built = st.st_size;
    ASSERT_GE(built, 8192);
    struct Case {
        off_t size;
        long mtime;
        bool rebuilt;
    } cases[] = {
        {8192, 1000000, false},
        {8191, 1000000, true},
        {8192, 1000001, true},
        {built, 1000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.mtime));
        Touch(TENV_SHARE_CONF, 1000000);
        TENVShareDBClose(TENVShareDBOpen());  // fresh again
        TENV_SHARE_DB* db = TENVShareDBOpen();
        ASSERT_NE(nullptr, db);
        const ino_t before = Inode(TENV_SHARE_DB_FILE);
        ASSERT_EQ(0, truncate(TENV_SHARE_DB_FILE, c.size));
        Touch(TENV_SHARE_CONF, c.mtime);
        EXPECT_EQ(c.rebuilt ? 1 : 0, TENVShareDBCheckAndRebuild(&db));
        EXPECT_EQ(c.rebuilt, Inode(TENV_SHARE_DB_FILE) != before);
        TENV_SHARE* s = nullptr;
        if (c.rebuilt) {
            EXPECT_EQ(0, TENVShareDBGet(db, "data", &s));
        }
        TENVShareFree(s);
        TENVShareDBClose(db);
    }
}

TEST_F(ShareDbTest, AnotherProcessesRebuildIsSeenThroughTheDeprecatedMark)
{
    WriteConf(Section("data", "/volume1/data"));
    TENV_SHARE_DB* db = TENVShareDBOpen();
    ASSERT_NE(nullptr, db);
    // Another process finds smb.conf changed and rebuilds.
    WriteConf(Section("data", "/volume1/data") + Section("more", "/volume1/more"));
    Touch(TENV_SHARE_CONF, 2000000);
    EXPECT_EQ(0, InChild([] { return Get("more").rc == 0 ? 0 : 1; }));
    TENV_SHARE* s = nullptr;
    EXPECT_EQ(-1, TENVShareDBGet(db, "more", &s));  // the old file, as it was
    EXPECT_EQ(1, TLIBCBdbDeprecatedGet(db->pDb));
    EXPECT_EQ(1, TENVShareDBCheckAndRebuild(&db));
    EXPECT_EQ(0, TENVShareDBGet(db, "more", &s));
    EXPECT_EQ(0, TLIBCBdbDeprecatedGet(db->pDb));
    TENVShareFree(s);
    TENVShareDBClose(db);
}

TEST_F(ShareDbTest, RebuildStartsFromAnEmptyTemporaryFile)
{
    WriteConf(Section("data", "/volume1/data"));
    // A leftover of this process's temporary name holding a deleted share.
    const std::string tmp = "/tmp/.db.tenvshare.tmp." + std::to_string(getpid());
    {
        TENV_SHARE_DB* old = nullptr;
        WriteConf(Section("gone", "/volume1/gone"));
        ASSERT_EQ(1, TENVShareDBOpenFile(&old, tmp.c_str()));
        TENVShareDBClose(old);
    }
    WriteConf(Section("data", "/volume1/data"));
    ASSERT_EQ(0, TENVShareDBRebuild());
    EXPECT_FALSE(PathExists(tmp));
    EXPECT_EQ(TENV_ERR_NO_SHARE, Get("gone").err);
    EXPECT_EQ(0, Get("data").rc);
}

// Between a boot and the first lookup another user puts a forged copy of
// the share cache at its name in /tmp, made from a copy of root's readable
// one (so its record of smb.conf's state holds): root builds its own cache,
// renames it over the name, and answers from smb.conf.
TEST_F(ShareDbTest, ACachePlantedByAnotherUserIsReplacedByRootsOwn)
{
    WriteConf(Section("pub", "/volume1/pub"));
    ASSERT_EQ("/volume1/pub", Get("pub").path);
    EXPECT_EQ(0, InChild([] {
                  if (!qvxtest::BecomeUser(1001)) {
                      return 1;
                  }
                  const std::string cache = ReadFile(TENV_SHARE_DB_FILE);
                  if (cache.empty() || !WriteFile("/tmp/forged", cache)) {
                      return 2;
                  }
                  TENV_SHARE_DB* db = nullptr;
                  const TENV_SHARE forged = Template("pub", "/etc");
                  const bool set =
                      TENVShareDBOpenFile(&db, "/tmp/forged") == 0 && TENVShareDBSet(db, "pub", &forged) == 0;
                  TENVShareDBClose(db);
                  return set ? 0 : 3;
              }));
    ASSERT_EQ(0, unlink(TENV_SHARE_DB_FILE));  // a boot
    EXPECT_EQ(
        0, InChild([] { return qvxtest::BecomeUser(1001) && rename("/tmp/forged", TENV_SHARE_DB_FILE) == 0 ? 0 : 1; }));

    const Got g = Get("pub");
    ASSERT_EQ(0, g.rc) << std::hex << g.err;
    EXPECT_EQ("/volume1/pub", g.path);
    struct stat st {};
    ASSERT_EQ(0, lstat(TENV_SHARE_DB_FILE, &st));
    EXPECT_EQ(0u, st.st_uid);
    EXPECT_EQ(0644u, st.st_mode & 07777);
    EXPECT_EQ(1u, st.st_nlink);
}

// A cache built while the account caches cannot be built (a nearly full
// /tmp), from scratch or anew after an account change, is never taken for
// the whole of smb.conf: no share write, while /tmp is full or once it has
// room again, loses a section or a name of its lists.
TEST_F(ShareDbTest, ACacheBuiltWithoutTheAccountCachesIsNeverTakenAsWhole)
{
    const std::string conf = "[global]\n\tworkgroup = EXAMPLE\n" +
                             Section("a", "/volume1/a", "\tinvalid users = alice,@staff\n") +
                             Section("b", "/volume1/b") + Section("c", "/volume1/c");
    const std::string groups = "users:x:100:admin,nobody,ADMIN,ghost\n";
    const std::vector<std::string> kept = {"[global]", "[a]", "[b]", "[c]"};
    for (unsigned long freeKiB : {8ul, 16ul, 24ul, 32ul, 40ul, 48ul, 56ul, 64ul}) {
        for (bool cachedBefore : {false, true}) {
            SCOPED_TRACE(std::to_string(freeKiB) + " KiB free" + (cachedBefore ? ", account caches stale" : ""));
            SetUp();  // a fresh appliance for each case
            if (cachedBefore) {
                // Cached before the group was made (and the share named it).
                WriteConf(Section("x", "/volume1/x"));
                ASSERT_EQ(0, Get("x").rc);
            }
            WriteGroups(groups + "staff:x:101:\n");
            WriteConf(conf);
            qvxtest::NearlyFullTmp(freeKiB);
            int full = -1;
            {
                qvxtest::FailedClosesMayLeak full_tmp;
                Get("a");  // builds the cache, or fails to
                full = Create("d", "/volume1/d");
            }
            std::vector<std::string> want = kept;
            if (full == 0) {
                want.push_back("[d]");
            }
            EXPECT_EQ(want, Sections());
            ASSERT_EQ(0, unlink(qvxtest::kTmpFiller));
            EXPECT_EQ(0, Create("e", "/volume1/e"));
            want.push_back("[e]");
            EXPECT_EQ(want, Sections());
            EXPECT_EQ("alice,@staff", Get("a").deny);
            EXPECT_NE(std::string::npos, ReadFile(TENV_SHARE_CONF).find("invalid users=nobody,alice,@staff,nobody"));
        }
    }
}

// A cache built while an account file is missing is not taken as current:
// once the file is back, every share is found with its lists.
TEST_F(ShareDbTest, ACacheBuiltWhileAnAccountFileIsMissingIsNotKept)
{
    WriteConf(Section("a", "/volume1/a", "\tinvalid users = alice\n"));
    const std::string desc = ReadFile("/etc/group_desc");
    ASSERT_EQ(0, unlink("/etc/group_desc"));
    EXPECT_EQ(-1, Get("a").rc);
    ASSERT_TRUE(WriteFile("/etc/group_desc", desc));
    EXPECT_EQ("alice", Get("a").deny);
}

// A group the system's own reader takes from /etc/group (a line without its
// member list, one without a password) keeps its place in a share's deny
// list, in the cache and in smb.conf after the next share write: dropped,
// it would let its members in.
TEST_F(ShareDbTest, AGroupTheSystemReadsStaysInAShareList)
{
    for (const char* line : {"staff:x:1001", "staff:x:1001:\r", "staff::1001:alice"}) {
        SCOPED_TRACE(line);
        SetUp();
        WriteGroups(std::string("users:x:100:alice\n") + line + "\n");
        WriteConf(Section("a", "/volume1/a", "\tinvalid users=@staff,alice\n"));
        EXPECT_EQ(Get("a").deny, "@staff,alice");
        ASSERT_EQ(Create("b", "/volume1/b"), 0);
        EXPECT_NE(ReadFile(TENV_SHARE_CONF).find("\tinvalid users=nobody,@staff,alice,nobody\n"), std::string::npos);
    }
}

// A share write goes only from a cache that is current: while smb.conf has
// changed since the cache was built (another program set [global] for a
// domain) and no new cache can be built (a full /tmp), every writer fails
// and smb.conf keeps every change.
TEST_F(ShareDbTest, NoShareWriteGoesFromAStaleCache)
{
    const std::string conf = "[global]\n\tsecurity = ads\n" + Section("a", "/volume1/a") + Section("b", "/volume1/b");
    struct Case {
        const char* what;
        std::function<int()> write;
    } cases[] = {
        {"delete",
         [] {
             const char* names[] = {"b"};
             TLIBMRESULT* r = TLIBCMResultAlloc();
             const int rc = TENVShareDelete(names, 1, 0, &r);
             TLIBCMResultFree(r);
             return rc;
         }},
        {"create", [] { return Create("n", "/volume1/n"); }},
        {"rename",
         [] {
             TENV_SHARE t = Template("c", "/volume1/a");
             return TENVShareSet("a", &t, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // a fresh appliance for each case
        WriteConf("[global]\n\tsecurity = user\n" + Section("a", "/volume1/a") + Section("b", "/volume1/b"));
        ASSERT_EQ(0, Get("a").rc);
        WriteConf(conf);
        qvxtest::NearlyFullTmp(0);
        TLIBCErrSetCode(0);
        {
            qvxtest::FailedClosesMayLeak full_tmp;
            EXPECT_EQ(-1, c.write());
        }
        EXPECT_EQ(TLIBC_ERR_OPEN, TLIBCErrGet());
        EXPECT_EQ(conf, ReadFile(TENV_SHARE_CONF));
    }
}

// smb.conf edited by hand so that a section comes twice, in other letter
// case: the file-sharing daemon reads the two as one, the later lines over
// the earlier ones, and so does the cache. The next share write keeps what
// both said, in one section: neither [global]'s first lines nor the deny list
// of the second share section are lost.
TEST_F(ShareDbTest, ASectionGivenTwiceIsReadAsOne)
{
    WriteGroups("users:x:100:alice\nstaff:x:1001:\n");
    WriteConf("[global]\n\tworkgroup = W\n\tsecurity = user\n" + Section("data", "/volume1/data") +
              "[GLOBAL]\n\tserver signing = mandatory\n" + "[DATA]\n\tinvalid users = @staff\n\tcomment = second\n");
    const Got g = Get("data");
    EXPECT_EQ(g.name, "data");
    EXPECT_EQ(g.path, "/volume1/data");
    EXPECT_EQ(g.deny, "@staff");
    EXPECT_EQ(g.comment, "second");
    ASSERT_EQ(Create("n", "/volume1/n"), 0);
    const std::string conf = ReadFile(TENV_SHARE_CONF);
    EXPECT_EQ(Sections(), (std::vector<std::string>{"[global]", "[data]", "[n]"}));
    for (const char* line : {"\tworkgroup = W\n", "\tsecurity = user\n", "\tserver signing = mandatory\n",
                             "\tinvalid users=nobody,@staff,nobody\n", "\tpath=/volume1/data\n"}) {
        EXPECT_NE(conf.find(line), std::string::npos) << line << conf;
    }
}

// smb.conf is written from the cache only while that keeps every section the
// file holds: a section the cache lacks stays, with the whole file, unless
// this writer took it out or its own text makes no record; and a cache found
// lacking one is built anew by the next open.
TEST_F(ShareDbTest, ADumpNeverDropsASectionTheCacheLacks)
{
    const std::string conf = "[global]\n\tworkgroup = EXAMPLE\n" + Section("a", "/volume1/a") +
                             Section("b", "/volume1/b") + "[bad/name]\n\tpath = /volume1/x\n" +
                             "[nopath]\n\tguest ok = yes\n[empty]\n";
    const std::vector<std::string> whole = {"[global]", "[a]", "[b]"};
    // What another writer did before this one opened the cache, and what this
    // one did through its handle before writing smb.conf.
    const auto none = [] {};
    const auto nothing = [](TENV_SHARE_DB*) {};
    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<void(TENV_SHARE_DB*)> change;
        std::vector<std::string> written;  // none: refused
    } cases[] = {
        {"nothing changed", none, nothing, whole},
        {"a deleted by this writer",
         none,
         [](TENV_SHARE_DB* db) { EXPECT_EQ(0, TENVShareDBDelete(db, "A")); },
         {"[global]", "[b]"}},
        {"a renamed to c by this writer",
         none,
         [](TENV_SHARE_DB* db) {
             TENV_SHARE t = Template("c", "/volume1/a");
             EXPECT_EQ(0, TENVShareDBSet(db, "a", &t));
         },
         {"[global]", "[b]", "[c]"}},
        {"a missing from the cache",
         none,
         [](TENV_SHARE_DB* db) { EXPECT_EQ(0, TLIBCBdbDelete(db->pDb, "A", 2)); },
         {}},
        {"[global] missing from the cache",
         none,
         [](TENV_SHARE_DB* db) { EXPECT_EQ(0, TLIBCBdbDelete(db->pDb, "#GLOBAL", 8)); },
         {}},
        {"a deleted by another writer, killed before its dump",
         [] {
             EXPECT_EQ(0, InChild([] {
                           TENV_SHARE_DB* other = TENVShareDBOpen();
                           const int rc = other != nullptr ? TENVShareDBDelete(other, "a") : -1;
                           TENVShareDBClose(other);
                           return rc == 0 ? 0 : 1;
                       }));
         },
         nothing,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // a fresh appliance for each case
        WriteConf(conf);
        TENVShareDBClose(TENVShareDBOpen());  // built whole
        c.before();
        TENV_SHARE_DB* db = TENVShareDBOpen();
        ASSERT_NE(nullptr, db);
        c.change(db);
        TLIBCErrSetCode(0);
        const int rc = TENVShareDBDump(db);
        TENVShareDBClose(db);
        if (c.written.empty()) {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(TENV_ERR_SHARE_DB_PARTIAL, TLIBCErrGet());
            EXPECT_EQ(conf, ReadFile(TENV_SHARE_CONF));
            // Built anew by the next open, whole.
            db = TENVShareDBOpen();
            ASSERT_NE(nullptr, db);
            EXPECT_EQ(0, TENVShareDBDump(db));
            TENVShareDBClose(db);
            EXPECT_EQ(whole, Sections());
        } else {
            EXPECT_EQ(0, rc);
            EXPECT_EQ(c.written, Sections());
        }
    }
}

TEST_F(ShareDbTest, MissingConfFailsTheOpen)
{
    unlink(TENV_SHARE_CONF);
    EXPECT_EQ(nullptr, TENVShareDBOpen());
    EXPECT_EQ(-1, TENVShareGet("data", nullptr));
    TENV_SHARE* s = nullptr;
    EXPECT_EQ(-1, TENVShareGet("data", &s));
    EXPECT_EQ(TLIBC_ERR_OPEN, TLIBCErrGet());
}

}  // namespace
