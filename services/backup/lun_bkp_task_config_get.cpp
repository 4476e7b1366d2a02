/*
 * Loads one named section of the LUN backup task file into a task record while holding the
 * task-file lock. The section is read into a hash, and Fill copies each key present into its
 * field, so fields whose keys are absent keep their old values. The result is the section read's
 * own return, negative on a read failure, and the lock is not taken when the file is missing.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/conf.h"
#include "core/err.h"
#include "core/lock.h"
#include "qvx/raii.h"
#include "services/backup.h"

// Copies each key the section has into its field: texts cut to their
// widths, numbers as decimal.
static void Fill(const TLIBSZHASH* pSection, TENV_LUNBKP_TASK* t)
{
    const struct {
        const char* key;
        char* field;
        size_t size;
    } texts[] = {
        {"lunname", t->szLunName, sizeof(t->szLunName)},
        {"full_path", t->szFullPath, sizeof(t->szFullPath)},
        {"backup_user", t->szBackupUser, sizeof(t->szBackupUser)},
        {"last_bkp_time", t->szLastBkpTime, sizeof(t->szLastBkpTime)},
        {"bkp_server", t->szBkpServer, sizeof(t->szBkpServer)},
        {"bkp_ip", t->szBkpIP, sizeof(t->szBkpIP)},
        {"server_passwd", t->szServerPasswd, sizeof(t->szServerPasswd)},
    };
    for (const auto& text : texts) {
        if (const char* v = TLIBCSzHashGetValue(pSection, text.key)) {
            snprintf(text.field, text.size, "%s", v);
        }
    }
    const struct {
        const char* key;
        int* field;
    } ints[] = {
        {"last_bkp_result", &t->lastBkpResult},
        {"stage", &t->stage},
        {"dest_type", &t->destType},
    };
    // strtol reads leading digits only: "12abc" stores 12, and a value with no digits stores 0.
    for (const auto& n : ints) {
        if (const char* v = TLIBCSzHashGetValue(pSection, n.key)) {
            *n.field = static_cast<int>(strtol(v, nullptr, 10));
        }
    }
    if (const char* v = TLIBCSzHashGetValue(pSection, "lunsize")) {
        t->lunSize = strtoll(v, nullptr, 10);
    }
    if (const char* v = TLIBCSzHashGetValue(pSection, "schedule_id")) {
        t->scheduleId = strtol(v, nullptr, 10);
    }
}

int TENVLunBkpTaskConfigGet(const char* szTask, TENV_LUNBKP_TASK* pTask)
{
    if (szTask == nullptr || pTask == nullptr) {
        TLIBC_LOG_ERR("bad parameter");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    struct stat st {};
    // Only a file known to be missing returns 0 with the record untouched; any other stat failure
    // goes on to the locked read, which reports its own error.
    if (stat(TENV_LUNBKP_TASK_FILE, &st) != 0 && errno == ENOENT) {
        return 0;
    }
    qvx::SzHash section(TLIBCSzHashAlloc(512));
    if (!section) {
        TLIBC_LOG_ERR("out of memory");
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    // A lock failure returns -1 before anything is read, leaving the record as it was.
    if (TLIBCFileLock(TLIBC_LOCK_LUNBKPTASK | LOCK_EX | LOCK_NB, 300) < 0) {
        TLIBC_LOG_ERR("lock %s fail", TENV_LUNBKP_TASK_FILE);
        return -1;
    }
    int keys = TLIBCFileGetSection(TENV_LUNBKP_TASK_FILE, szTask, section.addr());
    if (keys < 0) {
        TLIBC_LOG_ERR("Failed to get section '%s' of %s, errno=0X%X", szTask, TENV_LUNBKP_TASK_FILE, TLIBCErrGet());
    } else {
        Fill(section.get(), pTask);
    }
    // Released on a read error too: the lock outlives no call.
    TLIBCFileUnlock(TLIBC_LOCK_LUNBKPTASK);
    return keys;
}
