#include <string>

#include "core/err.h"
#include "core/proc.h"
#include "proc/proc_child.h"

int TLIBCPs(const char* name, int pids[], int max)
{
    if (name == nullptr || (pids == nullptr && max > 0) || !qvx::PsNameIsAccepted(name)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // A grep looking for the name is no process of that name. (The listing
    // gives root's processes alone: a user's is no daemon, whatever it calls
    // itself.)
    const std::string grep1 = std::string("grep ") + name;
    const std::string grep2 = std::string("grep '") + name + "'";
    int count = 0;
    bool ran = qvx::PsForEach("-Iwww", [&](pid_t pid, std::string_view command) {
        if (command.find(name) == std::string_view::npos || command.find(grep1) != std::string_view::npos ||
            command.find(grep2) != std::string_view::npos) {
            return;
        }
        if (count < max) {
            pids[count] = static_cast<int>(pid);
        }
        ++count;
    });
    if (!ran) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return -1;
    }
    return count;
}
