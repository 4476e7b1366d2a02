// What the runner's files share. They call in this order, each only files
// earlier in it: fork (Fork, WaitChild, the clock), sigchld (the SIGCHLD
// holders), child_start, child_wait, run, shell_word.
#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qvx/raii.h"
#include "qvx/run.h"

namespace qvx {

// Milliseconds on the monotonic clock: a time limit does not move with the
// wall clock.
long long MonotonicMs();

// SIGCHLD, for the length of a timed wait, wakes the waiting runner through a
// close-on-exec self-pipe, so that it can sleep until the child ends or the
// limit passes, whichever comes first. The caller's action, and an outer
// runner's pipe, are back when it goes.
class SigchldWake {
public:
    SigchldWake() = default;
    ~SigchldWake();
    SigchldWake(const SigchldWake&) = delete;
    SigchldWake& operator=(const SigchldWake&) = delete;

    // false with errno when the pipe cannot be made.
    bool Install();
    int fd() const { return pipe_.read.get(); }
    // Empties the pipe: the wake-ups it held are seen.
    void Drain();

private:
    Pipe pipe_;
    int outer_ = -1;
    struct sigaction saved_ {};
    bool installed_ = false;
};

// SIGINT and SIGQUIT ignored while the runner waits, as system() does: an
// interrupt from the terminal is the child's to act on.
class InterruptsIgnored {
public:
    InterruptsIgnored();
    ~InterruptsIgnored();
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

    // Which of the two the child must get back at their default (those the
    // caller had not ignored itself).
    const sigset_t& ToDefault() const { return toDefault_; }

private:
    struct sigaction savedInt_ {};
    struct sigaction savedQuit_ {};
    sigset_t toDefault_;
};

// Everything a started child holds until it is reaped: the read end of its
// output and the line being gathered, its deadline, and the signal actions
// changed for the wait (put back when this goes).
struct RunWait {
    Fd out;
    std::string pending;
    std::function<void(std::string_view)> onLine;
    size_t maxLine = 0;
    long long deadlineMs = 0;  // 0: none
    // The child leads a group of its own (detach): what it started ends with
    // it when it is killed.
    bool group = false;
    std::optional<InterruptsIgnored> interrupts;
    std::optional<SigchldDefault> sigchld;
    std::optional<SigchldWake> wake;

    // One read of the output, split into lines; false once the output has
    // ended (the last line given, the read end closed).
    bool ReadSome();
    // Ends the unreaped child pid: its whole group when it leads one (while
    // the leader is unreaped its id names that group and no other process),
    // else the child alone.
    void Kill(pid_t pid) const;

private:
    void Feed(const char* p, size_t n);
    void Deliver();
};

}  // namespace qvx
