#include "run/run.h"

#include <unistd.h>

#include <cstdio>

#include "core/err.h"
#include "qvx/run.h"

namespace {

constexpr const char* kBootScript = "uboot_do_upd.sh";

}  // namespace

// Only a shell that cannot be started fails; the script's own status is not
// looked at.
int TENVRedBootUpdCheckAndApply()
{
    if (access(kBootScript, F_OK) != 0) {
        TLIBC_LOG_ERR("%s(%d):No %s, skip bootloader update", __func__, __LINE__, kBootScript);
        return 0;
    }
    char cmd[64];
    snprintf(cmd, sizeof(cmd), "/bin/sh %s", kBootScript);
    if (qvx::RunLikeSystem(cmd).SystemStatus() < 0) {
        TLIBC_LOG_ERR("%s(%d):Execute %s Error", __func__, __LINE__, cmd);
        return -1;
    }
    return 0;
}
