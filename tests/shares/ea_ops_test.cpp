// A file's metadata removed and renamed with the file, in the form its volume
// keeps it.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/mount.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "shares/ea.h"
#include "apple_double.h"
#include "appliance.h"
#include "loopdev.h"
#include "kdouble.h"

namespace {

using qvxtest::AdEntry;
using qvxtest::AppleDouble;
using qvxtest::AppleDoubleHead;
using qvxtest::ApplianceTest;
using qvxtest::KDouble;

// Two zeros passed as the last argument of every TENVEARemove and TENVEARename call in these
// tests.
const int kNoIndex[2] = {0, 0};

// The fixture gives each test an empty share folder under the appliance's /volume1. Its helper
// lays out one file's companions in the share's "@eaDir", so each case starts from the same
// layout.
class EAOps : public ApplianceTest {
protected:
    // Every path in the tests is built from this share. The expected log texts and case tables
    // also spell "/volume1/share" out literally, so the two must change together.
    const std::string dir_ = "/volume1/share";
    void SetUp() override
    {
        ApplianceTest::SetUp();
        // The assertion expects 0, so the share must not exist yet when the base SetUp returns. A
        // leftover share fails here instead of mixing old companions into new cases.
        ASSERT_EQ(0, mkdir(dir_.c_str(), 0777));
    }
    // The file with both streams and a folder holding one thumbnail.
    void WithCompanions(const std::string& name, const std::string& tag)
    {
        // Streams sit beside the per-file folder in the same "@eaDir". For the name "a" that gives
        // "@eaDir/a@TenvEAStream", "@eaDir/a@TenvResource" and the folder "@eaDir/a".
        const std::string ea = dir_ + "/@eaDir/";
        ASSERT_TRUE(WriteFile(dir_ + "/" + name, "data"));
        // Each companion's content is its kind letter followed by the tag. Reading back "s1", "r1"
        // and "t1" later proves whose companions ended up where.
        ASSERT_TRUE(WriteFile(ea + name + "@TenvEAStream", "s" + tag));
        ASSERT_TRUE(WriteFile(ea + name + "@TenvResource", "r" + tag));
        ASSERT_TRUE(WriteFile(ea + name + "/thumb", "t" + tag));
    }
};

TEST_F(EAOps, RenameMovesStreamsAndFolder)
{
    // "sub" lets the "sub/c" case move companions into a second "@eaDir" one level down, rather
    // than within the same one.
    ASSERT_EQ(0, mkdir((dir_ + "/sub").c_str(), 0777));
    struct Case {
        const char* to;           // new name below the share
        bool targetFolder;        // the new name had a folder of another file
        const char* targetEaDir;  // the "@eaDir" the companions end in
    } cases[] = {
        {"b", false, "/volume1/share/@eaDir/"},
        {"sub/c", false, "/volume1/share/sub/@eaDir/"},
        {"d", true, "/volume1/share/@eaDir/"},
    };
    // Every iteration recreates "a". It relies on the previous iteration's unlink and TENVEARemove
    // having emptied the share again, which the check on the last line of the loop enforces.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        WithCompanions("a", "1");
        const std::string to = dir_ + "/" + c.to;
        // For "d", the target folder already holds an entry of another file. The rename is
        // expected to replace that folder, not merge into it.
        if (c.targetFolder) {
            ASSERT_TRUE(WriteFile(std::string(c.targetEaDir) + c.to + "/stale", "x"));
        }
        // The data file is renamed before TENVEARename runs, so the metadata call sees the old
        // name already gone and the new one in place.
        ASSERT_EQ(0, rename((dir_ + "/a").c_str(), to.c_str()));
        EXPECT_EQ(0, TENVEARename((dir_ + "/a").c_str(), to.c_str(), -1, kNoIndex));
        // base is the new last name under the target "@eaDir". For "sub/c", strrchr finds "/c", so
        // the name is "c" and base is "/volume1/share/sub/@eaDir/c". For "b", which has no slash,
        // the name is taken whole.
        const std::string base = std::string(c.targetEaDir) + (strrchr(c.to, '/') ? strrchr(c.to, '/') + 1 : c.to);
        EXPECT_EQ("s1", ReadFile(base + "@TenvEAStream"));
        EXPECT_EQ("r1", ReadFile(base + "@TenvResource"));
        EXPECT_EQ("t1", ReadFile(base + "/thumb"));
        EXPECT_FALSE(PathExists(base + "/stale"));
        // Nothing is left under the old name; its emptied "@eaDir" went.
        EXPECT_FALSE(PathExists(dir_ + "/@eaDir/a") || PathExists(dir_ + "/@eaDir/a@TenvEAStream") ||
                     PathExists(dir_ + "/@eaDir/a@TenvResource"));
        // Removing the file and then its metadata must empty the target "@eaDir" so completely
        // that the folder itself goes. That also leaves the share clean for the next case.
        ASSERT_EQ(0, unlink(to.c_str()));
        EXPECT_EQ(0, TENVEARemove(to.c_str(), -1, kNoIndex));
        EXPECT_FALSE(PathExists(std::string(c.targetEaDir)));
    }
}

TEST_F(EAOps, RenameTakesOverOnlyAppleDoubleCompanions)
{
    struct Case {
        uint32_t magic;
        bool moved;
    } cases[] = {{0x00051607, true}, {0x00051600, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magic);
        const std::string a = dir_ + "/a", b = dir_ + "/b";
        ASSERT_TRUE(WriteFile(a, "data"));
        // The "._a" companion holds nothing but the header that AppleDoubleHead builds for the
        // case's magic.
        ASSERT_TRUE(WriteFile(dir_ + "/._a", AppleDoubleHead(c.magic)));
        // The stream is taken over while the file still has its old name.
        EXPECT_EQ(0, EARenameStreams(1, a.c_str(), b.c_str(), TENV_EA_STREAM));
        // The stream appears under the new name exactly when the "._a" companion disappears, so
        // this check and the next are mirror images.
        EXPECT_EQ(c.moved, PathExists(dir_ + "/@eaDir/b@TenvEAStream"));
        EXPECT_EQ(!c.moved, PathExists(dir_ + "/._a"));
        // A null stream type is refused with -1 and error code 0x0D00. This is checked in both
        // cases, whatever the companion held.
        EXPECT_EQ(-1, EARenameStreams(1, a.c_str(), b.c_str(), nullptr));
        EXPECT_EQ(0x0D00, TLIBCErrGet());
        // The shell glob "*" skips dot names, so "._a" is named separately for the case where it
        // was not taken over.
        ASSERT_EQ(0, system(("rm -rf " + dir_ + "/* " + dir_ + "/._a").c_str()));
    }
}

TEST_F(EAOps, RemoveTakesTheEaDirOnlyWhenNothingButACoverIsLeft)
{
    const std::string ea = dir_ + "/@eaDir";
    struct Case {
        const char* name;
        const char* other;  // another entry of "@eaDir" ("" none)
        bool otherIsDir;
        bool eaDirGone;
    } cases[] = {
        {"cover file", ".cover", false, true},
        {"nothing else", "", false, true},
        {"a cover folder", ".cover", true, false},
        {"another file's stream", "z@TenvEAStream", false, false},
    };
    // Each case adds at most one extra entry to "@eaDir" before the file's own companions are
    // removed. Only that entry decides whether "@eaDir" itself survives.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithCompanions("a", "1");
        if (c.otherIsDir) {
            ASSERT_EQ(0, mkdir((ea + "/" + c.other).c_str(), 0777));
        } else if (*c.other != '\0') {
            ASSERT_TRUE(WriteFile(ea + "/" + c.other, "x"));
        }
        ASSERT_EQ(0, unlink((dir_ + "/a").c_str()));
        EXPECT_EQ(0, TENVEARemove((dir_ + "/a").c_str(), -1, kNoIndex));
        EXPECT_FALSE(PathExists(ea + "/a") || PathExists(ea + "/a@TenvEAStream") || PathExists(ea + "/a@TenvResource"));
        // "@eaDir" goes when nothing else or only a ".cover" file is left. A ".cover" folder or
        // another file's stream keeps it.
        EXPECT_EQ(c.eaDirGone, !PathExists(ea));
        // The cases that keep "@eaDir" would leave it behind for the next one, so it is cleared
        // here.
        ASSERT_EQ(0, system(("rm -rf " + ea).c_str()));
    }
    // Neither kind of companion there: nothing to do.
    EXPECT_EQ(0, EARemoveStreams(0, (dir_ + "/none").c_str()));
    EXPECT_EQ(0, EARemoveStreams(1, (dir_ + "/none").c_str()));
    // The path's parent folders do not exist, and removing "@eaDir" there returns -1.
    EXPECT_EQ(-1, EARemoveEADir((dir_ + "/none/@eaDir/x").c_str()));
}

TEST_F(EAOps, RemoveStreamFailures)
{
    WithCompanions("a", "1");
    const std::string ea = dir_ + "/@eaDir";
    // A stream that cannot be unlinked fails kind 1; the folder still goes.
    ASSERT_EQ(0, unlink((ea + "/a@TenvResource").c_str()));
    // The resource stream becomes a folder with content, so unlinking it as a stream fails.
    ASSERT_EQ(0, mkdir((ea + "/a@TenvResource").c_str(), 0777));
    ASSERT_TRUE(WriteFile(ea + "/a@TenvResource/x", "x"));
    // The call is made with 2 as its type. It returns -1 with error code 0x3900, yet the next
    // check expects the per-file folder "@eaDir/a" to be gone.
    EXPECT_EQ(-1, TENVEARemove((dir_ + "/a").c_str(), 2, kNoIndex));
    EXPECT_EQ(0x3900, TLIBCErrGet());
    EXPECT_FALSE(PathExists(ea + "/a"));
    // An entry of the folder that cannot be removed is logged.
    ASSERT_TRUE(WriteFile(ea + "/b/full/x", "x"));
    EXPECT_EQ(-1, EARemoveStreams(0, (dir_ + "/b").c_str()));
    EXPECT_NE(std::string::npos, SyslogText().find("Fail to remove /volume1/share/@eaDir/b/full."));
}

// FAT and NTFS keep a "._" file beside the file; HFS+ keeps nothing apart.
TEST_F(EAOps, AppleDoubleVolumes)
{
    const std::string a = dir_ + "/a", b = dir_ + "/b";
    struct Case {
        const char* magic;
        bool appleDouble;
    } cases[] = {{"0x4D44", true}, {"0x5346544E", true}, {"0x482B", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magic);
        // The double reports the case's statfs magic for the share's mount. Each iteration
        // replaces the rule of the one before.
        KDouble::SetRules({"statfs mount=" + dir_ + " magic=" + c.magic});
        // Only "b" exists as a data file. "a" is present only through its "._a" companion and its
        // thumbnail folder, and "._b" starts with stale content.
        ASSERT_TRUE(WriteFile(dir_ + "/._a", "ad"));
        ASSERT_TRUE(WriteFile(dir_ + "/._b", "stale"));
        ASSERT_TRUE(WriteFile(dir_ + "/@eaDir/a/thumb", "t"));
        ASSERT_TRUE(WriteFile(b, "data"));
        EXPECT_EQ(0, TENVEARename(a.c_str(), b.c_str(), -1, kNoIndex));
        // With the FAT or NTFS magic, "._a" is carried over the stale "._b". With the HFS+ magic,
        // "._b" keeps "stale".
        EXPECT_EQ(c.appleDouble ? "ad" : "stale", ReadFile(dir_ + "/._b"));
        EXPECT_TRUE(PathExists(dir_ + "/@eaDir/b/thumb"));
        ASSERT_EQ(0, unlink(b.c_str()));
        EXPECT_EQ(0, TENVEARemove(b.c_str(), -1, kNoIndex));
        // With the HFS+ magic, removal leaves both "._b" and "@eaDir" in place. With the other two
        // magics, both go.
        EXPECT_EQ(!c.appleDouble, PathExists(dir_ + "/._b"));
        EXPECT_EQ(!c.appleDouble, PathExists(dir_ + "/@eaDir"));
        // "._*" is listed separately because "*" does not match dot names.
        ASSERT_EQ(0, system(("rm -rf " + dir_ + "/* " + dir_ + "/._*").c_str()));
    }
}

// Links planted where companions belong, on a real ext4 volume: anyone who
// writes into a share can make them. A companion that is a link is unlinked,
// an "@eaDir" that is a link is never entered, and a last name "." or ".."
// (a folder by another name) is refused; the victim's folder and the
// share's user files stay as they were.
class EALinks : public EAOps {
protected:
    void SetUp() override
    {
        EAOps::SetUp();
        // 16 << 20 makes a 16 MiB ext4 image. The links in these cases are created on a real
        // filesystem, not on the appliance double.
        ASSERT_TRUE(qvxtest::MakeImage("/tmp/ea.img", 16 << 20, "ext4"));
        ASSERT_TRUE(dev_.Attach("/tmp/ea.img"));
        // Mounting over /volume1 hides the share that EAOps::SetUp made, so the next line creates
        // it again on the new filesystem.
        ASSERT_TRUE(dev_.Mount("/volume1"));
        ASSERT_EQ(0, mkdir(dir_.c_str(), 0777));
    }
    void TearDown() override
    {
        // The image is unmounted first, so the base teardown acts on /volume1 as it was before the
        // mount.
        umount("/volume1");
        EAOps::TearDown();
    }
    qvxtest::LoopDevice dev_;
};

TEST_F(EALinks, NothingIsRemovedOrMovedThroughALinkOrADotName)
{
    // Files inside and outside the share that every case must leave untouched. The "victim" folder
    // lies outside the share and is what the planted links point at.
    const std::map<std::string, std::string> tree = {
        {"/volume1/victim/v1", "one"},
        {"/volume1/victim/deep/v2", "two"},
        {"/volume1/share/m.txt", "m"},
        {"/volume1/share/sub/s.txt", "s"},
        {"/volume1/share/@eaDir/m.txt@TenvEAStream", "stream of m"},
        {"/volume1/share/sub/@eaDir/s.txt@TenvEAStream", "stream of s"},
        {"/volume1/share/._m.txt", "apple double of m"},
    };
    // kMove and kCopy call TENVEACopy with move and perFileDir set to 1 and 0 respectively.
    // kCopyFat passes kFat for both types.
    enum Call { kRemove, kRename, kMove, kCopy, kCopyFat };
    constexpr int kExt = 2, kFat = 1;
    struct Case {
        const char* link;    // planted, pointing at the victim ("" none)
        const char* target;  // what it points at
        Call call;
        // path and link are both relative to /volume1. rc and err hold the expected return value
        // and, for failures, the error code.
        const char* path;
        int rc;
        int err;
    } cases[] = {
        // A file's own folder, a stream, the whole "@eaDir".
        {"share/@eaDir/h", "/volume1/victim", kRemove, "share/h", 0, 0},
        {"share/@eaDir/h@TenvEAStream", "/volume1/victim/v1", kRemove, "share/h", 0, 0},
        {"other/@eaDir", "/volume1/victim", kRemove, "other/deep", 0, 0},
        {"other/@eaDir", "/volume1/victim", kRename, "other/deep", 0, 0},
        {"other/@eaDir", "/volume1/victim", kMove, "other/deep", 0, 0},
        {"share/@eaDir/h", "/volume1/victim", kMove, "share/h", 0, 0},
        // The companion a copy between FAT volumes writes.
        {"share/._dst", "/volume1/victim/v1", kCopyFat, "share/m.txt", 0, 0},
        // A folder where the copied stream belongs, holding a link by the
        // source stream's name: cp would have written into the folder.
        {"share/@eaDir/dst@TenvEAStream/m.txt@TenvEAStream", "/volume1/victim/v1", kCopy, "share/m.txt", 0, 0},
        // A file where a file's own folder belongs is another file's stream.
        {"", "", kRemove, "share/m.txt@TenvEAStream", 0, 0},
        {"", "", kMove, "share/m.txt@TenvEAStream", 0, 0},
        // A folder by another name.
        {"", "", kRemove, "share/sub/..", -1, TLIBC_ERR_BAD_PARAM},
        {"", "", kRemove, "share/.", -1, TLIBC_ERR_BAD_PARAM},
        {"", "", kRemove, "share/sub/./", -1, TLIBC_ERR_BAD_PARAM},
        {"", "", kRename, "share/sub/..", -1, TLIBC_ERR_BAD_PARAM},
    };
    // "other" is created once and kept across cases. The cleanup removes only its "@eaDir".
    ASSERT_EQ(0, mkdir("/volume1/other", 0777));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.link) + " " + c.path);
        // Rewriting every tree file with mode 0600 before each case undoes whatever the previous
        // case might have changed, and gives the mode check below a known value.
        for (const auto& [path, text] : tree) {
            ASSERT_TRUE(WriteFile(path, text));
            ASSERT_EQ(0, chmod(path.c_str(), 0600));
        }
        const std::string link = std::string("/volume1/") + c.link;
        if (*c.link != '\0') {
            // This creates the link's parent folders. For the kCopy case, that makes
            // "dst@TenvEAStream" a folder in the place where the copied stream belongs.
            ASSERT_EQ(0, system(("mkdir -p " + link.substr(0, link.rfind('/'))).c_str()));
            ASSERT_EQ(0, symlink(c.target, link.c_str()));
        }
        const std::string path = std::string("/volume1/") + c.path;
        // The rename target appends "2". For "other/deep" it is "/volume1/other/deep2", so a
        // rename carried through the "@eaDir" link would create "/volume1/victim/deep2", which is
        // checked below.
        const std::string moved = path + "2";
        // Clearing the error code means the check after the call reads only what this call set.
        TLIBCErrSetCode(0);
        // -2 matches no expected rc, so a Call value the switch does not handle fails the case.
        int rc = -2;
        switch (c.call) {
        case kRemove:
            rc = TENVEARemove(path.c_str(), kExt, kNoIndex);
            break;
        case kRename:
            rc = TENVEARename(path.c_str(), moved.c_str(), kExt, kNoIndex);
            break;
        case kMove:
            rc = TENVEACopy(path.c_str(), "/volume1/share/dst", 1, 1, kExt, kExt, 0, 0);
            break;
        case kCopy:
            rc = TENVEACopy(path.c_str(), "/volume1/share/dst", 0, 0, kExt, kExt, 0, 0);
            break;
        case kCopyFat:
            rc = TENVEACopy(path.c_str(), "/volume1/share/dst", 0, 0, kFat, kFat, 0, 0);
            break;
        }
        EXPECT_EQ(c.rc, rc);
        if (c.rc != 0) {
            EXPECT_EQ(c.err, TLIBCErrGet());
        }
        // Unchanged content and an unchanged 0600 mode show that nothing was written, removed or
        // chmod-ed through a link.
        for (const auto& [p, text] : tree) {
            EXPECT_EQ(text, ReadFile(p)) << p;
            struct stat st {};
            EXPECT_TRUE(stat(p.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600) << p;
        }
        EXPECT_FALSE(PathExists("/volume1/victim/deep2") || PathExists("/volume1/victim/h2"));
        // A link in a companion's place is gone when its file's metadata is.
        if (c.call == kRemove && *c.link != '\0' && std::string(c.link).find("share/") == 0) {
            struct stat st;
            EXPECT_NE(0, lstat(link.c_str(), &st));
        }
        // The victim is rebuilt each case, so a case cannot pass because an earlier one already
        // damaged it.
        ASSERT_EQ(0, system("rm -rf /volume1/share /volume1/other/@eaDir /volume1/victim"));
    }
}

TEST(EACopy, FatReservedCharactersOfTheLastName)
{
    struct Case {
        const char* path;
        int ret;
        const char* out;
    } cases[] = {
        {"/v/a:b/x\"*:<>?\\|\r\ny", 0, "/v/a:b/x----------y"},
        {"/plain", 0, "/plain"},
        {"/", -1, ""},
        {"rel/x:y", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The buffer starts empty, so on failure STREQ is skipped and only the error code is
        // checked.
        char buf[64] = "";
        EXPECT_EQ(c.ret, TENVCopyStrReplaceFatReservedChar(c.path, buf, sizeof buf));
        if (c.ret == 0) {
            EXPECT_STREQ(c.out, buf);
        } else {
            EXPECT_EQ(0x0D00, TLIBCErrGet());
        }
    }
    // "/long" needs six bytes with its terminator, and the buffer holds four, so the call returns
    // -1.
    char small[4];
    EXPECT_EQ(-1, TENVCopyStrReplaceFatReservedChar("/long", small, sizeof small));
}

TEST_F(EAOps, PrepareDirEmptiesOnlyTheFilesOwnFolder)
{
    const std::string f = dir_ + "/f";
    char buf[4096];
    // Kind 0 writes the file's own folder path, "@eaDir/f", into buf. The next call shows that it
    // also clears that folder.
    ASSERT_EQ(0, EAPrepareDir(0, f.c_str(), buf, sizeof buf));
    EXPECT_EQ(dir_ + "/@eaDir/f", buf);
    ASSERT_TRUE(WriteFile(dir_ + "/@eaDir/f/old", "x"));
    ASSERT_TRUE(WriteFile(dir_ + "/@eaDir/f@TenvEAStream", "s"));
    // A second call empties the folder of "old" but keeps the folder itself. The stream beside it
    // is untouched.
    ASSERT_EQ(0, EAPrepareDir(0, f.c_str(), buf, sizeof buf));
    EXPECT_FALSE(PathExists(dir_ + "/@eaDir/f/old"));
    EXPECT_TRUE(PathExists(dir_ + "/@eaDir/f"));
    // Kind 1 yields the "@eaDir" path and leaves the existing stream as it was.
    ASSERT_EQ(0, EAPrepareDir(1, f.c_str(), buf, sizeof buf));
    EXPECT_EQ(dir_ + "/@eaDir", buf);
    EXPECT_EQ("s", ReadFile(dir_ + "/@eaDir/f@TenvEAStream"));
    // An empty path fails with -1 and logs that no EA path could be found.
    EXPECT_EQ(-1, EAPrepareDir(1, "", buf, sizeof buf));
    EXPECT_NE(std::string::npos, SyslogText().find("Failed to get EA path of ."));
}

TEST_F(EAOps, CopyStreamCopiesOrMoves)
{
    ASSERT_TRUE(WriteFile(dir_ + "/@eaDir/a@TenvEAStream", "s"));
    ASSERT_EQ(0, mkdir((dir_ + "/sub").c_str(), 0777));
    // With last argument 0, the stream is copied into "sub/@eaDir" under the destination name, and
    // the source stream remains.
    EXPECT_EQ(0, EACopyStream((dir_ + "/a").c_str(), (dir_ + "/sub/b").c_str(), TENV_EA_STREAM, 0));
    EXPECT_EQ("s", ReadFile(dir_ + "/sub/@eaDir/b@TenvEAStream"));
    EXPECT_TRUE(PathExists(dir_ + "/@eaDir/a@TenvEAStream"));
    // With last argument 1, the stream is moved, so the source stream is gone afterwards.
    EXPECT_EQ(0, EACopyStream((dir_ + "/a").c_str(), (dir_ + "/c").c_str(), TENV_EA_STREAM, 1));
    EXPECT_EQ("s", ReadFile(dir_ + "/@eaDir/c@TenvEAStream"));
    EXPECT_FALSE(PathExists(dir_ + "/@eaDir/a@TenvEAStream"));
    // A second move finds no source stream. It returns -1 with error code 0x2A00 and logs the
    // failed cp command.
    EXPECT_EQ(-1, EACopyStream((dir_ + "/a").c_str(), (dir_ + "/c").c_str(), TENV_EA_STREAM, 1));
    EXPECT_EQ(0x2A00, TLIBCErrGet());
    EXPECT_NE(std::string::npos, SyslogText().find("Failed to cp -f /volume1/share/@eaDir/a@TenvEAStream"));
}

TEST_F(EAOps, AppleDoubleIsRewrittenInOneLayout)
{
    // finder is 32 bytes. fork is 20003 bytes ending in "end", so a fork cut short would not
    // compare equal.
    const std::string finder(32, 'F'), fork = std::string(20000, 'R') + "end";
    // The one layout every rewrite is expected to produce: the entry with id 9 first, then id 2.
    const std::string want = AppleDouble({{9, finder}, {2, fork}});
    std::vector<AdEntry> thirteen;
    for (uint32_t id = 1; id <= 13; id++) {
        thirteen.push_back({id, "x"});
    }
    const std::string src = dir_ + "/._src", dst = dir_ + "/._dst";
    // Across the table, -5 marks a malformed or unexpected table and -1 a header version other
    // than 0x00020000. A missing or empty source returns 0 and writes nothing, and mode 2 copies a
    // non-AppleDouble file byte for byte.
    struct Case {
        const char* name;
        std::string source;  // "-" no source
        int mode;
        int ret;
        std::string out;  // "-" no destination
    } cases[] = {
        {"fork first", AppleDouble({{2, fork}, {9, finder}}), 0, 0, want},
        {"as written", want, 1, 0, want},
        {"fork only", AppleDouble({{2, "abc"}}, 0x00020000, "TENVARIX        "), 0, -5, "-"},
        {"thirteen entries", AppleDouble(thirteen), 0, 0, AppleDouble(thirteen)},
        {"other ids", AppleDouble({{1, "name"}, {9, finder}, {2, fork}}), 0, -5, "-"},
        {"version 1", AppleDouble({{9, finder}, {2, fork}}, 0x00010000), 0, -1, "-"},
        {"version 3", AppleDouble({{9, finder}, {2, fork}}, 0x00030000), 0, -1, "-"},
        {"fork past the end", AppleDouble({{9, finder}, {2, "abc", 0, 4}}), 0, -5, "-"},
        {"offset past the end", AppleDouble({{9, finder}, {2, "abc", 5000}}), 1, -5, "-"},
        {"short header", std::string("\x00\x05\x16\x07", 4), 0, -5, "-"},
        {"no source", "-", 0, 0, "-"},
        {"empty source", "", 0, 0, "-"},
        {"copied as it is", "not AppleDouble", 2, 0, "not AppleDouble"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are cleared before each case, ignoring errors when they do not exist. A
        // destination left from an earlier case would otherwise pass the existence check.
        unlink(src.c_str());
        unlink(dst.c_str());
        if (c.source != "-") {
            ASSERT_TRUE(WriteFile(src, c.source));
        }
        EXPECT_EQ(c.ret, EACopyAdoubleV2(src.c_str(), dst.c_str(), c.mode));
        // The destination exists exactly when the case expects output. Failed conversions and
        // absent or empty sources leave nothing.
        EXPECT_EQ(c.out != "-", PathExists(dst));
        if (c.out != "-") {
            EXPECT_TRUE(ReadFile(dst) == c.out);
            struct stat st;
            EXPECT_EQ(0, stat(dst.c_str(), &st));
            // Modes 2 and above give 0644, while modes 0 and 1 give 0777.
            EXPECT_EQ(c.mode >= 2 ? 0644u : 0777u, st.st_mode & 07777);
        }
    }
    // The version 1 case leaves this log line, quoted exactly as the code writes it.
    EXPECT_NE(std::string::npos, SyslogText().find("Apple double v1 doens't support now"));
}

TEST_F(EAOps, AppleDoubleNamesFatCannotHold)
{
    const std::string src = dir_ + "/._src";
    ASSERT_TRUE(WriteFile(src, AppleDouble({{9, std::string(32, 'F')}, {2, "r"}})));
    // Modes 0 and 3 refuse "._Icon" followed by CR in either letter case with -32, and ":", "?" or
    // a newline in the name with -33. Modes 1 and 2 write them, and "._Icon" without CR passes in
    // mode 0.
    struct Case {
        const char* name;
        int mode;
        int ret;
    } cases[] = {
        {"._Icon\r", 0, -32}, {"._ICON\r", 3, -32}, {"._a:b", 0, -33}, {"._a?b", 3, -33},
        {"._a\nb", 0, -33},   {"._Icon\r", 1, 0},   {"._a:b", 2, 0},   {"._Icon", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        const std::string dst = dir_ + "/" + c.name;
        EXPECT_EQ(c.ret, EACopyAdoubleV2(src.c_str(), dst.c_str(), c.mode));
        // The companion exists exactly when the call returned 0. It is unlinked after each case,
        // so the next case starts without it.
        EXPECT_EQ(c.ret == 0, PathExists(dst));
        unlink(dst.c_str());
    }
}

// A companion whose name is too long to take a temporary copy's mark beside
// it is still written whole, and the copy's short name of its own takes
// nothing of the user's files.
TEST_F(EAOps, AppleDoubleWithALongNameLeavesOtherFiles)
{
    const std::string src = dir_ + "/._src", mine = dir_ + "/.~qvx notes";
    const std::string ad = AppleDouble({{9, std::string(32, 'F')}, {2, "r"}});
    ASSERT_TRUE(WriteFile(src, ad));
    ASSERT_TRUE(WriteFile(mine, "mine"));
    // The destination's last name is 252 characters: "._" plus 250 "n".
    const std::string dst = dir_ + "/._" + std::string(250, 'n');
    EXPECT_EQ(0, EACopyAdoubleV2(src.c_str(), dst.c_str(), 0));
    EXPECT_TRUE(ReadFile(dst) == ad);
    // The user's dot file next to the companion keeps its content.
    EXPECT_EQ("mine", ReadFile(mine));
}

// HFS+ attributes carried into the streams of an ext4 copy.
TEST_F(EAOps, HfsAttributesBecomeStreams)
{
    const std::string mac = "/volume1/mac", src = mac + "/f", dst = dir_ + "/f";
    ASSERT_EQ(0, mkdir(mac.c_str(), 0777));
    ASSERT_TRUE(WriteFile(src, "data"));
    ASSERT_TRUE(WriteFile(dst, "data"));
    // The "mac" folder reports the HFS+ magic and is served by the hfsplus double, so attributes
    // are set and read there.
    KDouble::SetRules({"statfs mount=" + mac + " magic=0x482B", "hfsplus mount=" + mac});
    const std::string finder(32, 'F');
    // Only the Finder information: a resource companion and no stream.
    ASSERT_EQ(0, TENVEAXattrSet(src.c_str(), "com.apple.FinderInfo", finder.data(), finder.size(), 0));
    EXPECT_EQ(0, EAXattrToStream(src.c_str(), dst.c_str()));
    // Finder information alone yields a version 0x00020000 resource with an empty fork entry,
    // padded with the "TENVARIX" filler.
    EXPECT_EQ(AppleDouble({{9, finder}, {2, ""}}, 0x00020000, "TENVARIX        "),
              ReadFile(dir_ + "/@eaDir/f@TenvResource"));
    EXPECT_FALSE(PathExists(dir_ + "/@eaDir/f@TenvEAStream"));
    // Any other attribute goes to the stream.
    const std::string big(600, 'v');
    // strerror(errno) is printed only if setting the 600-byte attribute fails.
    ASSERT_EQ(0, TENVEAXattrSet(src.c_str(), "com.example.big", big.data(), big.size(), 0)) << strerror(errno);
    EXPECT_EQ(0, EAXattrToStream(src.c_str(), dst.c_str()));
    const std::string resource = ReadFile(dir_ + "/@eaDir/f@TenvResource");
    // The resource is the same as after the first conversion. The added attribute changed only the
    // stream.
    EXPECT_EQ(AppleDouble({{9, finder}, {2, ""}}, 0x00020000, "TENVARIX        "), resource);
    int fd = open((dir_ + "/@eaDir/f@TenvEAStream").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    TENV_EAS* eas = TENVEASOpen(fd, TENV_EAS_LOCK_READ);
    ASSERT_NE(nullptr, eas);
    // The stream holds exactly one attribute: the Finder information went to the resource, not
    // here.
    ASSERT_EQ(1, eas->header.numAttrs);
    EXPECT_STREQ("com.example.big", eas->pEntries[0].szName);
    std::string got(eas->pEntries[0].length, '\0');
    // Each entry records where its value lies in the stream file, so pread at that offset reads
    // the 600 bytes back.
    EXPECT_EQ(static_cast<ssize_t>(got.size()), pread(fd, got.data(), got.size(), eas->pEntries[0].offset));
    EXPECT_EQ(big, got);
    TENVEASClose(eas);
    close(fd);
    // The companion converts back as it was written.
    EXPECT_EQ(0, EACopyAdoubleV2((dir_ + "/@eaDir/f@TenvResource").c_str(), (dir_ + "/._g").c_str(), 0));
    EXPECT_TRUE(ReadFile(dir_ + "/._g") == resource);
    // A source without attributes.
    EXPECT_EQ(-1, EAXattrToStream(dst.c_str(), src.c_str()));
}

// Metadata following a copy between the three families of volumes: ext4 as
// it is, FAT and NTFS by their statfs magic, HFS+ through the driver double.
class EACopyTest : public EAOps {
protected:
    // finder_ is 32 bytes, 31 "F" and a final "f". fork_ is 20000 bytes, which Xattr's 32768-byte
    // buffer can hold.
    const std::string ext_ = "/volume1/share", fat_ = "/volume1/fat", ntfs_ = "/volume1/ntfs", mac_ = "/volume1/mac",
                      mac2_ = "/volume1/mac2", finder_ = std::string(31, 'F') + "f", fork_ = std::string(20000, 'R');
    void SetUp() override
    {
        EAOps::SetUp();
        for (const std::string& d : {fat_, ntfs_, mac_, mac2_}) {
            ASSERT_EQ(0, mkdir(d.c_str(), 0777));
        }
        // FAT and NTFS differ only by statfs magic. The two HFS+ folders also get the hfsplus
        // double, which the round trip needs to copy between them.
        KDouble::SetRules({"statfs mount=" + fat_ + " magic=0x4D44", "statfs mount=" + ntfs_ + " magic=0x5346544E",
                           "statfs mount=" + mac_ + " magic=0x482B", "hfsplus mount=" + mac_,
                           "statfs mount=" + mac2_ + " magic=0x482B", "hfsplus mount=" + mac2_});
    }
    std::string Resource() const { return AppleDouble({{9, finder_}, {2, fork_}}, 0x00020000, "TENVARIX        "); }
    // An ext4 file with both streams (one attribute "com.example.tag") and a
    // thumbnail in its own folder.
    void ExtFile(const std::string& path)
    {
        // For "/volume1/share/f" the folder is "/volume1/share" and the name is "f".
        const std::string dir = path.substr(0, path.rfind('/')), name = path.substr(path.rfind('/') + 1);
        ASSERT_TRUE(WriteFile(path, "data"));
        ASSERT_TRUE(WriteFile(dir + "/@eaDir/" + name + "@TenvResource", Resource()));
        ASSERT_TRUE(WriteFile(dir + "/@eaDir/" + name + "/thumb", "t"));
        // Kind 1 opens the EA stream file of the path, creating it, and the stream is then locked
        // for writing.
        int fd = TENVEAOpen(1, path.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT);
        ASSERT_GE(fd, 0);
        TENV_EAS* eas = TENVEASOpen(fd, TENV_EAS_LOCK_WRITE);
        ASSERT_NE(nullptr, eas);
        // The write returns the 4 bytes of "blue". The flush comes before close so the entry table
        // reaches the file.
        EXPECT_EQ(4, TENVEASWrite(eas, "com.example.tag", "blue", 4, 0, 0));
        EXPECT_EQ(0, EASFlush(eas));
        TENVEASClose(eas);
        close(fd);
    }
    static mode_t ModeOf(const std::string& path)
    {
        struct stat st;
        // An absent file yields mode 0, which fails any mode comparison instead of reading an
        // unset stat.
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    static std::string Xattr(const std::string& path, const char* name)
    {
        char buf[32768];
        const ssize_t n = TENVEAXattrGet(path.c_str(), name, buf, sizeof buf);
        // "-" marks a failed read, so a test can tell an absent attribute from an empty value.
        return n < 0 ? "-" : std::string(buf, static_cast<size_t>(n));
    }
};

TEST_F(EACopyTest, ExtToFatKeepsFinderInfoAndForkOnly)
{
    struct Case {
        const char* name;
        int move, perFileDir;
    } cases[] = {{"copy", 0, 1}, {"move with the folder", 1, 1}, {"move without the folder", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination name "f:1" gives the companion "._f-1", with the colon replaced as for
        // FAT names.
        const std::string src = ext_ + "/f", dst = fat_ + "/f:1";
        ExtFile(src);
        ASSERT_TRUE(WriteFile(dst, "data"));
        if (c.move) {
            // The move cases remove the source data file first, leaving only its companions to be
            // carried and cleared.
            ASSERT_EQ(0, unlink(src.c_str()));
        }
        // The source type is 2 and the destination type -1, so the destination's type is looked up
        // from its volume.
        EXPECT_EQ(0, TENVEACopy(src.c_str(), dst.c_str(), c.move, c.perFileDir, 2, -1, 0, 0));
        // The "._" name FAT can hold carries the Finder information and the
        // fork; the other attribute has no place there.
        EXPECT_TRUE(ReadFile(fat_ + "/._f-1") == Resource());
        EXPECT_EQ(0777, ModeOf(fat_ + "/._f-1"));
        // The thumbnail folder follows only when perFileDir is 1. The attribute stream is not
        // written on FAT at all.
        EXPECT_EQ(c.perFileDir == 1, PathExists(fat_ + "/@eaDir/f:1/thumb"));
        EXPECT_FALSE(PathExists(fat_ + "/@eaDir/f:1@TenvEAStream"));
        // A move leaves nothing under the old name; a copy leaves it all.
        for (const char* left : {"f@TenvResource", "f@TenvEAStream", "f/thumb"}) {
            EXPECT_EQ(!c.move, PathExists(ext_ + "/@eaDir/" + left)) << left;
        }
        EXPECT_EQ(!c.move, PathExists(ext_ + "/@eaDir"));
        ASSERT_EQ(0, system(("rm -rf " + ext_ + "/* " + fat_ + "/* " + fat_ + "/._*").c_str()));
    }
}

TEST_F(EACopyTest, FailedMoveKeepsTheSourceCompanions)
{
    const std::string src = ext_ + "/f", dst = fat_ + "/f";
    ExtFile(src);
    ASSERT_TRUE(WriteFile(dst, "data"));
    // The resource is replaced by a version 1 table, which EACopyAdoubleV2 refuses with -1. That
    // is the reason logged next.
    ASSERT_TRUE(WriteFile(ext_ + "/@eaDir/f@TenvResource", AppleDouble({{9, finder_}, {2, "r"}}, 0x00010000)));
    EXPECT_EQ(-1, TENVEACopy(src.c_str(), dst.c_str(), 1, 1, 2, 1, 0, 0));
    EXPECT_NE(std::string::npos, SyslogText().find("reason = -1."));
    // After the failure, no companion is written, and every source companion remains for a move
    // that did not happen.
    EXPECT_FALSE(PathExists(fat_ + "/._f"));
    for (const char* left : {"f@TenvResource", "f@TenvEAStream", "f/thumb"}) {
        EXPECT_TRUE(PathExists(ext_ + "/@eaDir/" + left)) << left;
    }
}

TEST_F(EACopyTest, AppleDoubleSourcesAreCarried)
{
    std::vector<AdEntry> thirteen;
    for (uint32_t id = 1; id <= 13; id++) {
        thirteen.push_back({id, "x"});
    }
    struct Case {
        const char* name;
        std::string source;
        std::string dst;  // the destination file
        std::string out;  // the companion written
        std::string want;
    } cases[] = {
        {"thirteen entries to NTFS", AppleDouble(thirteen), ntfs_ + "/g", ntfs_ + "/._g", AppleDouble(thirteen)},
        {"thirteen entries to ext4", AppleDouble(thirteen), ext_ + "/g", ext_ + "/@eaDir/g@TenvResource",
         AppleDouble(thirteen)},
        {"fork first to ext4", AppleDouble({{2, fork_}, {9, finder_}}), ext_ + "/g", ext_ + "/@eaDir/g@TenvResource",
         AppleDouble({{9, finder_}, {2, fork_}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(fat_ + "/._f", c.source));
        ASSERT_TRUE(WriteFile(fat_ + "/@eaDir/f/thumb", "t"));
        ASSERT_TRUE(WriteFile(c.dst, "data"));
        // Source type 1 with move 1. The FAT "._f" and the thumbnail folder are taken to the
        // destination, whichever volume it is on.
        EXPECT_EQ(0, TENVEACopy((fat_ + "/f").c_str(), c.dst.c_str(), 1, 1, 1, -1, 0, 0));
        EXPECT_TRUE(ReadFile(c.out) == c.want);
        // The thumbnail lands in the "@eaDir" of the destination file's own folder, under its new
        // name "g".
        EXPECT_TRUE(PathExists(c.dst.substr(0, c.dst.rfind('/')) + "/@eaDir/g/thumb"));
        EXPECT_FALSE(PathExists(fat_ + "/._f") || PathExists(fat_ + "/@eaDir"));
        // The FAT side needs no cleanup because the move already took its companions away. Each
        // iteration writes them again.
        ASSERT_EQ(0, system(("rm -rf " + ext_ + "/* " + ntfs_ + "/* " + ntfs_ + "/._*").c_str()));
    }
    // Without a companion there is nothing to carry.
    ASSERT_TRUE(WriteFile(ntfs_ + "/g", "data"));
    // With no "._f" left on the FAT side, a copy to NTFS returns 0 and writes nothing.
    EXPECT_EQ(0, TENVEACopy((fat_ + "/f").c_str(), (ntfs_ + "/g").c_str(), 0, 0, 1, 4, 0, 0));
    EXPECT_FALSE(PathExists(ntfs_ + "/._g"));
}

TEST_F(EACopyTest, HfsWithOnlyFinderInfoGivesAResourceAndNoStream)
{
    const std::string src = mac_ + "/f", dst = ext_ + "/f";
    ASSERT_TRUE(WriteFile(src, "data"));
    ASSERT_TRUE(WriteFile(dst, "data"));
    ASSERT_EQ(0, TENVEAXattrSet(src.c_str(), "com.apple.FinderInfo", finder_.data(), finder_.size(), 0));
    // Both types are -1, so each side's filesystem is looked up. The HFS+ source is found through
    // the rules of the fixture.
    EXPECT_EQ(0, TENVEACopy(src.c_str(), dst.c_str(), 0, 0, -1, -1, 0, 0));
    EXPECT_TRUE(ReadFile(ext_ + "/@eaDir/f@TenvResource") ==
                AppleDouble({{9, finder_}, {2, ""}}, 0x00020000, "TENVARIX        "));
    EXPECT_FALSE(PathExists(ext_ + "/@eaDir/f@TenvEAStream"));
}

// ext4 to HFS+, on to another HFS+ volume and back to ext4: the attribute,
// the Finder information and the fork arrive as they left.
TEST_F(EACopyTest, RoundTripThroughHfs)
{
    const std::string a = ext_ + "/a", m = mac_ + "/m", n = mac2_ + "/n", b = ext_ + "/b";
    ExtFile(a);
    for (const std::string& p : {m, n, b}) {
        ASSERT_TRUE(WriteFile(p, "data"));
    }
    // ext4 to HFS+ turns the stream attribute, the Finder information and the fork into attributes
    // of the HFS+ file.
    EXPECT_EQ(0, TENVEACopy(a.c_str(), m.c_str(), 0, 0, -1, -1, 0, 0));
    EXPECT_EQ("blue", Xattr(m, "com.example.tag"));
    EXPECT_EQ(finder_, Xattr(m, "com.apple.FinderInfo"));
    EXPECT_TRUE(Xattr(m, TENV_EA_RESOURCE_FORK) == fork_);
    // The HFS+ to HFS+ copy passes the same type number for both sides and carries the tag and the
    // fork.
    EXPECT_EQ(0, EACopyStreams(m.c_str(), n.c_str(), 0, 6, 6));
    EXPECT_EQ("blue", Xattr(n, "com.example.tag"));
    EXPECT_TRUE(Xattr(n, TENV_EA_RESOURCE_FORK) == fork_);
    EXPECT_EQ(0, TENVEACopy(n.c_str(), b.c_str(), 0, 0, -1, -1, 0, 0));
    // Back on ext4, both streams match the original file's streams byte for byte.
    for (const char* stream : {"@TenvResource", "@TenvEAStream"}) {
        EXPECT_TRUE(ReadFile(ext_ + "/@eaDir/a" + stream) == ReadFile(ext_ + "/@eaDir/b" + stream)) << stream;
    }
    // A move takes the streams from the source once they arrived.
    EXPECT_EQ(-1, EACopyStreams(b.c_str(), (mac_ + "/c").c_str(), 1, 2, 6));
    EXPECT_TRUE(PathExists(ext_ + "/@eaDir/b@TenvResource") && PathExists(ext_ + "/@eaDir/b@TenvEAStream"));
    ASSERT_TRUE(WriteFile(mac_ + "/c", "data"));
    // Once the destination exists, the move succeeds, and the source streams are removed after
    // being carried.
    EXPECT_EQ(0, EACopyStreams(b.c_str(), (mac_ + "/c").c_str(), 1, 2, 6));
    EXPECT_EQ(finder_, Xattr(mac_ + "/c", "com.apple.FinderInfo"));
    EXPECT_FALSE(PathExists(ext_ + "/@eaDir/b@TenvResource") || PathExists(ext_ + "/@eaDir/b@TenvEAStream"));
}

// The attribute stream lies in a folder every user of the share writes to,
// so the names in it are anyone's: one in a namespace of the kernel's own
// (trusted, security, system) is no attribute a client kept, and root does
// not set it on the copy.
TEST_F(EACopyTest, KernelNamespacesAreNotCarriedToHfs)
{
    const std::string a = ext_ + "/a", m = mac_ + "/m";
    ExtFile(a);
    ASSERT_TRUE(WriteFile(m, "data"));
    {
        // The stream already exists from ExtFile, so it is opened without O_CREAT to add two more
        // entries.
        int fd = TENVEAOpen(1, a.c_str(), TENV_EA_STREAM, O_RDWR);
        ASSERT_GE(fd, 0);
        TENV_EAS* eas = TENVEASOpen(fd, TENV_EAS_LOCK_WRITE);
        ASSERT_NE(nullptr, eas);
        // Each write returns the 3 bytes of "set".
        EXPECT_EQ(3, TENVEASWrite(eas, "trusted.qvx", "set", 3, 0, 0));
        EXPECT_EQ(3, TENVEASWrite(eas, "system.qvx", "set", 3, 0, 0));
        EXPECT_EQ(0, EASFlush(eas));
        TENVEASClose(eas);
        close(fd);
    }
    EXPECT_EQ(0, TENVEACopy(a.c_str(), m.c_str(), 0, 0, -1, -1, 0, 0));
    EXPECT_EQ("blue", Xattr(m, "com.example.tag"));
    char buf[16];
    // getxattr is called directly because the kernel namespace name is to be looked up as is. It
    // returns -1, since the copy did not set it.
    EXPECT_EQ(-1, getxattr(m.c_str(), "trusted.qvx", buf, sizeof buf));
}

// Resource companions that cannot be carried to HFS+: the table must lie in
// the file and hold both entries, each inside the file.
TEST_F(EACopyTest, DamagedResourceIsNotCarriedToHfs)
{
    std::vector<AdEntry> fourteen;
    for (uint32_t id = 1; id <= 14; id++) {
        fourteen.push_back({id, "x"});
    }
    struct Case {
        const char* name;
        std::string resource;
        int err;
    } cases[] = {
        {"fourteen entries", AppleDouble(fourteen), 0x0A00},
        {"no Finder information", AppleDouble({{2, fork_}}), 0x2A00},
        {"fork past the end", AppleDouble({{9, finder_}, {2, "abc", 0, 4}}), 0x0A00},
        {"Finder information past the end", AppleDouble({{2, ""}, {9, "short"}}), 0x0A00},
        {"table past the end", AppleDouble({{9, finder_}, {2, ""}}).substr(0, 40), 0x0A00},
        {"version 1", AppleDouble({{9, finder_}, {2, ""}}, 0x00010000), 0x0A00},
    };
    const std::string m = mac_ + "/m";
    // "m" is created once. No case sets its Finder information, so the same file serves every
    // case.
    ASSERT_TRUE(WriteFile(m, "data"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(ext_ + "/@eaDir/a@TenvResource", c.resource));
        // Each failing move returns -1 with the case's error code. A missing Finder entry gives
        // 0x2A00 and the other faults give 0x0A00, and the source resource is kept.
        EXPECT_EQ(-1, EACopyStreams((ext_ + "/a").c_str(), m.c_str(), 1, 2, 6));
        EXPECT_EQ(c.err, TLIBCErrGet());
        EXPECT_EQ("-", Xattr(m, "com.apple.FinderInfo"));
        EXPECT_TRUE(PathExists(ext_ + "/@eaDir/a@TenvResource"));
    }
    // The failed copies log the source and destination paths in this form.
    EXPECT_NE(std::string::npos, SyslogText().find("Failed to cp [/volume1/share/a]->[/volume1/mac/m]."));
}

TEST_F(EACopyTest, StreamsBetweenExtVolumes)
{
    struct Case {
        const char* blocked;  // the destination stream made a folder holding a folder of the source's name
        int ret;
    } cases[] = {{"", 0}, {"g@TenvResource", -2}, {"g@TenvEAStream", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        ExtFile(ext_ + "/f");
        ASSERT_EQ(0, mkdir((ext_ + "/sub").c_str(), 0777));
        if (*c.blocked != '\0') {
            // strchr gives the stream suffix of the blocked name. For "g@TenvResource" this
            // creates "sub/@eaDir/g@TenvResource/f@TenvResource", a folder holding one named after
            // the source stream.
            ASSERT_EQ(
                0, system(("mkdir -p " + ext_ + "/sub/@eaDir/" + c.blocked + "/f" + strchr(c.blocked, '@')).c_str()));
        }
        // The copy returns 0 when nothing is blocked, -2 when the resource is blocked, and -1 when
        // the attribute stream is blocked.
        EXPECT_EQ(c.ret, EACopyStreams((ext_ + "/f").c_str(), (ext_ + "/sub/g").c_str(), 0, 2, 2));
        for (const char* stream : {"@TenvResource", "@TenvEAStream"}) {
            // The blocked stream is not compared. The other stream must still arrive intact.
            if (c.blocked != "g" + std::string(stream)) {
                EXPECT_TRUE(ReadFile(ext_ + "/@eaDir/f" + stream) == ReadFile(ext_ + "/sub/@eaDir/g" + stream));
            }
        }
        ASSERT_EQ(0, system(("rm -rf " + ext_ + "/*").c_str()));
    }
    // A file without streams has nothing to copy; a move takes them away.
    ASSERT_TRUE(WriteFile(ext_ + "/plain", "data"));
    // A file without streams returns 0 and creates nothing.
    EXPECT_EQ(0, EACopyStreams((ext_ + "/plain").c_str(), (ext_ + "/g").c_str(), 0, 2, 2));
    ExtFile(ext_ + "/f");
    // The ext4 to ext4 move is made with perFileDir 0, yet the next checks expect the resource and
    // the thumbnail folder to arrive under "g" and to be gone from "f".
    EXPECT_EQ(0, TENVEACopy((ext_ + "/f").c_str(), (ext_ + "/g").c_str(), 1, 0, 2, 2, 0, 0));
    EXPECT_TRUE(ReadFile(ext_ + "/@eaDir/g@TenvResource") == Resource());
    EXPECT_TRUE(PathExists(ext_ + "/@eaDir/g/thumb"));
    EXPECT_FALSE(PathExists(ext_ + "/@eaDir/f@TenvResource") || PathExists(ext_ + "/@eaDir/f"));
}

// Metadata copied onto the file itself, however the path is spelt, or onto
// another name of the same file: nothing is written or removed.
TEST_F(EACopyTest, OntoItselfChangesNothing)
{
    ExtFile(ext_ + "/s");
    // "h" is a hard link to "s", so it is the same file under a second name.
    ASSERT_EQ(0, link((ext_ + "/s").c_str(), (ext_ + "/h").c_str()));
    const std::string before = ReadFile(ext_ + "/@eaDir/s@TenvEAStream");
    struct Case {
        const char* dst;
        int move, dstType;
    } cases[] = {{"/volume1/share/s", 0, -1},
                 {"/volume1/share/s", 1, -1},
                 {"/volume1//share/s", 0, -1},
                 {"/volume1/share/s", 0, 1},
                 {"/volume1/share/h", 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dst) + " move " + std::to_string(c.move));
        // The cases spell the source's own path several ways: plain, with a double slash, with
        // destination type 1, and as the other link name. Each must return 0 without changing
        // anything.
        EXPECT_EQ(0, TENVEACopy((ext_ + "/s").c_str(), c.dst, c.move, 1, -1, c.dstType, 0, 0));
        EXPECT_EQ("t", ReadFile(ext_ + "/@eaDir/s/thumb"));
        EXPECT_TRUE(ReadFile(ext_ + "/@eaDir/s@TenvResource") == Resource());
        EXPECT_TRUE(ReadFile(ext_ + "/@eaDir/s@TenvEAStream") == before);
        // No "._s" companion is written, and no folder is created for the link name "h".
        EXPECT_FALSE(PathExists(ext_ + "/._s") || PathExists(ext_ + "/@eaDir/h"));
    }
}

TEST_F(EACopyTest, TypesThatCannotBeAsked)
{
    // A relative destination without "/" fails with -1 and logs that no "/" was found.
    EXPECT_EQ(-1, TENVEACopy("/volume1/share/f", "f", 0, 0, 2, -1, 0, 0));
    EXPECT_NE(std::string::npos, SyslogText().find("Failed to strrchr '/' of f"));
    // A source that does not exist cannot have its filesystem type looked up when the type is -1,
    // so the call fails and logs this.
    EXPECT_EQ(-1, TENVEACopy("/volume1/none/f", "/volume1/share/f", 0, 0, -1, 2, 0, 0));
    EXPECT_NE(std::string::npos, SyslogText().find("(TENVEACopy) Failed to get fs type of /volume1/none/f."));
}

}  // namespace
