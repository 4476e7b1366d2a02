// The reset's part for sim/daemons/qvx-sleeper: a test that died leaves its
// sleepers running, and the next test must not find them.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// SIGKILL to every process of the appliance that runs qvx-sleeper.
inline void KillSleepers()
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    while (struct dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (pid <= 1 || *end != '\0' || pid == getpid()) {
            continue;
        }
        char exe[4096];
        std::string link = std::string("/proc/") + e->d_name + "/exe";
        ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        if (n <= 0) {
            continue;
        }
        exe[n] = '\0';
        const char* base = strrchr(exe, '/');
        base = base != nullptr ? base + 1 : exe;
        if (strncmp(base, "qvx-sleeper", 11) == 0 && (base[11] == '\0' || base[11] == ' ')) {
            kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    closedir(proc);
}
