#include <cstdio>
#include <cstring>
#include <string>

#include "core/proc.h"
#include "proc/proc_child.h"

int TLIBCProcIsRunning(const char* name)
{
    if (name == nullptr || !qvx::PsNameIsOnePattern(name)) {
        return 0;
    }
    char escaped[1024];
    if (TLIBCProcShellEscape(name, escaped, sizeof(escaped)) != 0) {
        return 0;
    }
    char cmd[1024];
    int n = snprintf(cmd, sizeof(cmd), "/bin/ps -I | /bin/grep %s | /bin/grep -v grep", escaped);
    if (n < 0 || n >= static_cast<int>(sizeof(cmd))) {
        return 0;
    }
    qvx::SigchldDefault sigchld;
    FILE* fp = popen(cmd, "re");
    if (fp == nullptr) {
        return 0;
    }
    char line[1024] = "";
    bool found = fgets(line, sizeof(line), fp) != nullptr && strstr(line, name) != nullptr;
    pclose(fp);
    return found ? 1 : 0;
}
