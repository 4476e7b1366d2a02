#include <cstdlib>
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
    *pid = static_cast<pid_t>(strtol(std::string(id).c_str(), nullptr, 10));
    *command = line.substr(at);
    return true;
}

}  // namespace

namespace qvx {

bool PsForEach(const char* option, const std::function<void(pid_t, std::string_view)>& fn)
{
    RunOptions opt;
    opt.onLine = [&fn](std::string_view line) {
        pid_t pid = 0;
        std::string_view command;
        if (SplitLine(line, &pid, &command) && !command.empty()) {
            fn(pid, command);
        }
    };
    // No shell and no grep: the name never reaches a command line, and the
    // lookup itself shows up in no listing.
    const RunResult r = Run(Program({"/bin/ps", option}), opt);
    return r.start == RunResult::Start::kRan;
}

}  // namespace qvx
