/*
 * Runs a command given as a null-terminated word list, with its output in szOutFile and szInput as
 * optional input. Success needs both a good run of the tool and an output file that exists and is
 * not empty; an empty list counts as a failure.
 */
#include <sys/stat.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "shares/win.h"
#include "wins_internal.h"

int WINIDomainListFetch(const char* const argv[], const char* szOutFile, const char* szInput)
{
    if (argv == nullptr || argv[0] == nullptr || szOutFile == nullptr) {
        syslog(LOG_ERR, "%s:%d invalid parameter", __FILE_NAME__, __LINE__);
        return -1;
    }
    std::vector<std::string> words;
    for (const char* const* p = argv; *p != nullptr; ++p) {
        words.emplace_back(*p);
    }
    if (!qvx::shares::RunTool(words, szOutFile, szInput).Ok()) {
        return -1;
    }
    struct stat st {};
    if (stat(szOutFile, &st) != 0 || st.st_size <= 0) {
        syslog(LOG_ERR, "%s:%d get domain user or group fail, get empty list", __FILE_NAME__, __LINE__);
        return -1;
    }
    return 0;
}
