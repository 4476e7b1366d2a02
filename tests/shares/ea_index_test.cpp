// The indexers told of a file's removal and rename: the media indexer runs on
// its own, so its calls are awaited here.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/err.h"
#include "shares/ea.h"
#include "shares_fixture.h"

namespace {

using qvxtest::SharesTest;

// The file index's queue for the "both" share, the only share with fileindex=yes. It is cleared
// before each case so that a read shows only that case's lines.
const char kQueue[] = "/volume1/@eaDir/both/TENV@file_index_queue";

class EAIndexTest : public SharesTest {
protected:
    void SetUp() override
    {
        SharesTest::SetUp();
        AddIndexSwitches();
        // "both" is watched by both indexers, "photo" by the media indexer only, and "plain" by
        // neither. Every case below depends on which of these shares each side of a call falls in.
        WriteConf(Section("both", "/volume1/both", "\tfileindex=yes\n\tmediaindex=yes\n") +
                  Section("photo", "/volume1/photo", "\tmediaindex=yes\n") + Section("plain", "/volume1/plain"));
        // The queue's folder under "@eaDir" is made here, so the file indexer can write its queue
        // lines from the first case on.
        for (const char* dir : {"/volume1/both/dir", "/volume1/photo/dir", "/volume1/plain", "/volume1/@eaDir/both"}) {
            ASSERT_EQ(Run({"mkdir", "-p", dir}).exitCode, 0) << dir;
        }
    }
    // The indexer's calls once there are n of them (it runs detached).
    static std::vector<std::string> IndexerCalls(size_t n) { return WaitToolCalls("tenvindex", n); }
};

TEST_F(EAIndexTest, RenameIsToldByWhichSideIsIndexed)
{
    struct Case {
        const char* path;
        const char* old;
        int op;
        const char* call;  // "" when the indexer does not run
    } cases[] = {
        {"/volume1/photo/b.jpg", "/volume1/photo/a.jpg", 4, "-N /volume1/photo/b.jpg /volume1/photo/a.jpg"},
        {"/volume1/photo/b.jpg", "/volume1/plain/a.jpg", 4, "-A /volume1/photo/b.jpg"},
        {"/volume1/plain/b.jpg", "/volume1/photo/a.jpg", 4, "-d /volume1/photo/a.jpg"},
        {"/volume1/plain", "/volume1/photo/old", 4, "-D /volume1/photo/old"},
        {"/volume1/plain/b.jpg", "/volume1/plain/a.jpg", 4, ""},
        {"/volume1/photo/a.jpg", nullptr, 1, "-a /volume1/photo/a.jpg"},
        {"/volume1/photo/a.jpg", nullptr, 2, "-d /volume1/photo/a.jpg"},
        {"/volume1/photo/dir", nullptr, 3, "-A /volume1/photo/dir"},
        {"/volume1/photo/dir", nullptr, 7, "-D /volume1/photo/dir"},
        {"/volume1/plain/a.jpg", nullptr, 1, ""},
    };
    // IndexerCalls returns every call made so far, so "want" keeps growing. A case with no call
    // adds nothing, and the same count is checked again, which proves no extra call came.
    std::vector<std::string> want;
    // Rename (op 4) is told by which side is indexed. If both sides are indexed the indexer gets
    // "-N new old". If only the new side is, it gets "-A new"; if only the old side is, "-d old",
    // or "-D" for a folder. If neither side is, no call is made.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " op " + std::to_string(c.op));
        EXPECT_EQ(0, TENVEAIndex(c.path, c.old, c.op));
        if (*c.call != '\0') {
            want.push_back(c.call);
        }
        EXPECT_EQ(IndexerCalls(want.size()), want);
    }
    // A rename without the old name is refused with TLIBC_ERR_BAD_PARAM and a syslog line.
    EXPECT_EQ(-1, TENVEAIndex("/volume1/photo/b.jpg", nullptr, 4));
    EXPECT_EQ(TLIBC_ERR_BAD_PARAM, TLIBCErrGet());
    EXPECT_NE(SyslogText().find("Require both old and new names."), std::string::npos);
}

TEST_F(EAIndexTest, RemoveAndRenameTellTheIndexersTheFlagsName)
{
    // Each pair is {file index, media index}. A null pair tells both indexers.
    const int fileOnly[2] = {1, 0}, mediaOnly[2] = {0, 1}, none[2] = {0, 0};
    struct Case {
        const char* name;
        const int* flags;
        bool file, media;
    } cases[] = {
        {"no pair", nullptr, true, true},
        {"file index", fileOnly, true, false},
        {"media", mediaOnly, false, true},
        {"neither", none, false, false},
    };
    // The media indexer's calls add up across cases, so the expected count carries over from one
    // case to the next.
    size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(kQueue);
        WriteFile("/volume1/both/b", "x");
        EXPECT_EQ(0, TENVEARename("/volume1/both/a", "/volume1/both/b", -1, c.flags));
        // Each indexer runs detached: the rename's is awaited before the
        // removal starts another, so their calls come in this order.
        if (c.media) {
            const std::vector<std::string> got = IndexerCalls(++calls);
            ASSERT_EQ(got.size(), calls);
            EXPECT_EQ(got.back(), "-N /volume1/both/b /volume1/both/a");
        }
        // The file is gone before the removal is told, as it would be after a real delete.
        ASSERT_EQ(0, unlink("/volume1/both/b"));
        EXPECT_EQ(0, TENVEARemove("/volume1/both/b", -1, c.flags));
        // With the file index on, the rename queues "N:b:a" and the removal then queues "D:b",
        // both in one queue file.
        EXPECT_EQ(ReadFile(kQueue), c.file ? "N:b:a\nD:b\n" : "");
        if (c.media) {
            ++calls;
        }
        const std::vector<std::string> want = IndexerCalls(calls);
        ASSERT_EQ(want.size(), calls);
        if (c.media) {
            EXPECT_EQ(want.back(), "-D /volume1/both/b");
        }
    }
}

TEST_F(EAIndexTest, CopyAndMoveTellTheIndexersTheFlagsName)
{
    struct Case {
        int move, findex, media;
        const char* queue;
        const char* call;  // "" when the indexer does not run
    } cases[] = {
        {0, 1, 1, "a:b\n", "-a /volume1/both/b"},
        {1, 1, 1, "D:a\na:b\n", "-N /volume1/both/b /volume1/both/a"},
        {1, 1, 0, "D:a\na:b\n", ""},
        {0, 0, 1, "", "-a /volume1/both/b"},
        {1, 0, 0, "", ""},
    };
    std::vector<std::string> want;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + std::to_string(c.findex) + std::to_string(c.media));
        unlink(kQueue);
        WriteFile("/volume1/both/b", "x");
        EXPECT_EQ(0, TENVEACopy("/volume1/both/a", "/volume1/both/b", c.move, 0, 2, 2, c.findex, c.media));
        EXPECT_EQ(ReadFile(kQueue), c.queue);
        if (*c.call != '\0') {
            want.push_back(c.call);
        }
        EXPECT_EQ(IndexerCalls(want.size()), want);
    }
    // A folder copied is added with what it holds.
    EXPECT_EQ(0, TENVEACopy("/volume1/photo/old", "/volume1/photo/dir", 0, 0, 2, 2, 0, 1));
    want.push_back("-A /volume1/photo/dir");
    EXPECT_EQ(IndexerCalls(want.size()), want);
}

}  // namespace
