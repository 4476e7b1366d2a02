#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/err.h"
#include "core/file.h"
#include "core/proc.h"
#include "qvx/raii.h"
#include "qvx/run.h"
#include "updater/config.h"

// Whether the file's data reached the disk.
static bool Synced(const std::string& path)
{
    qvx::Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd && fsync(fd.get()) == 0;
}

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
        // run (the first boot) must not put the converted one over it. So a
        // copy is made under a name of its own and takes the file's name
        // only once it is whole: a copy cut short (a power cut) would
        // otherwise be taken for the first one.
        const std::string backup = std::string(kDir) + f.name;
        if (TLIBCFileExist(backup.c_str())) {
            continue;
        }
        const std::string source = std::string("/usr/tenv/letterhall/etc/") + f.name;
        const std::string part = backup + ".part";
        // cp stays: both paths lie in /usr/tenv, where root alone writes.
        if (TLIBCProcExec("/bin/cp", source.c_str(), part.c_str(), nullptr) != 0 || !Synced(part) ||
            rename(part.c_str(), backup.c_str()) != 0) {
            TLIBC_LOG_ERR("%s", f.failed);
            unlink(part.c_str());
        }
    }
    return 0;
}
