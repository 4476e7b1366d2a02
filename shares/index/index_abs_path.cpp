/*
 * Makes a path absolute by joining a relative one onto the working directory and, when asked,
 * resolves it with realpath, keeping the joined form if that fails.
 */
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "index_internal.h"

namespace qvx::shares {

std::string IndexAbsPath(const char* szPath, bool resolve)
{
    std::string abs;
    if (szPath[0] == '/') {
        abs = szPath;
    } else {
        const char* rel = strlen(szPath) > 2 && strncmp(szPath, "./", 2) == 0 ? szPath + 2 : szPath;
        char cwd[PATH_MAX];
        // A failed getcwd leaves an empty base, so "a" becomes "/a".
        abs = getcwd(cwd, sizeof(cwd)) != nullptr ? std::string(cwd) : std::string();
        abs += "/";
        abs += rel;
    }
    if (resolve) {
        char real[PATH_MAX];
        if (realpath(abs.c_str(), real) != nullptr) {
            abs = real;
        }
    }
    return abs;
}

}  // namespace qvx::shares
