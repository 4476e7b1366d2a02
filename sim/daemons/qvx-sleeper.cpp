// A stand-in for a daemon of the appliance that other programs signal (crond
// reloaded with SIGHUP, a daemon stopped with SIGTERM ...). It does nothing
// but wait for signals and write down each one it receives:
//
//   QVX_SLEEPER_PIDFILE=/var/run/crond.pid  exec -a crond qvx-sleeper [ARGS...]
//
// It runs under the command line it was started with (argv[0] is also made
// its process name, as ps and /proc/PID/comm show it), writes its pid to the
// pid file ("%d\n") once it is ready to record, and appends the name of every
// signal it receives ("HUP", "TERM", "USR1" ..., "RT<n>" for real-time ones;
// SIGRTMAX, which the tests' holder sends to learn that everything before it
// was recorded, as "SYNC") as one line of
// /.qvx-sim/state/sleepers/<pid>.signals. It ends after recording SIGTERM;
// SIGKILL ends it unrecorded (its owner in the tests, and the reset, use it).
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kDir[] = "/.qvx-sim/state/sleepers";

bool Append(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

std::string Name(int sig)
{
    if (sig == SIGRTMAX) {
        return "SYNC";
    }
    if (sig >= SIGRTMIN) {
        return "RT" + std::to_string(sig);
    }
    const char* abbrev = sigabbrev_np(sig);
    return abbrev != nullptr ? abbrev : std::to_string(sig);
}

}  // namespace

int main(int, char** argv)
{
    const char* pidFile = getenv("QVX_SLEEPER_PIDFILE");
    if (pidFile == nullptr || pidFile[0] == '\0') {
        fprintf(stderr, "qvx-sleeper: QVX_SLEEPER_PIDFILE is not set\n");
        return 2;
    }
    const char* base = strrchr(argv[0], '/');
    prctl(PR_SET_NAME, base != nullptr ? base + 1 : argv[0]);

    // Every signal waits for sigwaitinfo, so none is lost or ends the
    // process before it is written down.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);

    mkdir(kDir, 0755);
    std::string record = std::string(kDir) + "/" + std::to_string(getpid()) + ".signals";
    if (!Append(record, "") || !Append(std::string(pidFile) + ".new", std::to_string(getpid()) + "\n") ||
        rename((std::string(pidFile) + ".new").c_str(), pidFile) != 0) {
        fprintf(stderr, "qvx-sleeper: cannot write %s or %s: %s\n", record.c_str(), pidFile, strerror(errno));
        return 1;
    }
    for (;;) {
        siginfo_t info;
        int sig = sigwaitinfo(&all, &info);
        if (sig < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        Append(record, Name(sig) + "\n");
        if (sig == SIGTERM) {
            return 0;
        }
    }
}
