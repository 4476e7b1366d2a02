// The test fixture of the simulated appliance (sim/appliance, sim/README.md).
//
// Every test that touches an appliance path derives from ApplianceTest. Its
// SetUp refuses to go on outside the sim (the process aborts at once: a test
// must never write this machine's /etc, /tmp or /dev) and puts the appliance
// back into the fresh state of its profile.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qvxtest {

// How a program ended, and what it printed.
struct RunResult {
    int status = -1;    // raw wait status (-1: the program could not be started)
    int exitCode = -1;  // exit code when it exited, else -1
    int signal = 0;     // the signal that ended it, else 0
    std::string out;    // standard output
    std::string err;    // standard error
};

class ApplianceTest : public ::testing::Test {
protected:
    void SetUp() override;

public:
    // Aborts the process unless it runs inside the simulated appliance.
    static void RequireAppliance();
    // Back to the fresh profile state: tmpfs folders, /proc/sys/kernel keys,
    // extra /dev entries and mounts, tool calls and answers, the syslog file;
    // then every sim/setup.d hook. SetUp does this; tests may call it again.
    static void ResetAppliance();

    // Files. WriteFile makes missing parent folders (0755) and replaces the
    // file (a failure is a test failure); ReadFile gives "" for a missing file.
    static bool WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644);
    static std::string ReadFile(const std::string& path);
    static bool PathExists(const std::string& path);
    // For files that other processes read while a test runs (answers, rules,
    // controls of the sim's parts): the new file is written under a
    // temporary name beside it and renamed into place, so a reader sees the
    // old file or the new one, never a part.
    static bool WriteFileWhole(const std::string& path, const std::string& data, mode_t mode = 0644);
    // The lines of a record that other processes append to, one write per
    // line: a line still being written (no line end yet) is left out.
    static std::vector<std::string> RecordLines(const std::string& path);

    // Fake tools (sim/tools), named by base name or full path. The answer is
    // what the tool prints and its exit status: for exactly the argument
    // string args (arguments joined by single blanks), or by default ("").
    static void SetToolAnswer(const std::string& tool, const std::string& stdoutText, int exitStatus = 0,
                              const std::string& args = "");
    // The argument string of each call, oldest first.
    static std::vector<std::string> ToolCalls(const std::string& tool);
    // The argument vector of each call (without the program), oldest first.
    static std::vector<std::vector<std::string>> ToolArgvs(const std::string& tool);
    // The standard input of each call, for fakes that read it ("" otherwise).
    static std::vector<std::string> ToolInputs(const std::string& tool);
    // What a fake kept beside each call in its file of that suffix
    // ("<N>.<suffix>"; "" for a call without one), oldest first.
    static std::vector<std::string> ToolRecords(const std::string& tool, const std::string& suffix);
    // What a path names, following links, as the fakes record it: one line
    // "<device>:<inode>" ("-" for nothing).
    static std::string PathId(const std::string& path);
    // Every call of every fake tool in the order they came, one
    // "<tool> <argument string>" each (the tool alone when it had none).
    static std::vector<std::string> ToolCallOrder();
    // For the calls of a program that runs detached: waits until the tool
    // has at least n complete calls (bounded; a test failure when they do
    // not come), then gives ToolCalls(tool).
    static std::vector<std::string> WaitToolCalls(const std::string& tool, size_t n = 1);

    // Everything sent to /dev/log since the reset, one line per message as
    // the sender formatted it ("<11>Dec 14 14:08:07 ident: text"). Waits for
    // the syslog daemon to have written all messages sent before the call.
    static std::string SyslogText();
    // How many times what stands in SyslogText().
    static size_t SyslogCount(const std::string& what);

    // Runs a program (argv[0] a path, or a name looked up in PATH) with the
    // given standard input and extra environment variables.
    static RunResult Run(const std::vector<std::string>& argv, const std::string& stdinText = "",
                         const std::map<std::string, std::string>& env = {});
    // The same for a sim model's writer: anything but exit 0 fails the test
    // with the command and what it printed on standard error.
    static void RunChecked(const std::vector<std::string>& argv);

    // Runs fn in a fresh forked child (for functions that cache answers for
    // the life of a process) and returns its result as exit code, or 128 +
    // the signal that ended the child. Failed expectations in the child fail
    // the calling test. fn may not use ASSERT_* (it returns int).
    static int InChild(const std::function<int()>& fn);
    // InChild as a local user: fn runs with uid (and a group of the same
    // number, no others), as a process of that user would. 99 when the
    // child cannot become the user.
    static int AsUser(uid_t uid, const std::function<int()>& fn);

    // The appliance: "flash8", "flash6" or "bootdev"; installer environment.
    static std::string Profile();
    static bool Installer();
    // The project folder and the build folder (its sim/ holds the sim's
    // programs and the kernel double libqvx_kdouble.so).
    static std::string SourceDir();
    static std::string BinaryDir();
};

// A forked child's failed expectations are lost with its gtest state; these
// carry them to the parent's test over a pipe. In the child: runs fn and ends
// the process with its result, first writing a mark to markFd (the pipe's
// write end) when fn failed an expectation.
[[noreturn]] void ExitWithFailuresMarked(const std::function<int()>& fn, int markFd);
// In the parent, once every child holding the write end is reaped: a
// failure of the calling test when a child left its mark; closes markFd.
void TakeChildFailures(int markFd);

}  // namespace qvxtest
