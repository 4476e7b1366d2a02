#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "proc/proc_child.h"
#include "qvx/run.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated word of line from *at, *at moved past it.
std::string_view Word(std::string_view line, size_t* at)
{
    size_t from = *at;
    while (from < line.size() && IsBlank(line[from])) {
        ++from;
    }
    size_t to = from;
    while (to < line.size() && !IsBlank(line[to])) {
        ++to;
    }
    *at = to;
    return line.substr(from, to - from);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The columns of the appliance's ps: pid, user, size, state, command
// ("  310 root       5400 S    /usr/sbin/dhcpcd -D"). Some builds leave the
// size blank for a process without memory of its own; a state never starts
// with a digit, so a size is told by its first one. A name is looked for in
// the command alone: a pid, a user or a size that happens to hold it names
// no process.
bool SplitLine(std::string_view line, pid_t* pid, std::string_view* command)
{
    size_t at = 0;
    const std::string_view id = Word(line, &at);
    if (id.empty() || id.size() > 10 || id.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;  // the header, or no process line
    }
    if (Word(line, &at).empty()) {  // the user
        return false;
    }
    size_t afterSize = at;
    std::string_view word = Word(line, &afterSize);
    if (!word.empty() && IsDigit(word[0])) {
        at = afterSize;
    }
    if (Word(line, &at).empty()) {  // the state
        return false;
    }
    while (at < line.size() && IsBlank(line[at])) {
        ++at;
    }
    // A number past the largest pid would wrap onto another process's.
    const long long n = strtoll(std::string(id).c_str(), nullptr, 10);
    if (n > std::numeric_limits<pid_t>::max()) {
        return false;
    }
    *pid = static_cast<pid_t>(n);
    *command = line.substr(at);
    return true;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Whether text starts the process's command line, as far as it goes (a
// lister may cut a line), where a lister may have put "?" for a control
// character or a byte it does not print.
bool StartsCommand(std::string_view text, std::string_view own)
{
    text = TrimBlanks(text);
    own = TrimBlanks(own);
    if (text.size() > own.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const auto o = static_cast<unsigned char>(own[i]);
        if (text[i] != own[i] && !(text[i] == '?' && (o < 0x20 || o >= 0x7F))) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace qvx {

bool PsForEach(const char* option, const std::function<void(pid_t, std::string_view)>& fn)
{
    // Each pid is read once (a user may print any number of lines naming
    // it), and counts once.
    std::map<pid_t, std::optional<ProcSelf>> read;
    std::set<pid_t> seen;
    RunOptions opt;
    opt.onLine = [&fn, &read, &seen](std::string_view line) {
        pid_t pid = 0;
        std::string_view text;
        if (!SplitLine(line, &pid, &text) || text.empty() || seen.contains(pid)) {
            return;
        }
        auto [it, fresh] = read.try_emplace(pid);
        if (fresh) {
            ProcSelf self;
            if (ProcReadSelf(pid, &self) && self.root) {
                it->second = std::move(self);
            }
        }
        if (!it->second) {
            return;  // gone, or a user's
        }
        const ProcSelf& self = *it->second;
        std::string shown = self.command;
        const std::string braced = "{" + self.comm + "}";
        if (!StartsCommand(text, self.command)) {
            if (self.comm.empty() || !text.starts_with(braced) ||
                !StartsCommand(text.substr(braced.size()), self.command)) {
                return;  // another's line, or the pid's former process's
            }
            shown = braced + " " + self.command;
        }
        seen.insert(pid);
        fn(pid, shown);
    };
    // No shell and no grep: the name never reaches a command line, and the
    // lookup itself shows up in no listing.
    const RunResult r = Run(Program({"/bin/ps", option}), opt);
    return r.start == RunResult::Start::kRan;
}

}  // namespace qvx
