#include <string>

#include "core/err.h"
#include "core/file.h"
#include "core/proc.h"
#include "qvx/run.h"
#include "updater/config.h"

int UpdateBackupMailConf(void)
{
    static const char kDir[] = "/usr/tenv/etc/packages/PostKeep/OldConf/";
    static const struct {
        const char* name;
        const char* failed;
    } kFiles[] = {
        {"aliases", "backup aliases failed."},
        {"main.cf", "backup main.cf failed."},
        {"master.cf", "backup master.cf failed."},
        {"dovecot.conf", "backup dovecot.conf failed."},
    };
    if (qvx::ShellStatus("/bin/mkdir -p /usr/tenv/etc/packages/PostKeep/OldConf > /dev/null 2>&1") != 0) {
        TLIBC_LOG_ERR("backup aliases failed.");
    }
    for (const auto& f : kFiles) {
        // The first copy is the configuration from before the update; a later
        // run (the first boot) must not put the converted one over it.
        if (TLIBCFileExist((std::string(kDir) + f.name).c_str())) {
            continue;
        }
        std::string source = std::string("/usr/tenv/letterhall/etc/") + f.name;
        if (TLIBCProcExec("/bin/cp", source.c_str(), kDir, nullptr) != 0) {
            TLIBC_LOG_ERR("%s", f.failed);
        }
    }
    return 0;
}
