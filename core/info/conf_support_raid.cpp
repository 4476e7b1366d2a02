#include <cstdio>
#include <strings.h>

#include "core/conf.h"
#include "core/err.h"

namespace {

// A support flag asked once per process through the appliance's key reader.
struct SupportFlag {
    bool asked;
    int answer;
};

SupportFlag g_supportRaid = {false, 0};
SupportFlag g_supportRaidGroup = {false, 0};

int AskOnce(SupportFlag* flag, const char* key)
{
    if (flag->asked) {
        return flag->answer;
    }
    flag->asked = true;
    char cmd[128];
    snprintf(cmd, sizeof(cmd), "/bin/get_key_value %s %s", TLIBC_INFO_DEFAULTS_FILE, key);
    FILE* fp = popen(cmd, "r");
    if (fp == nullptr) {
        TLIBC_LOG_ERR("Failed to popen cmd = '%s', errno=%m", cmd);
        return flag->answer;
    }
    char out[8] = {};
    size_t n = fread(out, 1, 7, fp);
    pclose(fp);
    if (n >= 3 && strncasecmp(out, "yes", 3) == 0) {
        flag->answer = 1;
    }
    return flag->answer;
}

}  // namespace

int TLIBCConfSupportRaid(void) { return AskOnce(&g_supportRaid, "supportraid"); }

int TLIBCConfSupportRaidGroup(void) { return AskOnce(&g_supportRaidGroup, "supportraidgroup"); }
