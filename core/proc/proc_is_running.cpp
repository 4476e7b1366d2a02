#include "core/proc.h"
#include "proc/proc_child.h"

int TLIBCProcIsRunning(const char* name)
{
    if (name == nullptr || !qvx::PsNameIsAccepted(name)) {
        return 0;
    }
    // Any line that mentions grep is left out, as the lookup always did.
    // (The listing gives root's processes alone: a user's is no daemon,
    // whatever it calls itself.)
    bool found = false;
    qvx::PsForEach("-I", [&](pid_t, std::string_view command) {
        found =
            found || (command.find(name) != std::string_view::npos && command.find("grep") == std::string_view::npos);
    });
    return found ? 1 : 0;
}
