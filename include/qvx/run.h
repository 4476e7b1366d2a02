// The one runner of child programs. A program runs from an argument vector
// (no shell reads any word of it), or as one line for "/bin/sh -c" in which
// every outside value went in through ShellWord. Its standard output is read
// line by line through a close-on-exec pipe, or goes to /dev/null; SIGCHLD is
// at its default while the child is waited for, so that neither an inherited
// "ignore" nor a caller's handler takes its status; an optional time limit
// ends it with SIGTERM, then SIGKILL, and reaps it. A child that ends by a
// signal or with a status other than 0 has failed.
//
//   qvx::RunResult r = qvx::Run(qvx::Program({"/usr/bin/cksum", "-o", "3", path}),
//                               {.onLine = [&](std::string_view line) { ... }});
//   if (!r.Ok()) ...
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

namespace qvx {

// value as one literal word for the shell ("''" for an empty or NULL value).
std::string ShellWord(const char* value);
inline std::string ShellWord(const std::string& value) { return ShellWord(value.c_str()); }

// What to run: the program executed and its argument vector, argv[0] first.
struct Command {
    std::string path;
    std::vector<std::string> argv;
};

// argv[0] is the program's path.
Command Program(std::vector<std::string> argv);

// "/bin/sh -c line"; every outside value in line went through ShellWord.
Command ShellLine(std::string line);

// Where a standard stream of the child goes.
enum class Stream : unsigned char { kNull, kInherit };

struct RunOptions {
    Stream in = Stream::kNull;
    Stream out = Stream::kNull;  // unless onLine reads it
    Stream err = Stream::kNull;
    // Standard output, one line at a time without its newline; a last line
    // without one comes too, unless the time limit cut it off.
    std::function<void(std::string_view)> onLine;
    // A longer line comes in pieces of this many bytes (0: whole).
    size_t maxLine = 0;
    // A program on its own: a session of its own and "/" as working folder.
    // (The caller's lock files are close-on-exec, so no program keeps them.)
    // Killed at its time limit, or abandoned unreaped, it takes its whole
    // group with it; one that ends by itself leaves what it started running.
    bool detach = false;
    // The whole environment ("NAME=value" each) instead of the caller's.
    std::optional<std::vector<std::string>> env;
    // Milliseconds the child may take (0: no limit).
    long long limitMs = 0;
    // As system(): SIGINT and SIGQUIT ignored by the caller while it waits,
    // at their default in the child.
    bool ignoreInterrupts = false;
    // Text the child reads on its standard input, then end of file (in place
    // of `in`): a secret never goes on a command line. It is written before
    // the child starts, so it must fit a pipe (64 KiB).
    std::optional<std::string> input;
    // A descriptor of the caller's that standard output or error goes to (in
    // place of `out`, `err`; output goes to the pipe when onLine reads it).
    int outFd = -1;
    int errFd = -1;
    // A descriptor of the caller's the child reads as standard input (in
    // place of `in`, unless `input` is given): a file of any size, streamed.
    int inFd = -1;
    // One descriptor of the caller's (above standard error) that the program
    // keeps at its own number across exec, and with it all the program
    // starts: a lock of the open file they then hold for as long as any of
    // them lives. Every other descriptor stays close-on-exec.
    int keepFd = -1;
};

struct RunResult {
    enum class Start : unsigned char {
        kRan,          // the program was executed
        kNoChild,      // no process could be made (as a failed fork): nothing ran
        kNotExecuted,  // the program could not be executed (missing, not executable)
    };
    Start start = Start::kNoChild;
    int error = 0;          // errno of a failed start or wait
    bool reaped = false;    // waited for: status says how it ended
    int status = 0;         // the raw wait status
    bool timedOut = false;  // the limit passed: killed and reaped

    bool Exited() const { return reaped && WIFEXITED(status); }
    int ExitCode() const { return Exited() ? WEXITSTATUS(status) : -1; }
    int Signal() const { return reaped && WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
    bool Ok() const { return ExitCode() == 0; }
    // As system() reports it: the raw status; a shell that could not be
    // executed as its exit with 127; -1 when no child was made or waited for.
    int SystemStatus() const;
    // As a shell reports it: the exit status, 128 + the signal, 127 when it
    // could not be executed, -1 when no child was made or waited for.
    int ShellStatus() const;
};

struct RunWait;

// One child, for callers that do something else while it runs. A child still
// running when its holder goes is killed and reaped.
class Child {
public:
    Child();
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts cmd; false when it did not start (result() says why).
    bool Start(const Command& cmd, const RunOptions& opt = {});
    // Reads its output and waits for it within the time limit.
    const RunResult& Wait();
    // Without blocking: true once it has ended (or was never started, or
    // cannot be waited for). Its output is not read meanwhile.
    bool Poll();
    // Leaves the running child to the caller, who reaps it. Its pid.
    pid_t Release();

    pid_t pid() const { return pid_; }
    const RunResult& result() const { return result_; }

private:
    void Reaped(int status);
    void WaitFailed(int err);

    pid_t pid_ = -1;
    RunResult result_;
    std::unique_ptr<RunWait> wait_;  // output pipe, time limit, signal actions
};

// Starts cmd and waits for it.
RunResult Run(const Command& cmd, const RunOptions& opt = {});

// "/bin/sh -c line" as system() runs it: standard streams and environment the
// caller's, SIGINT and SIGQUIT ignored while it waits.
RunResult RunLikeSystem(const char* line);

// RunLikeSystem(line).ShellStatus(): anything but 0 is a failure.
int ShellStatus(const std::string& line);

// For the library's runners whose child goes on with the caller's own code
// rather than a program: fork, and in the child put standard input, output
// and error on /dev/null when asked. fork's result.
pid_t Fork(Stream stdio);

// waitpid for one child, repeated when a signal interrupts it.
int WaitChild(pid_t pid, int* status, int options = 0);

}  // namespace qvx
