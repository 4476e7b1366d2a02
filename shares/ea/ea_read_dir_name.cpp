// The next name of a companion directory.
#include <cstring>

#include "shares/ea.h"

// The name returned lives in this per-thread buffer until the same thread's next call; names of
// 256 bytes or more are cut to 255.
const char* EAReadDirName(DIR* pDir)
{
    thread_local char name[256];
    if (pDir == nullptr) {
        return nullptr;
    }
    while (struct dirent* e = readdir(pDir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) {
            continue;
        }
        strncpy(name, e->d_name, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        return name;
    }
    return nullptr;
}
