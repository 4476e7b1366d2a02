// The listing of the appliance's ps (sim/tools/bin/ps records the call, gives
// a test's answer when there is one, and otherwise runs this under its own
// name): every process of this appliance, one line each, in the order of
// their pids, under a header:
//
//     PID USER       VSZ STAT COMMAND
//     310 root      5400 S    /usr/sbin/dhcpcd -D
//
// "%5s %-8s %6s %-4s %s": the pid, "root" or the real uid's number, VmSize
// in KiB (0 without one), the state letter, and the command line with its
// NULs as blanks, printed as it stands: a line feed in an argument starts a
// new output line, as on the appliance. A process without a command line
// (a kernel thread, a zombie) shows "[name]"; one gone before its status is
// read is left out. Arguments are ignored ("-I", "-Iwww" ...).
//
// One pass over /proc in this process: no program is started per process.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A file of the process folder open at dir, whole; false when it cannot be
// opened or read.
bool ReadAt(int dir, const char* name, std::string* text)
{
    text->clear();
    const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buf[8192];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The first word of the value of a "Key:\tvalue" line of a status text, or
// fallback.
std::string Field(const std::string& status, const char* key, const char* fallback)
{
    const std::string want = std::string(key) + ":";
    for (size_t at = 0; at < status.size();) {
        size_t end = status.find('\n', at);
        if (end == std::string::npos) {
            end = status.size();
        }
        const std::string_view line(status.data() + at, end - at);
        if (line.starts_with(want)) {
            size_t from = want.size();
            while (from < line.size() && IsBlank(line[from])) {
                ++from;
            }
            size_t to = from;
            while (to < line.size() && !IsBlank(line[to])) {
                ++to;
            }
            return std::string(line.substr(from, to - from));
        }
        at = end + 1;
    }
    return fallback;
}

// The command line as the appliance's ps shows it: NULs as blanks, without
// the blank of the last one (nor line feeds after it).
std::string Command(std::string cmdline)
{
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    while (!cmdline.empty() && cmdline.back() == '\n') {
        cmdline.pop_back();
    }
    if (!cmdline.empty() && cmdline.back() == ' ') {
        cmdline.pop_back();
    }
    return cmdline;
}

}  // namespace

int main()
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        perror("ps: /proc");
        return 1;
    }
    std::vector<long> pids;
    while (const dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = strtol(e->d_name, &end, 10);
        if (pid > 0 && *end == '\0') {
            pids.push_back(pid);
        }
    }
    std::sort(pids.begin(), pids.end());

    std::string out;
    char line[128];
    snprintf(line, sizeof(line), "%5s %-8s %6s %-4s %s\n", "PID", "USER", "VSZ", "STAT", "COMMAND");
    out += line;
    std::string status, cmdline;
    for (long pid : pids) {
        const std::string name = std::to_string(pid);
        const int dir = openat(dirfd(proc), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            continue;
        }
        const bool alive = ReadAt(dir, "status", &status);
        if (alive) {
            ReadAt(dir, "cmdline", &cmdline);
        }
        close(dir);
        if (!alive) {
            continue;
        }
        std::string cmd = Command(cmdline);
        if (cmd.empty()) {
            cmd = "[" + Field(status, "Name", "?") + "]";
        }
        std::string user = Field(status, "Uid", "0");
        if (user == "0") {
            user = "root";
        }
        snprintf(line, sizeof(line), "%5s %-8s %6s %-4s ", name.c_str(), user.c_str(),
                 Field(status, "VmSize", "0").c_str(), Field(status, "State", "?").c_str());
        out += line;
        out += cmd;
        out += '\n';
    }
    closedir(proc);
    for (size_t at = 0; at < out.size();) {
        const ssize_t n = write(1, out.data() + at, out.size() - at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 1;
        }
        at += static_cast<size_t>(n);
    }
    return 0;
}
