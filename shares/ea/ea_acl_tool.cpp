// The ACL tool, run on what the caller holds open.
#include <string>
#include <vector>

#include "ea_internal.h"
#include "qvx/run.h"

namespace ea {

bool AclTool(const char* szOption, int fd, int fd2)
{
    // Named by this process's descriptors: a link put at a path meanwhile,
    // or a folder renamed on the way, never hands the tool another file.
    std::vector<std::string> argv = {"/usr/tenv/bin/tenvacltool", szOption, HeldByPid(fd)};
    if (fd2 >= 0) {
        argv.push_back(HeldByPid(fd2));
    }
    return qvx::Run(qvx::Program(std::move(argv))).Ok();
}

}  // namespace ea
