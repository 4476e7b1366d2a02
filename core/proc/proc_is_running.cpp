#include "core/proc.h"
#include "proc/proc_child.h"
#include "qvx/proc_name.h"

int TLIBCProcIsRunning(const char* name)
{
    if (name == nullptr || !qvx::PsNameIsAccepted(name)) {
        return 0;
    }
    // Any line that mentions grep is left out, as the lookup always did, and
    // so is a user's process, whatever it calls itself.
    bool found = false;
    qvx::PsForEach("-I", [&](pid_t pid, std::string_view command) {
        found = found || (command.find(name) != std::string_view::npos &&
                          command.find("grep") == std::string_view::npos && qvx::ProcRunsAsRoot(pid));
    });
    return found ? 1 : 0;
}
