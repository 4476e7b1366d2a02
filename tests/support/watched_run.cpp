/*
 * Runs a program in a forked child, with its output and errors kept in memory files. A single loop
 * polls an inotify watch on the progress file's folder and a signalfd for SIGCHLD. A change naming
 * the progress file leads to a locked read, and a record is kept only when it differs from the
 * last one kept. With Measure::kAtExit the child is traced, so it stops as it exits and /proc
 * still shows its peak memory and its own CPU time. The reaped child's rusage then gives the CPU
 * time of the programs it started. SIGCHLD is blocked for the whole run and the caller's mask is
 * restored at the end.
 */
#include "watched_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvxtest {

namespace {

double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::string ReadFd(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    // Each read is at an explicit offset, so the memory file's own position, which moves with the
    // child's writes through its copies of the descriptor, does not matter.
    while ((n = pread(fd, buf, sizeof buf, off_t(text.size()))) > 0) {
        text.append(buf, size_t(n));
    }
    return text;
}

std::string ReadPath(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    std::string text = ReadFd(fd);
    close(fd);
    return text;
}

// The record as the management software reads it: under a shared lock, so
// that it never sees half of a write.
bool ReadRecord(const std::string& path, ProgressRecord* record)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    flock(fd, LOCK_SH);
    char buf[64] = {};
    // At most 63 bytes are read, which is enough for one record.
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    flock(fd, LOCK_UN);
    close(fd);
    return n > 0 && ParseProgress(std::string(buf, size_t(n)), record);
}

// What a traced program shows as it exits, before its memory is released:
// its peak resident size and the CPU time it ran itself.
void SampleAtExit(pid_t pid, WatchedRun& run)
{
    std::string proc = "/proc/" + std::to_string(pid);
    std::string status = ReadPath(proc + "/status");
    size_t at = status.find("\nVmHWM:");
    if (at != std::string::npos) {
        // The 7 characters of "\nVmHWM:" are skipped; strtol passes over the blanks, and the value
        // is in kB.
        run.peakRssKb = strtol(status.c_str() + at + 7, nullptr, 10);
    }
    std::string sched = ReadPath(proc + "/schedstat");
    if (!sched.empty()) {
        // The first field of schedstat is the time spent on the CPU in nanoseconds.
        run.cpuSeconds = double(strtoull(sched.c_str(), nullptr, 10)) / 1e9;
    }
}

}  // namespace

bool ParseProgress(const std::string& text, ProgressRecord* record)
{
    // "P:65:" passes this check: at least 4 characters, a stage letter among A, P, C and R, then a
    // colon.
    if (text.size() < 4 || strchr("APCR", text[0]) == nullptr || text[1] != ':') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long value = strtol(text.c_str() + 2, &end, 10);
    // The number must be followed by a colon and lie between -1000 and 1000: "P:65:" gives stage
    // 'P' and value 65.
    if (errno != 0 || end == text.c_str() + 2 || *end != ':' || value < -1000 || value > 1000) {
        return false;
    }
    record->stage = text[0];
    record->value = int(value);
    return true;
}

WatchedRun RunWatched(const std::vector<std::string>& argv, const std::function<void(const ProgressRecord&)>& onRecord,
                      Measure measure)
{
    const std::string progressFile = kProgressFile;
    WatchedRun run;
    if (argv.empty()) {
        return run;
    }
    // "/tmp/update.progress" splits into the folder "/tmp" and the name "update.progress".
    std::string dir = progressFile.substr(0, progressFile.rfind('/'));
    std::string base = progressFile.substr(progressFile.rfind('/') + 1);
    int ino = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (ino >= 0) {
        // The folder is watched rather than the file, so a file that is created or renamed into
        // place is seen too.
        inotify_add_watch(ino, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    // Stops and the end of the child arrive on a descriptor, beside the
    // progress file's changes, so neither waits for the other.
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    // With SIGCHLD blocked, a child's stop or end is queued for the signalfd and not delivered to
    // a handler; the child restores the old mask before its exec.
    sigprocmask(SIG_BLOCK, &chld, &old);
    int sfd = signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
    int outFd = memfd_create("watched-out", MFD_CLOEXEC);
    int errFd = memfd_create("watched-err", MFD_CLOEXEC);

    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    // Output still buffered in the test would otherwise be written by both processes.
    fflush(nullptr);
    double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // Traced only to be stopped as it exits (see SampleAtExit); a
        // refusal leaves the run untraced and unmeasured.
        if (measure == Measure::kAtExit) {
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        }
        execv(args[0], args.data());
        fprintf(stderr, "cannot run %s: %s\n", args[0], strerror(errno));
        _exit(127);
    }

    ProgressRecord last;
    auto look = [&] {
        ProgressRecord r;
        if (ReadRecord(progressFile, &r) && (r.stage != last.stage || r.value != last.value)) {
            r.seconds = Now() - start;
            last = r;
            run.progress.push_back(r);
            if (onRecord) {
                onRecord(r);
            }
        }
    };

    bool traced = false;
    // When the fork failed there is no loop, and status stays -1.
    bool done = pid < 0;
    while (!done) {
        pollfd fds[2] = {{ino, POLLIN, 0}, {sfd, POLLIN, 0}};
        // The 100 ms limit makes the loop check wait4 again even when no event arrives.
        poll(fds, 2, 100);
        if (fds[0].revents & POLLIN) {
            alignas(inotify_event) char buf[4096];
            bool ours = false;
            ssize_t n;
            while ((n = read(ino, buf, sizeof buf)) > 0) {
                for (char* p = buf; p < buf + n;) {
                    auto* e = reinterpret_cast<inotify_event*>(p);
                    // Changes to other files in the folder do not lead to a read.
                    ours = ours || (e->len > 0 && base == e->name);
                    p += sizeof(inotify_event) + e->len;
                }
            }
            if (ours) {
                look();
            }
        }
        signalfd_siginfo si;
        // The queued signals are only a wake-up; the wait4 loop below finds out what happened.
        while (read(sfd, &si, sizeof si) > 0) {
        }
        for (;;) {
            int st = 0;
            rusage ru{};
            pid_t w = wait4(pid, &st, WNOHANG | __WALL, &ru);
            if (w == 0) {
                break;
            }
            // Any error other than an interruption, such as no child left to wait for, ends the
            // watch.
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                done = true;
                break;
            }
            if (WIFSTOPPED(st)) {
                int sig = WSTOPSIG(st);
                // A child traced from its start stops with SIGTRAP after its exec; that trap is
                // not passed on.
                if (!traced && sig == SIGTRAP) {
                    // The stop after exec: from here on, only its exit matters.
                    traced = true;
                    // With PTRACE_O_EXITKILL the child is killed if the tracer ends first.
                    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
                    sig = 0;
                } else if ((st >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
                    SampleAtExit(pid, run);
                    sig = 0;
                }
                // Signals other than these traps are passed on to the child when it continues.
                ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(sig)));
                continue;
            }
            run.wallSeconds = Now() - start;
            run.status = st;
            run.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            run.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
            double total = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
            // The rusage of a reaped child includes the programs it waited for: a total of 3.2 s
            // with 1.2 s of its own leaves 2.0 s. Without a reading of its own time, the figure
            // stays 0.
            run.childCpuSeconds = run.cpuSeconds >= 0 && total > run.cpuSeconds ? total - run.cpuSeconds : 0;
            done = true;
            break;
        }
    }
    // The last record, written just before the end.
    look();

    run.out = ReadFd(outFd);
    run.err = ReadFd(errFd);
    for (int fd : {ino, sfd, outFd, errFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return run;
}

}  // namespace qvxtest
