// The process-wide error state, its macros, and the two plain log-file helpers.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "appliance.h"
#include "core/err.h"

namespace {

using qvxtest::ApplianceTest;

// The error state is process-wide, so each test starts from code 0 rather than from what the
// previous test left.
class ErrTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        TLIBCErrSetCode(0);
    }
};

TEST_F(ErrTest, SetStoresCodeFileAndLineAndSetCodeClearsThePlace)
{
    // TLIBCErrSet returns the code it stores, so a failing path can return it in one statement.
    EXPECT_EQ(TLIBCErrSet(0x2000, "x.c", 10), 0x2000);
    EXPECT_EQ(TLIBCErrGet(), 0x2000);
    EXPECT_STREQ(TLIBCErrGetFile(), "x.c");
    EXPECT_EQ(TLIBCErrGetLine(), 10);

    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCErrGet(), 0);
    EXPECT_EQ(TLIBCErrGetFile(), nullptr);
    EXPECT_EQ(TLIBCErrGetLine(), 0);

    TLIBCErrSet(0x0900, "y.c", 3);
    // Setting a nonzero code by itself still forgets the file and line of the earlier TLIBCErrSet.
    TLIBCErrSetCode(0x4000);
    EXPECT_EQ(TLIBCErrGet(), 0x4000);
    EXPECT_EQ(TLIBCErrGetFile(), nullptr);
    EXPECT_EQ(TLIBCErrGetLine(), 0);
}

TEST_F(ErrTest, MacrosRecordTheSourceFileWithoutFolder)
{
    // The macro sits on the next line, so the expected line is taken one ahead.
    int line = __LINE__ + 1;
    EXPECT_EQ(TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), TLIBC_ERR_NOT_FOUND);
    EXPECT_STREQ(TLIBCErrGetFile(), "err_test.cpp");
    EXPECT_EQ(TLIBCErrGetLine(), line);

    line = __LINE__ + 1;
    TLIBC_LOG_ERR("failed to open %s", "/x");
    // The argument check logs the condition, sets 0x0D00 and returns the failure value.
    auto check = [](const char* p) -> int {
        TLIBC_CHECK_ARG(p != nullptr, -7);
        return 0;
    };
    // Cleared here so the passing check can be seen to leave the code at 0.
    TLIBCErrSetCode(0);
    EXPECT_EQ(check("ok"), 0);
    EXPECT_EQ(TLIBCErrGet(), 0);
    // A failed check returns the macro's second argument.
    EXPECT_EQ(check(nullptr), -7);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_STREQ(TLIBCErrGetFile(), "err_test.cpp");

    std::string log = SyslogText();
    EXPECT_NE(log.find("err_test.cpp:" + std::to_string(line) + " failed to open /x\n"), std::string::npos) << log;
    // The misspelling "Invaild" is matched exactly as it is logged.
    EXPECT_NE(log.find("Invaild Argument (p != nullptr)=[0]"), std::string::npos) << log;
    // The text must begin with "<11>", the syslog priority of user facility (1) times 8 plus
    // LOG_ERR (3).
    EXPECT_EQ(log.find("<11>"), 0u) << "logged at LOG_ERR: " << log;
}

TEST_F(ErrTest, LogSetAppendsTextAndOneNewline)
{
    const std::string path = "/tmp/err.log";
    // Created when absent.
    EXPECT_EQ(TLIBCErrLogSet(path.c_str(), "first"), 0);
    EXPECT_EQ(ReadFile(path), "first\n");

    // A last line without newline is simply continued: nothing is added before.
    WriteFile(path, "partial");
    EXPECT_EQ(TLIBCErrLogSet(path.c_str(), "text"), 0);
    // An empty text adds just one newline.
    EXPECT_EQ(TLIBCErrLogSet(path.c_str(), ""), 0);
    EXPECT_EQ(TLIBCErrLogSet(path.c_str(), "two\nlines"), 0);
    // This is "partial" continued by "text\n", then "\n" for the empty text, then "two\nlines\n".
    EXPECT_EQ(ReadFile(path), "partialtext\n\ntwo\nlines\n");
}

// A log made under an open umask (a boot script's 0) is still root's alone:
// made writable by others, the next write would refuse it for good.
TEST_F(ErrTest, LogMadeUnderAnOpenUmaskIsWrittenAgain)
{
    const mode_t old = umask(0);
    EXPECT_EQ(TLIBCErrLogSet("/tmp/err.log", "first"), 0);
    EXPECT_EQ(TLIBCErrLogSet("/tmp/err.log", "second"), 0);
    EXPECT_EQ(TLIBCErrLogReset("/tmp/reset.log"), 0);
    EXPECT_EQ(TLIBCErrLogSet("/tmp/reset.log", "third"), 0);
    umask(old);
    EXPECT_EQ(ReadFile("/tmp/err.log"), "first\nsecond\n");
    EXPECT_EQ(ReadFile("/tmp/reset.log"), "third\n");
    struct stat st {};
    ASSERT_EQ(stat("/tmp/err.log", &st), 0);
    // Even with umask 0 the log is left at 0644, which is why the second and third writes above
    // were accepted.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ErrTest, LogSetFailuresSetTheirCodes)
{
    struct Case {
        const char* path;
        const char* text;
        int code;
    };
    const Case cases[] = {
        {nullptr, "x", TLIBC_ERR_BAD_PARAM},
        {"/tmp/err.log", nullptr, TLIBC_ERR_BAD_PARAM},
        {"/tmp/no/such/dir/err.log", "x", TLIBC_ERR_OPEN},
        {"/tmp", "x", TLIBC_ERR_OPEN},
        // A log lies where others may plant: a device, a link or another's
        // file at its name is no log of root's.
        {"/dev/full", "x", TLIBC_ERR_OPEN},
        {"/tmp/planted/link", "x", TLIBC_ERR_OPEN},
        {"/tmp/planted/dangling", "x", TLIBC_ERR_OPEN},
        {"/tmp/planted/theirs", "x", TLIBC_ERR_OPEN},
    };
    WriteFile("/tmp/planted/victim", "keep\n");
    WriteFile("/tmp/planted/theirs", "theirs\n");
    // Owned by uid 1000, the file is no longer root's, so a write to it is refused.
    ASSERT_EQ(chown("/tmp/planted/theirs", 1000, 1000), 0);
    ASSERT_EQ(symlink("/tmp/planted/victim", "/tmp/planted/link"), 0);
    ASSERT_EQ(symlink("/tmp/planted/made", "/tmp/planted/dangling"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "(null path)");
        TLIBCErrSetCode(0);
        EXPECT_EQ(TLIBCErrLogSet(c.path, c.text), -1);
        EXPECT_EQ(TLIBCErrGet(), c.code);
    }
    // No failing case created the log, not even the one with a valid path and a null text.
    EXPECT_FALSE(PathExists("/tmp/err.log"));
    EXPECT_EQ(ReadFile("/tmp/planted/victim"), "keep\n");
    EXPECT_EQ(ReadFile("/tmp/planted/theirs"), "theirs\n");
    // The dangling link's target must not have been created through the link.
    EXPECT_FALSE(PathExists("/tmp/planted/made"));

    // A success leaves an earlier code alone.
    TLIBCErrSet(TLIBC_ERR_TIMEOUT, "z.c", 1);
    // A successful write keeps both the earlier code and its file.
    EXPECT_EQ(TLIBCErrLogSet("/tmp/err.log", "x"), 0);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_TIMEOUT);
    EXPECT_STREQ(TLIBCErrGetFile(), "z.c");
}

TEST_F(ErrTest, LogResetEmptiesOrCreatesAndIgnoresWhatItCannotOpen)
{
    EXPECT_EQ(TLIBCErrLogReset("/tmp/missing.log"), 0);
    EXPECT_TRUE(PathExists("/tmp/missing.log"));
    EXPECT_EQ(ReadFile("/tmp/missing.log"), "");

    WriteFile("/tmp/full.log", "old lines\nmore\n");
    EXPECT_EQ(TLIBCErrLogReset("/tmp/full.log"), 0);
    EXPECT_EQ(ReadFile("/tmp/full.log"), "");

    TLIBCErrSet(TLIBC_ERR_READ, "w.c", 2);
    // A null path and an unreachable folder both return 0 without setting a code or creating
    // anything.
    EXPECT_EQ(TLIBCErrLogReset(nullptr), 0);
    EXPECT_EQ(TLIBCErrLogReset("/tmp/no/such/dir/x.log"), 0);
    EXPECT_FALSE(PathExists("/tmp/no"));
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_READ) << "no code set";

    // Nothing is cut through a link, nor another's file.
    WriteFile("/tmp/victim", "keep\n");
    ASSERT_EQ(symlink("/tmp/victim", "/tmp/link.log"), 0);
    // Returns 0 here too, but the file behind the link keeps its content, as checked below.
    EXPECT_EQ(TLIBCErrLogReset("/tmp/link.log"), 0);
    WriteFile("/tmp/theirs.log", "theirs\n");
    ASSERT_EQ(chown("/tmp/theirs.log", 1000, 1000), 0);
    EXPECT_EQ(TLIBCErrLogReset("/tmp/theirs.log"), 0);
    EXPECT_EQ(ReadFile("/tmp/victim"), "keep\n");
    EXPECT_EQ(ReadFile("/tmp/theirs.log"), "theirs\n");
}

}  // namespace
