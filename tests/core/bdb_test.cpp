// Key/value database files, checked against db_dump185 of the same 1.85
// library as the independent reader of what the files hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "appliance.h"
#include "as_user.h"
#include "core/bdb.h"
#include "core/encoding.h"
#include "core/err.h"
#include "core/szlist.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// The value scrambler, internal to the library: used here to read the raw
// bytes db_dump185 shows.
int TLIBIBdbDbtEncode(const void* in, size_t len, void* out, size_t outLen);

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

std::string Unscramble(const std::string& raw)
{
    std::string plain(raw.size(), '\0');
    EXPECT_EQ(0, TLIBIBdbDbtEncode(raw.data(), raw.size(), plain.data(), plain.size()));
    return plain;
}

class BdbTest : public qvxtest::ApplianceTest {
protected:
    static constexpr const char* kPath = "/tmp/test.db";

    // Every record of the file as db_dump185 reads it, raw (values scrambled).
    static Records Dump(const std::string& path)
    {
        const qvxtest::RunResult r = Run({"db_dump185", path});
        EXPECT_EQ(0, r.exitCode) << r.err;
        Records recs;
        size_t pos = r.out.find("HEADER=END\n");
        EXPECT_NE(std::string::npos, pos);
        pos += strlen("HEADER=END\n");
        std::vector<std::string> lines;
        while (pos < r.out.size()) {
            const size_t eol = r.out.find('\n', pos);
            lines.push_back(r.out.substr(pos, eol - pos));
            pos = eol == std::string::npos ? r.out.size() : eol + 1;
        }
        for (size_t i = 0; i + 1 < lines.size(); i += 2) {
            recs.emplace_back(Unhex(lines[i]), Unhex(lines[i + 1]));
        }
        return recs;
    }

    static TLIBBDB* Open(int flags = O_RDWR | O_CREAT, int dup = 0, const char* path = kPath)
    {
        TLIBBDB* db = TLIBCBdbOpen(path, flags, dup);
        EXPECT_NE(nullptr, db) << std::hex << TLIBCErrGet();
        return db;
    }

    static int Set(TLIBBDB* db, const std::string& k, const std::string& v)
    {
        return TLIBCBdbSet(db, k.data(), static_cast<int>(k.size()), v.data(), v.size());
    }

    // The value, or "<absent>" / "<error 0x...>".
    static std::string Get(TLIBBDB* db, const std::string& k)
    {
        void* data = nullptr;
        size_t cb = 0;
        if (TLIBCBdbGet(db, k.data(), static_cast<int>(k.size()), &data, &cb) != 0) {
            free(data);
            return TLIBCErrGet() == 0x2000 ? "<absent>" : "<error " + std::to_string(TLIBCErrGet()) + ">";
        }
        std::string v = Bytes(data, cb);
        TLIBCBdbFree(data);
        return v;
    }

    // Walks from the handle's cursor kind until the end; each key returned.
    // With next != 0 the kind is set to next after every record.
    static std::vector<std::string> Walk(TLIBBDB* db, int start, int skip, int next, size_t max = 50)
    {
        std::vector<std::string> keys;
        void* key = nullptr;
        void* data = nullptr;
        size_t cbKey = 0;
        size_t cbData = 0;
        TLIBCBdbCursorSetType(db, start);
        while (keys.size() < max && TLIBCBdbCursorGet(db, skip, &key, &cbKey, &data, &cbData) == 0) {
            keys.push_back(Bytes(key, cbKey));
            if (next != 0) {
                TLIBCBdbCursorSetType(db, next);
            }
        }
        if (keys.size() < max) {
            EXPECT_EQ(0xB500, TLIBCErrGet());
        }
        TLIBCBdbFree(key);
        TLIBCBdbFree(data);
        return keys;
    }

    static mode_t Mode(const char* path)
    {
        struct stat st {};
        lstat(path, &st);
        return st.st_mode & 07777;
    }
};

TEST_F(BdbTest, RecordsRoundTripAndTheFileHoldsThemScrambled)
{
    // Lengths cross the scrambler's 256 and 65,536-byte position wraps and
    // the library's overflow pages.
    Records written;
    for (size_t len : {1u, 5u, 100u, 255u, 256u, 257u, 4096u, 65536u, 70001u}) {
        std::string v(len, '\0');
        for (size_t i = 0; i < len; ++i) {
            v[i] = static_cast<char>(i * 31 + len);
        }
        written.emplace_back("len" + std::to_string(len), v);
    }
    written.emplace_back(std::string("nul\0key", 7), std::string("a\0b", 3));
    written.emplace_back("text", "plain text value");

    TLIBBDB* db = Open();
    for (const auto& [k, v] : written) {
        ASSERT_EQ(0, Set(db, k, v)) << k;
    }
    ASSERT_EQ(0, Set(db, "text", "replaced value"));  // no duplicates: replaces
    written.back().second = "replaced value";
    for (const auto& [k, v] : written) {
        EXPECT_EQ(v, Get(db, k)) << k;
    }
    ASSERT_EQ(0, TLIBCBdbClose(db));
    EXPECT_EQ(0644, Mode(kPath));

    Records expected = written;
    std::sort(expected.begin(), expected.end());
    const Records dumped = Dump(kPath);
    ASSERT_EQ(expected.size(), dumped.size());
    for (size_t i = 0; i < dumped.size(); ++i) {
        EXPECT_EQ(expected[i].first, dumped[i].first);  // keys stored unchanged
        EXPECT_EQ(expected[i].second, Unscramble(dumped[i].second)) << dumped[i].first;
        if (expected[i].second.size() > 4) {
            EXPECT_NE(expected[i].second, dumped[i].second) << dumped[i].first;
        }
    }

    db = Open(O_RDONLY);
    EXPECT_EQ(written.front().second, Get(db, written.front().first));
    EXPECT_EQ(-1, Set(db, "x", "y"));
    EXPECT_EQ(0, TLIBCBdbClose(db));
}

TEST_F(BdbTest, GoldenValueBytes)
{
    // Other programs of the appliance read these files with the same key
    // material: the stored bytes of a value must never change.
    TLIBBDB* db = Open();
    ASSERT_EQ(0, Set(db, "golden", "Share cache value 0123456789"));
    ASSERT_EQ(0, TLIBCBdbClose(db));
    const Records dumped = Dump(kPath);
    ASSERT_EQ(1u, dumped.size());
    std::string hex;
    for (unsigned char c : dumped[0].second) {
        char h[3];
        snprintf(h, sizeof(h), "%02x", c);
        hex += h;
    }
    EXPECT_EQ("f9a244f29ffd9da3752b6045428ad1dce5492c464f6309796a12a2f0", hex);
    // Its own key material: not the tables of the string scrambler.
    std::string other(dumped[0].second.size(), '\0');
    int cap = static_cast<int>(other.size());
    ASSERT_EQ(0, TENVBufCrypt("Share cache value 0123456789", cap, other.data(), &cap));
    EXPECT_NE(dumped[0].second, other);
}

TEST_F(BdbTest, HashKeysAreSingleValuedAlsoWithDuplicates)
{
    TLIBBDB* db = Open(O_RDWR | O_CREAT, 1);
    // The first store of each "#" key finds nothing to delete: not a failure.
    ASSERT_EQ(0, TLIBCBdbConfSyncTimeSet(db, 100));
    ASSERT_EQ(0, TLIBCBdbConfSyncTimeSet(db, 200));
    ASSERT_EQ(0, TLIBCBdbDeprecatedSet(db, 1));
    ASSERT_EQ(0, TLIBCBdbDeprecatedSet(db, 0));
    ASSERT_EQ(0, Set(db, "#CURRENT_UID", "1"));
    ASSERT_EQ(0, Set(db, "#CURRENT_UID", "2"));
    ASSERT_EQ(0, Set(db, "user", "first"));
    ASSERT_EQ(0, Set(db, "user", "second"));
    EXPECT_EQ(0, TLIBCBdbIsNeedToRebuild(db, 200));
    EXPECT_EQ(0, TLIBCBdbDeprecatedGet(db));
    ASSERT_EQ(0, TLIBCBdbClose(db));

    const std::string le200("\xc8\0\0\0", 4);
    const std::string le0("\0\0\0\0", 4);
    const Records dumped = Dump(kPath);
    ASSERT_EQ(5u, dumped.size());
    EXPECT_EQ("#CURRENT_UID", dumped[0].first);
    EXPECT_EQ("2", Unscramble(dumped[0].second));
    EXPECT_EQ(std::string("#TENV@DEPRECATED\0", 17), dumped[1].first);
    EXPECT_EQ(le0, Unscramble(dumped[1].second));
    EXPECT_EQ("#TENV@SYNC@TIME", dumped[2].first);  // 15 bytes, no NUL
    EXPECT_EQ(le200, Unscramble(dumped[2].second));
    EXPECT_EQ("user", dumped[3].first);
    EXPECT_EQ("user", dumped[4].first);
}

TEST_F(BdbTest, CursorWalks)
{
    TLIBBDB* db = Open();
    // "!" sorts before "#", digits and letters after it: bookkeeping keys sit
    // between ordinary ones.
    for (const char* k : {"!first", "#A", "#TENV@SYNC@TIME", "0zero", "b", "c", "#~"}) {
        ASSERT_EQ(0, Set(db, k, std::string("v-") + k));
    }
    using V = std::vector<std::string>;
    EXPECT_EQ((V{"!first", "0zero", "b", "c"}), Walk(db, TLIBC_BDB_CURSOR_FIRST, 1, TLIBC_BDB_CURSOR_NEXT));
    EXPECT_EQ((V{"c", "b", "0zero", "!first"}), Walk(db, TLIBC_BDB_CURSOR_LAST, 1, TLIBC_BDB_CURSOR_PREV));
    EXPECT_EQ((V{"!first", "#A", "#TENV@SYNC@TIME", "#~", "0zero", "b", "c"}),
              Walk(db, TLIBC_BDB_CURSOR_FIRST, 0, TLIBC_BDB_CURSOR_NEXT));
    // A record returned leaves the kind as it was: FIRST again and again.
    EXPECT_EQ((V{"!first", "!first", "!first"}), Walk(db, TLIBC_BDB_CURSOR_FIRST, 1, 0, 3));
    // Skipping turns FIRST into NEXT, so a walk that starts at "#" keys goes on by itself.
    ASSERT_EQ(0, TLIBCBdbDelete(db, "!first", 6));
    EXPECT_EQ((V{"0zero", "b", "c"}), Walk(db, TLIBC_BDB_CURSOR_FIRST, 1, 0));

    // At a key: the key itself, the next greater one, or past "#" keys onwards.
    struct Case {
        std::string at;
        int skip;
        std::string key;
        std::string value;
    };
    const Case atKey[] = {
        {"b", 1, "b", "v-b"},          {"bb", 1, "c", "v-c"},        {"#A", 0, "#A", "v-#A"},
        {"#A", 1, "0zero", "v-0zero"}, {"#", 1, "0zero", "v-0zero"},
    };
    for (const Case& c : atKey) {
        void* key = malloc(c.at.size());
        memcpy(key, c.at.data(), c.at.size());
        size_t cbKey = c.at.size();
        void* data = nullptr;
        size_t cbData = 0;
        ASSERT_EQ(0, TLIBCBdbCursorSetType(db, TLIBC_BDB_CURSOR_KEY));
        ASSERT_EQ(0, TLIBCBdbCursorGet(db, c.skip, &key, &cbKey, &data, &cbData)) << c.at;
        EXPECT_EQ(c.key, Bytes(key, cbKey)) << c.at;
        EXPECT_EQ(c.value, Bytes(data, cbData)) << c.at;
        TLIBCBdbFree(key);
        TLIBCBdbFree(data);
    }
    // Skipping a "#" key moved the cursor on: the walk continues with next.
    EXPECT_EQ((V{"b", "c"}), Walk(db, TLIBC_BDB_CURSOR_NEXT, 1, 0));
    EXPECT_EQ(-1, TLIBCBdbCursorSetType(db, 0));
    EXPECT_EQ(-1, TLIBCBdbCursorSetType(db, 6));
    EXPECT_EQ(0x0D00, TLIBCErrGet());
    EXPECT_EQ(0, TLIBCBdbClose(db));
}

TEST_F(BdbTest, GetSetDeleteFailures)
{
    TLIBBDB* db = Open();
    ASSERT_EQ(0, Set(db, "k", "v"));
    EXPECT_EQ("<absent>", Get(db, "missing"));
    EXPECT_EQ(-1, TLIBCBdbDelete(db, "missing", 7));
    EXPECT_EQ(0x2000, TLIBCErrGet());
    EXPECT_EQ(0, TLIBCBdbDelete(db, "k", 1));
    EXPECT_EQ("<absent>", Get(db, "k"));

    void* data = nullptr;
    size_t cb = 0;
    struct Case {
        const char* what;
        int rc;
    };
    const Case cases[] = {
        {"get NULL db", TLIBCBdbGet(nullptr, "k", 1, &data, &cb)},
        {"get zero key", TLIBCBdbGet(db, "k", 0, &data, &cb)},
        {"get NULL out", TLIBCBdbGet(db, "k", 1, nullptr, &cb)},
        {"set empty value", TLIBCBdbSet(db, "k", 1, "", 0)},
        {"set NULL value", TLIBCBdbSet(db, "k", 1, nullptr, 1)},
        {"set NULL key", TLIBCBdbSet(db, nullptr, 1, "v", 1)},
        {"delete negative key", TLIBCBdbDelete(db, "k", -1)},
        {"close NULL", TLIBCBdbClose(nullptr)},
        {"walk NULL key", TLIBCBdbCursorGet(db, 0, nullptr, &cb, &data, &cb)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(-1, c.rc) << c.what;
    }
    EXPECT_EQ(0x0D00, TLIBCErrGet());
    EXPECT_EQ(0, TLIBCBdbClose(db));
}

TEST_F(BdbTest, OpenRefusesWhatIsNotADatabaseFile)
{
    TLIBBDB* db = Open();
    ASSERT_EQ(0, Set(db, "k", "v"));
    ASSERT_EQ(0, TLIBCBdbClose(db));
    const std::string good = ReadFile(kPath);
    ASSERT_TRUE(WriteFile("/tmp/text.db", "this is not a B-tree file\n"));
    ASSERT_EQ(0, symlink(kPath, "/tmp/link.db"));
    ASSERT_EQ(0, symlink("/tmp/text.db", "/tmp/link-text.db"));
    ASSERT_EQ(0, mkdir("/tmp/dir.db", 0755));
    ASSERT_EQ(0, mkfifo("/tmp/fifo.db", 0644));

    struct Case {
        const char* path;
        int flags;
        int code;
    };
    const Case cases[] = {
        {"/tmp/missing.db", O_RDWR, 0x0700},
        {"/tmp/link.db", O_RDWR, 0x0900},
        {"/tmp/link.db", O_RDWR | O_CREAT, 0x0900},
        {"/tmp/link-text.db", O_RDWR, 0x0900},
        {"/tmp/dir.db", O_RDONLY, 0x0900},
        {"/tmp/fifo.db", O_RDONLY, 0x0900},
        // Flags the library would answer with EINVAL, its "bad format": a
        // good file must survive them.
        {kPath, O_WRONLY, 0x0D00},
        {kPath, O_RDWR | O_NOFOLLOW, 0x0D00},
        {kPath, O_RDWR | O_CLOEXEC, 0x0D00},
        {kPath, O_RDWR | O_APPEND, 0x0D00},
        {"", O_RDWR | O_CREAT, 0x0D00},
        {nullptr, O_RDWR | O_CREAT, 0x0D00},
        // Not a B-tree: deleted, so that the caller rebuilds it.
        {"/tmp/text.db", O_RDWR, 0xB100},
    };
    for (const Case& c : cases) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(nullptr, TLIBCBdbOpen(c.path, c.flags, 0)) << c.path;
        EXPECT_EQ(c.code, TLIBCErrGet()) << (c.path ? c.path : "NULL");
    }
    EXPECT_FALSE(PathExists("/tmp/text.db"));
    EXPECT_NE(std::string::npos, SyslogText().find("[/tmp/text.db] format error, remove it."));
    EXPECT_EQ(good, ReadFile(kPath));
    EXPECT_TRUE(PathExists("/tmp/link.db"));
    EXPECT_FALSE(PathExists("/tmp/missing.db"));
}

// Root takes a file at the name only as its own alone: one another user made
// (a cache planted in /tmp before root built it), root's that others may
// write, or another name of a file, counts as absent and is left as it is.
// Root's own of a wider mode is narrowed to 0644; one the open makes is 0644
// whatever the umask.
TEST_F(BdbTest, RootTakesOnlyItsOwnFile)
{
    TLIBBDB* db = Open();
    ASSERT_EQ(0, Set(db, "k", "v"));
    ASSERT_EQ(0, TLIBCBdbClose(db));
    const std::string good = ReadFile(kPath);
    const struct {
        const char* name;
        uid_t uid;
        mode_t mode;
        bool linked;
    } cases[] = {
        {"another user's", 1000, 0644, false},
        {"root's, others may write", 0, 0666, false},
        {"root's, its group may write", 0, 0664, false},
        {"root's, of two links", 0, 0644, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, chown(kPath, c.uid, c.uid));
        ASSERT_EQ(0, chmod(kPath, c.mode));
        ASSERT_EQ(0, c.linked ? link(kPath, "/tmp/other.db") : 0);
        for (int flags : {O_RDONLY, O_RDWR, O_RDWR | O_CREAT}) {
            TLIBCErrSetCode(0);
            EXPECT_EQ(nullptr, TLIBCBdbOpen(kPath, flags, 0));
            EXPECT_EQ(0x0700, TLIBCErrGet());
        }
        EXPECT_EQ(c.mode, Mode(kPath));
        EXPECT_EQ(good, ReadFile(kPath));
        unlink("/tmp/other.db");
        ASSERT_EQ(0, chown(kPath, 0, 0));
    }
    ASSERT_EQ(0, chmod(kPath, 0755));
    db = Open(O_RDONLY);
    EXPECT_EQ(0644, Mode(kPath));
    EXPECT_EQ("v", Get(db, "k"));
    EXPECT_EQ(TLIBC_BDB_CURSOR_NEXT, db->cursorKind);
    EXPECT_EQ(0, TLIBCBdbClose(db));

    const mode_t mask = umask(077);
    db = Open(O_RDWR | O_CREAT, 0, "/tmp/new.db");
    umask(mask);
    EXPECT_EQ(0644, Mode("/tmp/new.db"));
    EXPECT_EQ(0, TLIBCBdbClose(db));
}

// A link another user plants at a missing database's name while root opens
// it is never followed, however the two interleave: the open neither cuts
// the file it points to nor makes one where it points to nothing.
TEST_F(BdbTest, ALinkPlantedDuringTheOpenIsNeverFollowed)
{
    const struct {
        const char* name;
        const char* target;
        const char* content;  // nullptr: no file there
        int flags;
    } cases[] = {
        {"/tmp/cut.db", "/etc/keep.conf", "keep\n", O_RDWR | O_TRUNC},
        {"/tmp/made.db", "/etc/nologin", nullptr, O_RDWR | O_CREAT},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.content == nullptr || WriteFile(c.target, c.content));
    }
    int ready[2];
    ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
    fflush(nullptr);
    const pid_t planter = fork();
    if (planter == 0) {
        close(ready[0]);
        if (!qvxtest::BecomeUser()) {
            _exit(1);
        }
        (void)!write(ready[1], "x", 1);
        for (;;) {
            for (const auto& c : cases) {
                (void)!symlink(c.target, c.name);
            }
            for (const auto& c : cases) {
                unlink(c.name);
            }
        }
    }
    close(ready[1]);
    char started = 0;
    EXPECT_EQ(1, read(ready[0], &started, 1));
    close(ready[0]);
    for (int i = 0; started != 0 && i < 2000; ++i) {
        for (const auto& c : cases) {
            TLIBBDB* db = TLIBCBdbOpen(c.name, c.flags, 0);
            if (db != nullptr) {
                EXPECT_EQ(0, TLIBCBdbClose(db));
                unlink(c.name);  // root's own, made by this open
            }
        }
    }
    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(c.content != nullptr, PathExists(c.target));
        EXPECT_EQ(c.content != nullptr ? c.content : "", ReadFile(c.target));
        unlink(c.name);
    }
}

TEST_F(BdbTest, SourceFileStaleness)
{
    const char* src = "/etc/source.conf";
    ASSERT_TRUE(WriteFile(src, "a=1\n"));
    auto touch = [&](time_t t) {
        const struct timeval tv[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(0, utimes(src, tv));
    };
    const time_t t0 = 1700000000;
    touch(t0);

    TLIBBDB* db = Open();
    EXPECT_EQ(1, TLIBCBdbFileIsChanged(db, src, 2));  // nothing recorded yet
    ASSERT_EQ(0, TLIBCBdbFileSyncTimeSet(db, src));
    int recorded = 0;
    ASSERT_EQ(0, TLIBCBdbFileSyncTimeGet(db, src, &recorded));
    EXPECT_EQ(t0, recorded);

    const std::pair<int, int> moves[] = {{0, 0}, {2, 0}, {-2, 0}, {3, 1}, {-3, 1}, {3600, 1}};
    for (const auto& [delta, changed] : moves) {
        touch(t0 + delta);
        EXPECT_EQ(changed, TLIBCBdbFileIsChanged(db, src, 2)) << delta;
    }
    ASSERT_EQ(0, unlink(src));  // a vanished source reads as time 0
    EXPECT_EQ(1, TLIBCBdbFileIsChanged(db, src, 2));

    TLIBCErrSetCode(0);
    EXPECT_EQ(-1, TLIBCBdbFileSyncTimeSet(db, src));
    EXPECT_EQ(0x2700, TLIBCErrGet());
    // "#TENV@SYNC@TIME@", 240 characters and the NUL pass 256 bytes; 239 fit.
    const std::string path240 = "/etc/" + std::string(235, 'p');
    const std::string path239 = "/etc/" + std::string(234, 'p');
    ASSERT_TRUE(WriteFile(path240, "x"));
    ASSERT_TRUE(WriteFile(path239, "x"));
    EXPECT_EQ(-1, TLIBCBdbFileSyncTimeSet(db, path240.c_str()));
    EXPECT_EQ(0x0100, TLIBCErrGet());
    EXPECT_EQ(0, TLIBCBdbFileSyncTimeSet(db, path239.c_str()));

    // A recorded value that is not 4 bytes is a read error, and "changed".
    const std::string key = std::string("#TENV@SYNC@TIME@") + src + '\0';
    ASSERT_TRUE(WriteFile(src, "a=2\n"));
    ASSERT_EQ(0, Set(db, key, "abc"));
    EXPECT_EQ(-1, TLIBCBdbFileSyncTimeGet(db, src, &recorded));
    EXPECT_EQ(0x0A00, TLIBCErrGet());
    EXPECT_EQ(1, TLIBCBdbFileIsChanged(db, src, 1000000000));
    EXPECT_EQ(-1, TLIBCBdbFileIsChanged(nullptr, src, 2));
    EXPECT_EQ(0x0D00, TLIBCErrGet());

    // The whole-database time and the deprecated flag.
    EXPECT_EQ(-1, TLIBCBdbIsNeedToRebuild(db, 5));
    EXPECT_EQ(-1, TLIBCBdbDeprecatedGet(db));
    ASSERT_EQ(0, TLIBCBdbConfSyncTimeSet(db, 5));
    EXPECT_EQ(0, TLIBCBdbIsNeedToRebuild(db, 5));
    EXPECT_EQ(1, TLIBCBdbIsNeedToRebuild(db, 6));
    int* buffer = nullptr;
    ASSERT_EQ(0, TLIBCBdbConfSyncTimeGet(db, &buffer));
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(5, *buffer);
    TLIBCBdbFree(buffer);
    ASSERT_EQ(0, TLIBCBdbDeprecatedSet(db, 1));
    EXPECT_EQ(1, TLIBCBdbDeprecatedGet(db));
    ASSERT_EQ(0, Set(db, "#TENV@SYNC@TIME", "12"));  // wrong size
    EXPECT_EQ(-1, TLIBCBdbIsNeedToRebuild(db, 5));
    EXPECT_EQ(0x0A00, TLIBCErrGet());
    EXPECT_EQ(0, TLIBCBdbClose(db));
}

TEST_F(BdbTest, FailedCloseIsReported)
{
    // A full file system: the records fit in the library's page cache, and
    // their pages are written only at close.
    ASSERT_EQ(0, mkdir("/tmp/small", 0755));
    ASSERT_EQ(0, mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=8k"));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();  // the library keeps its handle's memory when its close fails
#endif
    TLIBBDB* db = Open(O_RDWR | O_CREAT, 0, "/tmp/small/full.db");
    ASSERT_NE(nullptr, db);
    const std::string v(200, 'v');
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(0, Set(db, "key" + std::to_string(i), v));
    }
    TLIBCErrSetCode(0);
    EXPECT_EQ(-1, TLIBCBdbClose(db));
    EXPECT_EQ(0x2900, TLIBCErrGet());
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    // Its descriptor is not left open.
    const qvxtest::RunResult fds = Run({"ls", "-l", "/proc/" + std::to_string(getpid()) + "/fd"});
    EXPECT_EQ(std::string::npos, fds.out.find("full.db")) << fds.out;
    EXPECT_EQ(0, umount("/tmp/small"));
}

TEST_F(BdbTest, PackedListsRoundTrip)
{
    TLIBSZLIST* list = TLIBCSzListAlloc(0);
    ASSERT_NE(nullptr, list);
    // Enough items to grow the block past 512 bytes, and unset items.
    ASSERT_EQ(5, TLIBCSzListInsert(&list, 5, "fifth"));
    for (int i = 0; i < 60; ++i) {
        ASSERT_LE(0, TLIBCSzListPush(&list, ("member" + std::to_string(i)).c_str()));
    }
    ASSERT_GT(list->cbAlloc, 512);

    TLIBBDB* db = Open();
    ASSERT_EQ(0, TLIBCListDBSet(db, "Grüne", list));
    ASSERT_EQ(0, TLIBCListDBSet(db, "Grüne", list));  // "#" key: replaced
    ASSERT_EQ(0, TLIBCListDBSetEx(db, "plain", list, 0));
    const std::string hashKey = std::string("#GRÜNE") + '\0';
    void* data = nullptr;
    size_t cb = 0;
    ASSERT_EQ(0, TLIBCBdbGet(db, hashKey.data(), static_cast<int>(hashKey.size()), &data, &cb));
    ASSERT_EQ(static_cast<size_t>(list->cbAlloc), cb);
    // Little-endian header words and offsets, not host pointers.
    const auto* b = static_cast<const unsigned char*>(data);
    EXPECT_EQ(list->cbAlloc, b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
    EXPECT_EQ(list->nItem, b[4] | b[5] << 8);

    TLIBSZLIST* back = TLIBCListDBUnpack(data, static_cast<int>(cb));
    ASSERT_NE(nullptr, back);
    ASSERT_EQ(list->nItem, back->nItem);
    for (int i = 0; i < list->nItem; ++i) {
        EXPECT_STREQ(TLIBCSzListGet(list, i), TLIBCSzListGet(back, i)) << i;
    }
    // The block is a working list: it grows like any other.
    for (int i = 0; i < 100; ++i) {
        ASSERT_LE(0, TLIBCSzListPush(&back, "more"));
    }
    EXPECT_STREQ("member59", TLIBCSzListGet(back, list->nItem - 1));
    TLIBCSzListFree(back);
    TLIBCBdbFree(data);
    ASSERT_EQ(0, TLIBCBdbClose(db));

    const Records dumped = Dump(kPath);
    ASSERT_EQ(2u, dumped.size());
    EXPECT_EQ(hashKey, dumped[0].first);
    EXPECT_EQ(std::string("PLAIN") + '\0', dumped[1].first);
    TLIBCSzListFree(list);
}

// Ten items sharing one 447-byte string: every offset is in range, but the
// copies that growing the list makes would not fit. Refused when read back.
TEST_F(BdbTest, PackedListWhoseItemsShareAStringIsRefused)
{
    std::string block(512, '\0');
    auto word = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            block[at + i] = static_cast<char>(v >> (8 * i));
        }
    };
    const uint32_t itemsEnd = 24 + 10 * 4;
    const uint32_t header[] = {512, 10, 0, 0, itemsEnd, 511};  // cbFree 0, sortMode 0
    for (size_t i = 0; i < 6; ++i) {
        word(4 * i, header[i]);
    }
    for (size_t i = 0; i < 10; ++i) {
        word(24 + 4 * i, itemsEnd);
    }
    std::fill(block.begin() + itemsEnd, block.end() - 1, 's');

    TLIBBDB* db = Open();
    ASSERT_EQ(0, TLIBCBdbSet(db, "#SHARED", 8, block.data(), block.size()));
    void* data = nullptr;
    size_t cb = 0;
    ASSERT_EQ(0, TLIBCBdbGet(db, "#SHARED", 8, &data, &cb));
    ASSERT_EQ(block.size(), cb);
    TLIBCErrSetCode(0);
    EXPECT_EQ(nullptr, TLIBCListDBUnpack(data, static_cast<int>(cb)));
    EXPECT_EQ(0x4000, TLIBCErrGet());

    // One item fewer pointing at the string is a list that re-packs in place.
    word(4, 1);
    word(8, itemsEnd - 28);  // cbFree: the gap after the one offset
    TLIBSZLIST* one = TLIBCListDBUnpack(block.data(), 512);
    ASSERT_NE(nullptr, one);
    EXPECT_LE(0, TLIBCSzListPush(&one, "more"));
    EXPECT_EQ(std::string(447, 's'), TLIBCSzListGet(one, 0));
    TLIBCSzListFree(one);
    TLIBCBdbFree(data);
    ASSERT_EQ(0, TLIBCBdbClose(db));
}

TEST(PackedList, DamagedBlocksAreRejected)
{
    TLIBSZLIST* list = TLIBCSzListAlloc(512);
    ASSERT_NE(nullptr, list);
    ASSERT_LE(0, TLIBCSzListPush(&list, "alpha"));
    ASSERT_LE(0, TLIBCSzListPush(&list, "beta"));
    ASSERT_LE(0, TLIBCSzListInsert(&list, 3, "gamma"));  // item 2 unset
    // The packed form of this host (little-endian) is the block itself.
    const std::string good(reinterpret_cast<const char*>(list), 512);
    TLIBSZLIST* ok = TLIBCListDBUnpack(good.data(), 512);
    ASSERT_NE(nullptr, ok);
    EXPECT_STREQ("gamma", TLIBCSzListGet(ok, 3));
    EXPECT_STREQ("", TLIBCSzListGet(ok, 2));
    TLIBCSzListFree(ok);

    auto word = [](std::string& s, size_t at, uint32_t v) { memcpy(&s[at], &v, 4); };
    struct Case {
        const char* what;
        size_t size;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"size below the block", 511, [](std::string&) {}},
        {"header only", 24, [](std::string&) {}},
        {"cbAlloc", 512, [&](std::string& s) { word(s, 0, 4096); }},
        {"item count", 512, [&](std::string& s) { word(s, 4, 0x40000000); }},
        {"item count past the strings", 512, [&](std::string& s) { word(s, 4, 120); }},
        {"negative item count", 512, [&](std::string& s) { word(s, 4, 0xFFFFFFFF); }},
        {"free bytes", 512, [&](std::string& s) { word(s, 8, 600); }},
        {"string area", 512, [&](std::string& s) { word(s, 16, 513); }},
        {"string area in the items", 512, [&](std::string& s) { word(s, 16, 30); }},
        {"empty string", 512, [&](std::string& s) { word(s, 20, 100); }},
        {"item offset past the block", 512, [&](std::string& s) { word(s, 24, 512); }},
        {"item offset into the header", 512, [&](std::string& s) { word(s, 28, 4); }},
        {"no final NUL", 512, [](std::string& s) { s[511] = 'x'; }},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        c.damage(bad);
        TLIBCErrSetCode(0);
        EXPECT_EQ(nullptr, TLIBCListDBUnpack(bad.data(), static_cast<int>(c.size))) << c.what;
        EXPECT_EQ(0x4000, TLIBCErrGet()) << c.what;
    }
    EXPECT_EQ(nullptr, TLIBCListDBUnpack(nullptr, 512));
    EXPECT_EQ(nullptr, TLIBCListDBUnpack(good.data(), 0));
    EXPECT_EQ(0x0D00, TLIBCErrGet());
    TLIBCSzListFree(list);
}

}  // namespace
