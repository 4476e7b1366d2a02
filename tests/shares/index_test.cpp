// The indexers' switches and the file-index daemon's request.
#include <string>
#include <vector>

#include "core/err.h"
#include "fileindexd.h"
#include "shares/index.h"
#include "shares_fixture.h"

namespace {

using qvxtest::FileIndexd;
using qvxtest::SharesTest;

class IndexTest : public SharesTest {
protected:
    void SetUp() override
    {
        SharesTest::SetUp();
        // Read once per process: the first test's file stands for them all.
        AddDefault("supportfileindex", "YES");
        AddDefault("supportphoto", "no");
        AddDefault("supportphotopersonal", "yes");
    }
};

TEST_F(IndexTest, SwitchesIgnoreCaseAndAnyMediaServiceCounts)
{
    EXPECT_EQ(TENVIndexSupportLoad(), 1);
    EXPECT_EQ(TENVIndexIsMediaSupported(), 1);
}

TEST_F(IndexTest, NotifySendsTheRequestAndJudgesTheAnswer)
{
    const std::string longName(500, 'n');
    struct Case {
        const char* answer;
        const char* name;
        int op;
        int ret;
        int err;
        std::string recorded;
    } cases[] = {
        {"0", "data", TENV_FINDEX_START, 0, 0, "0 data"},
        {"7", "data", TENV_FINDEX_STOP, 0, 0, "1 data"},
        {"-1", "photo", TENV_FINDEX_START, -1, 0, "0 photo"},
        {"0", nullptr, TENV_FINDEX_STOP, 0, 0, "1 "},
        // The name keeps its NUL inside the 493 bytes.
        {"0", longName.c_str(), TENV_FINDEX_START, 0, 0, "0 " + std::string(492, 'n')},
        {"close", "data", TENV_FINDEX_START, -1, TLIBC_ERR_READ, "0 data"},
    };
    FileIndexd daemon;
    std::vector<std::string> want;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        FileIndexd::Answer(c.answer);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVIndexFindexNotify(c.name, c.op), c.ret);
        EXPECT_EQ(TLIBCErrGet(), c.err);
        want.push_back(c.recorded);
    }
    EXPECT_EQ(FileIndexd::Requests(), want);
}

TEST_F(IndexTest, NotifyWithoutDaemonFailsToConnect)
{
    EXPECT_EQ(TENVIndexFindexNotify("data", TENV_FINDEX_START), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
}

TEST_F(IndexTest, NotifyGivesUpOnASilentDaemon)
{
    FileIndexd daemon;
    FileIndexd::Answer("silent");
    EXPECT_EQ(TENVIndexFindexNotify("data", TENV_FINDEX_STOP), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_TIMEOUT);
    EXPECT_EQ(FileIndexd::Requests(), (std::vector<std::string>{"1 data"}));
}

}  // namespace
