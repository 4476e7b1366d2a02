#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "sched_steps.h"
#include "services/backup.h"
#include "updater/config.h"

namespace {

// The type of a LUN task, 3 or 4; -1 when its section cannot be read.
int LunType(const char* section)
{
    // The reader fills only the keys present: a record left from the task
    // before would make a local one a network task.
    TENV_LUNBKP_TASK task;
    memset(&task, 0, sizeof(task));
    if (TENVLunBkpTaskConfigGet(section, &task) <= 0) {
        TLIBC_LOG_ERR("Failed to get task config, task = %s", section);
        return -1;
    }
    return task.szBkpServer[0] != '\0' || task.szBkpIP[0] != '\0' ? 4 : 3;
}

// The sections of one kind's file; false when any of them was not converted.
bool ConvertKind(int type)
{
    const qvx::updater::BackupKind& kind = qvx::updater::kBackupKind[type];
    qvx::SzList sections(1024);
    if (!sections) {
        return false;
    }
    if (access(kind.file, F_OK) != 0 && errno == ENOENT) {
        return true;  // no task of this kind
    }
    int n = TLIBCFileEnumSection(kind.file, sections.addr());
    bool ok = n >= 0;
    for (int i = 0; i < n; ++i) {
        const char* section = TLIBCSzListGet(sections.get(), i);
        char cmd[1024];
        if (!qvx::updater::BackupCommand(kind, section, cmd, sizeof(cmd))) {
            ok = false;
            continue;
        }
        int taskType = type == 3 ? LunType(section) : type;
        if (taskType < 0 || CreateBackupSchedTask(cmd, kind.file, section, taskType) != 0) {
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int UpdateBackupSchedToTask(void)
{
    // Local, network, S3, then the LUN file (whose sections are of type 3 or 4).
    bool ok = true;
    for (int type = 0; type <= 3; ++type) {
        ok = ConvertKind(type) && ok;
    }
    return ok ? 0 : -1;
}
