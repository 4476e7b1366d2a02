#include <string>

#include "core/proc.h"
#include "proc/proc_child.h"
#include "qvx/run.h"

// The command and the first line of its output are at most this long.
static constexpr size_t kBuf = 1024;

int TLIBCProcIsRunning(const char* name)
{
    if (name == nullptr || !qvx::PsNameIsAccepted(name)) {
        return 0;
    }
    std::string cmd = "/bin/ps -I | " + std::string(qvx::kPsGrep) + qvx::ShellWord(name) + " | /bin/grep -v grep";
    if (cmd.size() >= kBuf) {
        return 0;
    }
    bool first = true;
    bool found = false;
    qvx::RunOptions opt;
    opt.in = opt.err = qvx::Stream::kInherit;
    opt.onLine = [&](std::string_view line) {
        if (first) {
            found = line.substr(0, kBuf - 1).find(name) != std::string_view::npos;
            first = false;
        }
    };
    qvx::Run(qvx::ShellLine(cmd), opt);
    return found ? 1 : 0;
}
