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
//
// With QVX_SLEEPER_CRONTAB set to a file (crond's "/etc/crontab"), it reads
// that file at each SIGHUP, before recording the signal, and appends every
// line cron would reject to /.qvx-sim/state/sleepers/<pid>.rejected: not five
// time fields, a user and a command; a value out of its field's range; a
// malformed list, range or step. Blank lines, comments and NAME=value lines
// pass, as do "@daily"-style lines with a user and a command.
#include <fcntl.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

bool Number(const std::string& s, int lo, int hi, const char* const* names, int* value)
{
    if (s.empty()) {
        return false;
    }
    if (names != nullptr) {
        for (int i = 0; names[i] != nullptr; ++i) {
            if (strcasecmp(s.c_str(), names[i]) == 0) {
                *value = i + lo;
                return true;
            }
        }
    }
    if (s.find_first_not_of("0123456789") != std::string::npos || s.size() > 3) {
        return false;
    }
    *value = atoi(s.c_str());
    return *value >= lo && *value <= hi;
}

// One time field: a comma list of "*", "N" or "N-M", each with an optional "/STEP".
bool FieldOk(const std::string& field, int lo, int hi, const char* const* names)
{
    std::stringstream items(field);
    std::string item;
    int count = 0;
    for (; std::getline(items, item, ','); ++count) {
        std::string range = item;
        size_t slash = item.find('/');
        if (slash != std::string::npos) {
            int step = 0;
            range = item.substr(0, slash);
            if (!Number(item.substr(slash + 1), 1, hi - lo + 1, nullptr, &step)) {
                return false;
            }
        }
        if (range == "*") {
            continue;
        }
        size_t dash = range.find('-');
        int a = 0, b = 0;
        if (dash == std::string::npos) {
            if (!Number(range, lo, hi, names, &a)) {
                return false;
            }
        } else if (!Number(range.substr(0, dash), lo, hi, names, &a) ||
                   !Number(range.substr(dash + 1), lo, hi, names, &b) || a > b) {
            return false;
        }
    }
    return count > 0 && field.back() != ',';
}

bool CronLineOk(const std::string& line)
{
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",  "jul",
                                          "aug", "sep", "oct", "nov", "dec", nullptr};
    static const char* const kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", nullptr};
    std::vector<std::string> f;
    std::istringstream words(line);
    for (std::string w; words >> w;) {
        f.push_back(w);
    }
    if (f.empty() || f[0][0] == '#' || f[0].find('=') != std::string::npos) {
        return true;
    }
    if (f[0][0] == '@') {
        static const char* const kSpecial[] = {"@reboot", "@yearly", "@annually", "@monthly",
                                               "@weekly", "@daily",  "@midnight", "@hourly"};
        for (const char* s : kSpecial) {
            if (f[0] == s) {
                return f.size() >= 3;
            }
        }
        return false;
    }
    return f.size() >= 7 && FieldOk(f[0], 0, 59, nullptr) && FieldOk(f[1], 0, 23, nullptr) &&
           FieldOk(f[2], 1, 31, nullptr) && FieldOk(f[3], 1, 12, kMonths) && FieldOk(f[4], 0, 7, kDays);
}

// The lines of the crontab cron would reject, appended to the record.
void CheckCrontab(const char* crontab, const std::string& rejected)
{
    std::ifstream in(crontab);
    std::string text;
    for (std::string line; std::getline(in, line);) {
        if (!CronLineOk(line)) {
            text += line + "\n";
        }
    }
    Append(rejected, text);
}

}  // namespace

int main(int, char** argv)
{
    const char* pidFile = getenv("QVX_SLEEPER_PIDFILE");
    if (pidFile == nullptr || pidFile[0] == '\0') {
        fprintf(stderr, "qvx-sleeper: QVX_SLEEPER_PIDFILE is not set\n");
        return 2;
    }
    const char* crontab = getenv("QVX_SLEEPER_CRONTAB");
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
        if (sig == SIGHUP && crontab != nullptr && crontab[0] != '\0') {
            CheckCrontab(crontab, std::string(kDir) + "/" + std::to_string(getpid()) + ".rejected");
        }
        Append(record, Name(sig) + "\n");
        if (sig == SIGTERM) {
            return 0;
        }
    }
}
