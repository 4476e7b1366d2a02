/*
 * Helpers shared by the domain tools. RunTool runs a program, optionally sending its output to a
 * file and one line to its input. RunFirstLine keeps only the first output line. DomainListPath
 * and DomainListTemp name a kind's list and its per-process temporary copy, with kind 0 for users
 * and anything else for groups. ServerItems turns a comma-separated server setting into host names
 * usable as tool operands.
 */
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shares/user.h"

#include "qvx/raii.h"
#include "wins_internal.h"

namespace qvx::shares {

RunResult RunTool(const std::vector<std::string>& argv, const char* outFile, const char* input, bool allOutput)
{
    RunOptions opt;
    Fd out;
    if (outFile != nullptr) {
        // The file is truncated, and O_NOFOLLOW refuses a symbolic link as its last component.
        out.reset(open(outFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out || fchmod(out.get(), 0644) != 0) {  // whatever the umask
            RunResult failed;
            failed.error = errno;
            return failed;
        }
        opt.outFd = out.get();
        if (allOutput) {
            // With allOutput, standard error lands in the same file as standard output.
            opt.errFd = out.get();
        }
    }
    if (input != nullptr) {
        // The tool reads one line, so a newline is appended to the input.
        opt.input = std::string(input) + "\n";
    }
    return Run(Program(argv), opt);
}

RunResult RunFirstLine(const std::vector<std::string>& argv, std::string* line, bool* got)
{
    *got = false;
    RunOptions opt;
    opt.maxLine = 1023;
    opt.onLine = [&](std::string_view text) {
        // Later lines are read but ignored; got tells the caller whether any line came at all.
        if (!*got) {
            *line = text;
            *got = true;
        }
    };
    return Run(Program(argv), opt);
}

const char* DomainListPath(int kind) { return kind == 0 ? TENV_DOMAIN_USER_LIST : TENV_DOMAIN_GROUP_LIST; }

std::string DomainListTemp(int kind)
{
    // The pid suffix keeps concurrent processes apart; RemoveListLeftovers parses exactly this
    // "<list>.tmp.<digits>" form.
    return std::string(DomainListPath(kind)) + ".tmp." + std::to_string(static_cast<unsigned>(getpid()));
}

std::vector<std::string> ServerItems(std::string_view list)
{
    std::vector<std::string> items;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        // Empty entries from ",," and wildcard entries are skipped.
        if (item.empty() || item.find('*') != std::string_view::npos) {
            continue;
        }
        // A port after ':' is dropped. "a,*,b:88," yields "a" and "b", provided ToolOperandOk
        // accepts both.
        item = item.substr(0, item.find(':'));
        if (!item.empty() && ToolOperandOk(item)) {
            items.emplace_back(item);
        }
    }
    return items;
}

}  // namespace qvx::shares
