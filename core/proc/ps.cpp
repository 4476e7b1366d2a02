#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/proc.h"
#include "proc/proc_child.h"
#include "qvx/run.h"

int TLIBCPs(const char* name, int pids[], int max)
{
    if (name == nullptr || (pids == nullptr && max > 0) || !qvx::PsNameIsAccepted(name)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // The grep of this pipeline shows up in the listing too.
    const std::string self1 = std::string("grep ") + name;
    const std::string self2 = std::string("grep '") + name + "'";
    const std::string self3 = std::string(qvx::kPsGrep) + name;
    int count = 0;
    // The output comes straight through a pipe: no scratch file in /tmp that
    // another user could plant or read.
    qvx::RunOptions opt;
    opt.in = opt.err = qvx::Stream::kInherit;
    opt.onLine = [&](std::string_view view) {
        std::string line(view);
        if (line.find(self1) != std::string::npos || line.find(self2) != std::string::npos ||
            line.find(self3) != std::string::npos) {
            return;
        }
        if (count < max) {
            pids[count] = static_cast<int>(strtol(line.c_str(), nullptr, 10));
        }
        ++count;
    };
    qvx::RunResult r =
        qvx::Run(qvx::ShellLine("/bin/ps -Iwww | " + std::string(qvx::kPsGrep) + qvx::ShellWord(name) + " 2>&1"), opt);
    if (r.start == qvx::RunResult::Start::kNoChild) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return -1;
    }
    return count;
}
