// The control file (answers and injected faults the tests set) and the record
// file (one line per answered call), shared by every handler.
#include <algorithm>
#include "kdouble.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local int tBusy = 0;
// Each call the double answers is one generation: what it looked up once in
// it (whether the control file changed) holds for the rest of it.
thread_local unsigned long tGeneration = 0;
// A stop asked for while a handler ran, done when the outermost one returns.
thread_local bool tStopPending = false;

using RuleList = std::vector<KdRule>;

// The rules as last read, with the control file's identity, size and times
// then: the file is parsed again only when one of them changed (writers
// replace it whole, or change its length). A stat costs far less than the
// open, read and parse every rule look-up made before, several times a call.
// One for each thread: no lock that a fork could leave taken.
struct RulesCache {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    std::shared_ptr<const RuleList> rules;
};

thread_local RulesCache tCache;
thread_local unsigned long tCheckedIn = 0;
// Rises each time this thread reads the rules anew.
thread_local unsigned long tVersion = 0;

bool SameFile(const RulesCache& c, const struct stat& st)
{
    return c.valid && c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
           c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec &&
           c.ctime.tv_sec == st.st_ctim.tv_sec && c.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

RuleList Parse(std::string_view rest);

std::vector<std::string_view> SplitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// Record fields are tab-separated: tabs, newlines and backslashes are written
// as \t, \n and \\; in the key=value column, whose words are space-separated,
// a space is written as \s.
std::string Escape(std::string_view s, bool space = false)
{
    std::string out;
    for (char ch : s) {
        switch (ch) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\\':
            out += "\\\\";
            break;
        case ' ':
            out += space ? "\\s" : " ";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

bool SameRequest(const std::string& want, const std::string& have)
{
    if (want == have) {
        return true;
    }
    long a = kd_parse_num(want, LONG_MIN);
    long b = kd_parse_num(have, LONG_MIN);
    return a != LONG_MIN && a == b;
}

// The record file, held open for appending by each thread: a line costs one
// write, not an open and a close. The descriptor is checked to be still the
// record's before each line (a program may close descriptors it did not
// open, and the number come back for another file); one that is not is left
// alone, never closed.
struct RecordFile {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    bool Ours() const
    {
        struct stat st;
        return fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
    }
    ~RecordFile()
    {
        if (Ours()) {
            close(fd);
        }
    }
};

thread_local RecordFile tRecord;

void AppendRecord(const std::string& line)
{
    RecordFile& r = tRecord;
    if (r.Ours() && write(r.fd, line.data(), line.size()) >= 0) {
        return;
    }
    r.fd = open(KD_RECORD_FILE, O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat st;
    if (r.fd < 0 || fstat(r.fd, &st) != 0) {
        if (r.fd >= 0) {
            close(r.fd);
        }
        r.fd = -1;
        return;
    }
    r.dev = st.st_dev;
    r.ino = st.st_ino;
    ssize_t n = write(r.fd, line.data(), line.size());
    (void)n;
}

bool IsControlKey(std::string_view k)
{
    return k == "call" || k == "path" || k == "req" || k == "at" || k == "count" || k == "errno" || k == "value";
}

}  // namespace

KdBusy::KdBusy()
{
    if (tBusy++ == 0) {
        ++tGeneration;
    }
}
KdBusy::~KdBusy()
{
    if (--tBusy == 0 && tStopPending) {
        tStopPending = false;
        kd_stop_self();
    }
}
bool KdBusy::Active() { return tBusy > 0; }

void kd_stop_later() { tStopPending = true; }

const std::string* KdCall::Key(std::string_view key) const
{
    for (const auto& [k, v] : keys) {
        if (k == key) {
            return &v;
        }
    }
    return nullptr;
}

const std::string* KdRule::Get(std::string_view key) const
{
    for (const auto& [k, v] : keys) {
        if (k == key) {
            return &v;
        }
    }
    return nullptr;
}

long KdRule::Num(std::string_view key, long def) const
{
    const std::string* v = Get(key);
    return v != nullptr ? kd_parse_num(*v, def) : def;
}

long kd_parse_num(std::string_view text, long def)
{
    if (text.empty()) {
        return def;
    }
    std::string s(text);
    if (s[0] == 'E') {
        for (int e = 1; e < 256; ++e) {
            const char* name = strerrorname_np(e);
            if (name != nullptr && s == name) {
                return e;
            }
        }
        return def;
    }
    char* end = nullptr;
    errno = 0;
    long v = strtol(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str() || *end != '\0') {
        // Requests above LONG_MAX do not occur; unsigned hex still fits.
        errno = 0;
        unsigned long u = strtoul(s.c_str(), &end, 0);
        if (errno != 0 || end == s.c_str() || *end != '\0') {
            return def;
        }
        v = static_cast<long>(u);
    }
    return v;
}

namespace {

RuleList Parse(std::string_view rest)
{
    RuleList rules;
    int lineNo = 0;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        ++lineNo;
        auto words = SplitWords(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        KdRule r;
        r.kind = std::string(words[0]);
        r.line = lineNo;
        for (size_t i = 1; i < words.size(); ++i) {
            size_t eq = words[i].find('=');
            if (eq == std::string_view::npos) {
                r.keys.emplace_back(std::string(words[i]), "");
            } else {
                r.keys.emplace_back(std::string(words[i].substr(0, eq)), std::string(words[i].substr(eq + 1)));
            }
        }
        rules.push_back(std::move(r));
    }
    return rules;
}

// The rules now in force: looked up once a call.
std::shared_ptr<const RuleList> CurrentRules()
{
    static const auto* kNone = new std::shared_ptr<const RuleList>(std::make_shared<const RuleList>());
    RulesCache& c = tCache;
    if (tBusy > 0 && tCheckedIn == tGeneration && c.rules != nullptr) {
        return c.rules;
    }
    struct stat st;
    if (stat(KD_CONTROL_FILE, &st) != 0) {
        if (c.valid || c.rules == nullptr) {
            ++tVersion;
        }
        c.valid = false;
        c.rules = *kNone;
    } else if (!SameFile(c, st)) {
        // The identity taken from the descriptor read: a change made
        // meanwhile shows at the next look.
        int fd = open(KD_CONTROL_FILE, O_RDONLY | O_CLOEXEC);
        struct stat read;
        std::string text;
        ssize_t n = -1;
        if (fd >= 0 && fstat(fd, &read) == 0) {
            char buf[4096];
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                text.append(buf, static_cast<size_t>(n));
            }
        }
        if (fd >= 0) {
            close(fd);
        }
        c.valid = n == 0;
        if (c.valid) {
            c.dev = read.st_dev;
            c.ino = read.st_ino;
            c.size = read.st_size;
            c.mtime = read.st_mtim;
            c.ctime = read.st_ctim;
        }
        c.rules = std::make_shared<const RuleList>(Parse(text));
        ++tVersion;
    }
    tCheckedIn = tBusy > 0 ? tGeneration : 0;
    return c.rules;
}

}  // namespace

std::vector<KdRule> kd_rules() { return *CurrentRules(); }

unsigned long kd_rules_version()
{
    CurrentRules();
    return tVersion;
}

std::vector<KdRule> kd_rules(std::string_view kind)
{
    std::vector<KdRule> out;
    for (const KdRule& r : *CurrentRules()) {
        if (r.kind == kind) {
            out.push_back(r);
        }
    }
    return out;
}

bool kd_rule_matches(const KdRule& r, const KdCall& c)
{
    for (const auto& [k, v] : r.keys) {
        if (k == "call") {
            if (v != c.call) {
                return false;
            }
        } else if (k == "path") {
            if (fnmatch(v.c_str(), c.path.c_str(), 0) != 0) {
                return false;
            }
        } else if (k == "req") {
            if (!SameRequest(v, c.request)) {
                return false;
            }
        } else if (!IsControlKey(k)) {
            const std::string* have = c.Key(k);
            if (have == nullptr || *have != v) {
                return false;
            }
        }
    }
    return true;
}

long kd_attempt(const KdCall& c)
{
    std::string text = kd_read_records(KD_RECORD_FILE);
    std::string prefix =
        Escape(c.call) + '\t' + Escape(c.path.empty() ? "-" : c.path) + '\t' + Escape(c.request) + '\t';
    long n = 1;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        if (text.compare(pos, prefix.size(), prefix) == 0) {
            ++n;
        }
        pos = nl + 1;
    }
    return n;
}

int kd_fault(const KdCall& c)
{
    long attempt = -1;
    for (const KdRule& r : kd_rules("fail")) {
        if (!kd_rule_matches(r, c)) {
            continue;
        }
        long at = r.Num("at", 0);
        if (at > 0) {
            if (attempt < 0) {
                attempt = kd_attempt(c);
            }
            long count = r.Num("count", 1);
            if (attempt < at || (count > 0 && attempt >= at + count)) {
                continue;
            }
        }
        long e = r.Num("errno", EIO);
        return e > 0 ? static_cast<int>(e) : EIO;
    }
    return 0;
}

long kd_answer(const KdCall& c, long def)
{
    for (const KdRule& r : kd_rules("answer")) {
        if (kd_rule_matches(r, c)) {
            return r.Num("value", def);
        }
    }
    return def;
}

void kd_record(const KdCall& c, long result, int err)
{
    if (!c.record) {
        return;
    }
    std::string line = Escape(c.call) + '\t' + Escape(c.path.empty() ? "-" : c.path) + '\t' + Escape(c.request) + '\t' +
                       std::to_string(c.in) + '\t' + std::to_string(c.out) + '\t' + std::to_string(result) + '\t' +
                       std::to_string(result < 0 ? err : 0) + '\t';
    if (c.keys.empty()) {
        line += '-';
    }
    for (size_t i = 0; i < c.keys.size(); ++i) {
        if (i > 0) {
            line += ' ';
        }
        line += Escape(c.keys[i].first, true);
        line += '=';
        line += Escape(c.keys[i].second, true);
    }
    line += '\n';
    // One write per line: appends from several processes do not interleave.
    AppendRecord(line);
    kd_kill_after(c);
}

long kd_answered(const KdCall& c, long result)
{
    int err = errno;
    kd_record(c, result, err);
    errno = err;
    return result;
}

long kd_passed(const KdCall& c, long result)
{
    const int err = errno;
    {
        KdBusy busy;
        kd_record(c, result, result < 0 ? err : 0);
    }
    errno = err;
    return result;
}

bool kd_acts_on(const KdRule& r, std::string_view call)
{
    const std::string* named = r.Get("call");
    return (r.kind == "fail" || r.kind == "kill" || r.kind == "stop") && named != nullptr && *named == call;
}

bool kd_acted_on(const KdCall& c)
{
    for (const KdRule& r : kd_rules()) {
        if (kd_acts_on(r, c.call) && kd_rule_matches(r, c)) {
            return true;
        }
    }
    return false;
}

bool kd_any_acts_on(std::string_view call)
{
    thread_local unsigned long seen = 0;
    thread_local std::vector<std::string> named;
    const unsigned long version = kd_rules_version();
    if (version != seen) {
        seen = version;
        named.clear();
        for (const KdRule& r : kd_rules()) {
            const std::string* c = r.Get("call");
            if (c != nullptr && kd_acts_on(r, *c)) {
                named.push_back(*c);
            }
        }
    }
    return std::find(named.begin(), named.end(), call) != named.end();
}

std::string kd_fd_path(int fd)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[4096];
    ssize_t n = readlink(link, buf, sizeof buf - 1);
    if (n <= 0) {
        return "";
    }
    return std::string(buf, static_cast<size_t>(n));
}

std::string kd_at_path(int dirfd, const char* path)
{
    if (path == nullptr || path[0] == '/') {
        return path != nullptr ? path : "";
    }
    std::string base;
    if (dirfd == AT_FDCWD) {
        char cwd[4096];
        base = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    } else {
        base = kd_fd_path(dirfd);
    }
    return base + "/" + path;
}

std::string kd_state_path(std::string_view name) { return std::string(KD_STATE_DIR "/") + std::string(name); }

void* kd_real(const char* name) { return dlsym(RTLD_NEXT, name); }

std::string kd_read_all(const char* path)
{
    std::string text;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

std::string kd_read_records(const char* path)
{
    std::string text = kd_read_all(path);
    text.resize(text.rfind('\n') + 1);  // (npos + 1: nothing)
    return text;
}
