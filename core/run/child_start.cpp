#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "run/run_internal.h"

extern char** environ;

namespace qvx {

namespace {

// The child's standard streams: output onto the pipe first (wherever its
// write end landed, even on descriptor 0 or 2 of a caller that closed its
// own), then /dev/null opened once and copied onto the others.
int AddStreams(posix_spawn_file_actions_t* fa, const RunOptions& opt, int outFd, int inFd)
{
    int rc = 0;
    if (outFd < 0) {
        outFd = opt.outFd;
    }
    if (outFd >= 0) {
        rc = posix_spawn_file_actions_adddup2(fa, outFd, STDOUT_FILENO);
    }
    if (rc == 0 && opt.errFd >= 0) {
        rc = posix_spawn_file_actions_adddup2(fa, opt.errFd, STDERR_FILENO);
    }
    if (rc == 0 && inFd >= 0) {
        rc = posix_spawn_file_actions_adddup2(fa, inFd, STDIN_FILENO);
    }
    // Onto itself: the child's copy loses close-on-exec, the caller's keeps it.
    if (rc == 0 && opt.keepFd > STDERR_FILENO) {
        rc = posix_spawn_file_actions_adddup2(fa, opt.keepFd, opt.keepFd);
    }
    const Stream streams[] = {inFd >= 0 ? Stream::kInherit : opt.in, outFd >= 0 ? Stream::kInherit : opt.out,
                              opt.errFd >= 0 ? Stream::kInherit : opt.err};
    int nullFd = -1;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO && rc == 0; ++fd) {
        if (streams[fd] != Stream::kNull) {
            continue;
        }
        if (nullFd < 0) {
            rc = posix_spawn_file_actions_addopen(fa, fd, "/dev/null", O_RDWR, 0);
            nullFd = fd;
        } else {
            rc = posix_spawn_file_actions_adddup2(fa, nullFd, fd);
        }
    }
    return rc;
}

bool WriteInput(const std::string& text, Pipe* in)
{
    if (!in->open(O_CLOEXEC)) {
        return false;
    }
    // Non-blocking: a text larger than the pipe fails instead of hanging.
    if (fcntl(in->write.get(), F_SETFL, O_NONBLOCK) != 0) {
        return false;
    }
    if (!text.empty()) {
        ssize_t n = write(in->write.get(), text.data(), text.size());
        if (n != static_cast<ssize_t>(text.size())) {
            errno = n >= 0 || errno == EAGAIN ? E2BIG : errno;
            return false;
        }
    }
    in->write.reset();
    return true;
}

std::vector<char*> Pointers(const std::vector<std::string>& words)
{
    std::vector<char*> out;
    out.reserve(words.size() + 1);
    for (const std::string& w : words) {
        out.push_back(const_cast<char*>(w.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

Child::Child() = default;

bool Child::Start(const Command& cmd, const RunOptions& opt)
{
    result_ = RunResult{};
    wait_ = std::make_unique<RunWait>();
    RunWait& w = *wait_;
    // The signal actions change before the child exists: a child that ends at
    // once must still be waitable, and its end must wake a timed wait.
    if (opt.ignoreInterrupts) {
        w.interrupts.emplace();
    }
    if (opt.limitMs > 0) {
        w.deadlineMs = MonotonicMs() + opt.limitMs;
        if (!w.wake.emplace().Install()) {
            result_.error = errno;
            wait_.reset();
            return false;
        }
    } else {
        w.sigchld.emplace();
    }
    Pipe out;
    if (opt.onLine && !out.open(O_CLOEXEC)) {
        result_.error = errno;
        wait_.reset();
        return false;
    }
    // The input waits in the pipe before the child exists: no write can
    // block on a child that does not read, nor meet one that has ended.
    Pipe in;
    if (opt.input && !WriteInput(*opt.input, &in)) {
        result_.error = errno;
        wait_.reset();
        return false;
    }

    // posix_spawn makes the child without copying this process (vfork-like),
    // which matters in a large process; its child resets every handled signal
    // before the program starts.
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    short flags = 0;
    int rc = AddStreams(&fa, opt, out.write.get(), opt.input ? in.read.get() : opt.inFd);
    if (rc == 0 && opt.detach) {
        w.group = true;
        flags |= POSIX_SPAWN_SETSID;
        rc = posix_spawn_file_actions_addchdir_np(&fa, "/");
    }
    if (rc == 0 && w.interrupts) {
        flags |= POSIX_SPAWN_SETSIGDEF;
        rc = posix_spawnattr_setsigdefault(&attr, &w.interrupts->ToDefault());
    }
    if (rc == 0) {
        rc = posix_spawnattr_setflags(&attr, flags);
    }
    bool made = false;
    if (rc == 0) {
        std::vector<char*> argv = Pointers(cmd.argv);
        std::vector<char*> envp;
        if (opt.env) {
            envp = Pointers(*opt.env);
        }
        rc = posix_spawn(&pid_, cmd.path.c_str(), &fa, &attr, argv.data(), opt.env ? envp.data() : environ);
        // A failed exec (or working folder) comes back here as its errno, the
        // child already reaped; only these two say that no child could be made.
        made = rc != EAGAIN && rc != ENOMEM;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        pid_ = -1;
        result_.start = made ? RunResult::Start::kNotExecuted : RunResult::Start::kNoChild;
        result_.error = rc;
        wait_.reset();
        return false;
    }
    result_.start = RunResult::Start::kRan;
    if (opt.onLine) {
        w.out = std::move(out.read);
        w.onLine = opt.onLine;
        w.maxLine = opt.maxLine;
    }
    return true;
}

}  // namespace qvx
