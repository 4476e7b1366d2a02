#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/err.h"
#include "core/proc.h"
#include "qvx/raii.h"
#include "proc/proc_child.h"

namespace {
struct PipeCloser {
    void operator()(FILE* fp) const { pclose(fp); }
};
}  // namespace

int TLIBCPs(const char* name, int pids[], int max)
{
    if (name == nullptr || (pids == nullptr && max > 0) || !qvx::PsNameIsOnePattern(name)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    std::string escaped(strlen(name) * 3 + 1, '\0');
    if (TLIBCProcShellEscape(name, escaped.data(), static_cast<int>(escaped.size())) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    std::string cmd = "/bin/ps -Iwww | /bin/grep " + std::string(escaped.c_str()) + " 2>&1";
    // The output comes straight through a pipe: no scratch file in /tmp that
    // another user could plant or read.
    qvx::SigchldDefault sigchld;
    std::unique_ptr<FILE, PipeCloser> fp(popen(cmd.c_str(), "re"));
    if (!fp) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return -1;
    }
    // The grep of this pipeline shows up in the listing too.
    std::string self1 = std::string("grep ") + name;
    std::string self2 = std::string("grep '") + name + "'";
    int count = 0;
    char* line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, fp.get()) >= 0) {
        if (strstr(line, self1.c_str()) != nullptr || strstr(line, self2.c_str()) != nullptr) {
            continue;
        }
        if (count < max) {
            pids[count] = static_cast<int>(strtol(line, nullptr, 10));
        }
        ++count;
    }
    free(line);
    return count;
}
