#include <cstdio>
#include <cstring>
#include <glob.h>
#include <string>

#include "core/err.h"
#include "qvx/raii.h"
#include "storage/smart.h"

namespace {

// A line is the driver's name only when the name ends at its newline or at
// the end of the file: an empty or longer line is another driver.
bool IsMvSataLine(const char* szLine) { return strcmp(szLine, "mvSata\n") == 0 || strcmp(szLine, "mvSata") == 0; }

}  // namespace

int TENVDiskIsMvSocDriver(const char* szDev)
{
    if (szDev == nullptr) {
        TLIBC_LOG_ERR("Bad parameter");
        return -1;
    }
    const char* slash = strrchr(szDev, '/');
    std::string pattern =
        std::string("/sys/block/") + (slash != nullptr ? slash + 1 : szDev) + "/device/../../scsi*/proc_name";
    glob_t g{};
    if (glob(pattern.c_str(), 0, nullptr, &g) != 0) {
        globfree(&g);
        TLIBC_LOG_ERR("Can't get sata chip name from pattern %s", pattern.c_str());
        return -1;
    }
    int answer = 0;
    for (size_t i = 0; i < g.gl_pathc && answer == 0; ++i) {
        qvx::File fp(fopen(g.gl_pathv[i], "re"));
        if (!fp) {
            TLIBC_LOG_ERR("can't open %s", g.gl_pathv[i]);
            continue;
        }
        char line[16] = {};
        if (fgets(line, sizeof line, fp.get()) != nullptr && IsMvSataLine(line)) {
            answer = 1;
        }
    }
    globfree(&g);
    return answer;
}
