// "kill" rules: the process that made a call dies by SIGKILL right after
// the call was answered and recorded, as at a power cut; "stop" rules stop it
// there (SIGSTOP) until a test lets it go on, so that the test can change
// the world at a known point of the run. The N-th call that
// a rule matches is counted over the record file, so the count runs across
// every process of the sim (the updater and the children it starts) and
// starts again when the record is cleared.
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "kdouble.h"

namespace {

// A field of the record as it was before escaping (see kd_record).
std::string Unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 's' ? ' ' : e;
    }
    return out;
}

// One record line as the rules see a call: call, path, request and keys.
KdCall Parse(std::string_view line)
{
    std::string_view field[8];
    for (int k = 0; k < 8; ++k) {
        size_t tab = k < 7 ? line.find('\t') : std::string_view::npos;
        field[k] = line.substr(0, tab);
        line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    KdCall c;
    c.call = Unescape(field[0]);
    c.path = field[1] == "-" ? std::string() : Unescape(field[1]);
    c.request = Unescape(field[2]);
    if (field[7] != "-") {
        std::string_view keys = field[7];
        while (!keys.empty()) {
            size_t sp = keys.find(' ');
            std::string_view word = keys.substr(0, sp);
            keys = sp == std::string_view::npos ? std::string_view() : keys.substr(sp + 1);
            size_t eq = word.find('=');
            c.Set(Unescape(word.substr(0, eq)), eq == std::string_view::npos ? "" : Unescape(word.substr(eq + 1)));
        }
    }
    return c;
}

long Matching(const KdRule& r)
{
    const std::string text = kd_read_records(KD_RECORD_FILE);
    std::string_view rest(text);
    long n = 0;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.empty() && kd_rule_matches(r, Parse(line))) {
            ++n;
        }
    }
    return n;
}

}  // namespace

void kd_kill_after(const KdCall& c)
{
    for (const KdRule& r : kd_rules("kill")) {
        if (kd_rule_matches(r, c) && Matching(r) == r.Num("at", 1)) {
            kill(getpid(), SIGKILL);
        }
    }
    for (const KdRule& r : kd_rules("stop")) {
        if (kd_rule_matches(r, c) && Matching(r) == r.Num("at", 1)) {
            if (KdBusy::Active()) {
                kd_stop_later();
            } else {
                kd_stop_self();
            }
        }
    }
}

void kd_stop_self()
{
    // The pid goes out as one whole line before the process stops, so a test
    // that waits for the line finds it stopped or stopping.
    const std::string line = std::to_string(getpid()) + "\n";
    int fd = open(kd_state_path("stopped").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t n = write(fd, line.data(), line.size());
        (void)n;
        close(fd);
    }
    kill(getpid(), SIGSTOP);
}
