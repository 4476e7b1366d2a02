/*
 * Collects service definitions from the system and package directories into one linked list.
 * TENVServiceConfEnum picks the directories by bit, and SERVICEIConfDirEnum lists each one and
 * passes every entry to TENVServiceConfGet, which puts each parsed file at the head of *ppList. So
 * the finished list holds the package files first and, within a directory, the files in reverse
 * name order.
 */
#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "services/service_conf.h"

// Reads every file of one directory in name order onto *ppList; the number
// read, -1 (0x2A00) when the directory cannot be listed.
static int SERVICEIConfDirEnum(const char* szDir, TENV_SERVICE_CONF** ppList)
{
    struct dirent** entries = nullptr;
    // Lists the directory with no filter, sorted by alphasort, so "." and ".." arrive among the
    // entries and are skipped below.
    int n = scandir(szDir, &entries, nullptr, alphasort);
    if (n < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    int nRead = 0;
    std::string path;
    for (int i = 0; i < n; ++i) {
        const char* name = entries[i]->d_name;
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
            path.assign(szDir).append("/").append(name);
            // A file that fails to parse is logged by TENVServiceConfGet and is not counted; the
            // scan goes on with the next entry.
            if (TENVServiceConfGet(path.c_str(), ppList) == 0) {
                ++nRead;
            }
        }
        // Each entry is freed whether or not it was read.
        free(entries[i]);
    }
    free(entries);
    return nRead;
}

int TENVServiceConfEnum(TENV_SERVICE_CONF** ppList, int dirs)
{
    // At least one of the two directory bits must be set.
    TLIBC_CHECK_ARG(ppList != nullptr && (dirs & (TENV_SERVICE_CONF_SYSTEM | TENV_SERVICE_CONF_PACKAGE)) != 0, -1);
    int total = 0;
    if ((dirs & TENV_SERVICE_CONF_SYSTEM) != 0) {
        int n = SERVICEIConfDirEnum(TENV_SERVICE_CONF_DIR_SYSTEM, ppList);
        // A directory that cannot be listed adds 0 here, so the call still returns what the other
        // directory gave.
        total += n > 0 ? n : 0;
    }
    if ((dirs & TENV_SERVICE_CONF_PACKAGE) != 0) {
        int n = SERVICEIConfDirEnum(TENV_SERVICE_CONF_DIR_PACKAGE, ppList);
        total += n > 0 ? n : 0;
    }
    return total;
}
