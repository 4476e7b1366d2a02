/*
 * Answers whether RAID and RAID groups are supported by running /bin/get_key_value on the defaults
 * file. Each answer is kept in its own record after the first call. ForgetSupportAnswers clears
 * both records so the next call runs the command again.
 */
#include <cerrno>
#include <cstdio>
#include <strings.h>

#include "core/conf.h"
#include "core/err.h"
#include "info/info_internal.h"
#include "qvx/run.h"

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
    // Marked before the run, so a failed run is not retried and its answer stays 0.
    flag->asked = true;
    char cmd[128];
    snprintf(cmd, sizeof(cmd), "/bin/get_key_value %s %s", TLIBC_INFO_DEFAULTS_FILE, key);
    // The answer starts the output: "yes" (in any case) or anything else.
    bool yes = false;
    bool first = true;
    qvx::RunOptions opt;
    opt.in = opt.err = qvx::Stream::kInherit;
    opt.onLine = [&](std::string_view line) {
        if (first) {
            // Only the first output line counts, and any line starting with those three letters in
            // any case counts as yes.
            yes = line.size() >= 3 && strncasecmp(line.data(), "yes", 3) == 0;
            first = false;
        }
    };
    qvx::RunResult r = qvx::Run(qvx::ShellLine(cmd), opt);
    if (r.start == qvx::RunResult::Start::kNoChild) {
        // errno is set from the run result so that %m in the log prints the cause.
        errno = r.error;
        TLIBC_LOG_ERR("Failed to popen cmd = '%s', errno=%m", cmd);
        return flag->answer;
    }
    if (yes) {
        flag->answer = 1;
    }
    return flag->answer;
}

}  // namespace

int TLIBCConfSupportRaid(void) { return AskOnce(&g_supportRaid, "supportraid"); }

int TLIBCConfSupportRaidGroup(void) { return AskOnce(&g_supportRaidGroup, "supportraidgroup"); }

void qvx::info::ForgetSupportAnswers()
{
    g_supportRaid = {false, 0};
    g_supportRaidGroup = {false, 0};
}
