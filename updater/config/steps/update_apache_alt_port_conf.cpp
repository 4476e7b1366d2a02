#include <unistd.h>

#include "core/err.h"
#include "core/proc.h"
#include "updater/config.h"

int UpdateApacheAltPortConf(void)
{
    static const char kAvailable[] = "/usr/tenv/etc/sites-available";
    static const char kEnabled[] = "/usr/tenv/etc/sites-enabled";
    if (access(kAvailable, F_OK) != 0 && access(kEnabled, F_OK) != 0) {
        return 0;
    }
    // A site that already inherits (a second run at the first boot) keeps its
    // one line: grep picks those out before sed adds the line to the others.
    // The line may end in the CR of a file written with CR LF line ends.
    const char* const argv[] = {
        "/bin/busybox",
        "find",
        kAvailable,
        kEnabled,
        "-type",
        "f",
        "-name",
        "*.alt_port*",
        "!",
        "-exec",
        "grep",
        "-q",
        "-x",
        "[[:space:]]*RewriteOptions Inherit[[:space:]]*",
        "{}",
        ";",
        "-exec",
        "sed",
        "-i",
        "s/RewriteEngine on/RewriteEngine on\\nRewriteOptions Inherit/g",
        "{}",
        ";",
        nullptr,
    };
    if (TLIBCProcExecv("/bin/busybox", const_cast<char* const*>(argv), 1) != 0) {
        TLIBC_LOG_ERR("Fail to UpdateApacheAltPortConf");
    }
    return 0;
}
