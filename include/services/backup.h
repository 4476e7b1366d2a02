// Backup support: the tasks of the iSCSI LUN backup, and the daemons that
// take network backups.
#pragma once

#include <cstdint>

#define TENV_LUNBKP_TASK_FILE "/usr/tenv/etc/lunbkp/lunbkptask.conf"

// One LUN backup task, in the caller's memory; the reader fills only the
// fields whose keys exist.
struct TENV_LUNBKP_TASK {
    char szLunName[256];        // "lunname"
    char szFullPath[4095];      // "full_path"
    char szBackupUser[1024];    // "backup_user"
    char szLastBkpTime[24];     // "last_bkp_time"
    char szBkpServer[256];      // "bkp_server"
    char szBkpIP[20];           // "bkp_ip"
    char szServerPasswd[1024];  // "server_passwd"
    int lastBkpResult;          // "last_bkp_result"
    int stage;                  // "stage"
    int destType;               // "dest_type"
    int64_t lunSize;            // "lunsize"
    long scheduleId;            // "schedule_id"
};

// The number of keys of the task's section (0 when the file or the section
// does not exist), -1.
int TENVLunBkpTaskConfigGet(const char* szTask, TENV_LUNBKP_TASK* pTask);
// 1 when "runnetbkp" reads "yes", else 0.
int TENVNetBkpIsEnabled(void);
// 1 stops, 2 starts the network-backup daemons (and the SSH daemon); 0, -1.
int TENVNetBkpService(int action);
