// The Apple file service: its transports, whether it runs, and the share
// that Mac clients use for Time Machine backups.
#pragma once

#define TENV_AFP_CONF "/usr/tenv/etc/afpd.conf"
#define TENV_AFP_PID_FILE "/var/run/afpd.pid"

// Transport bits of TENVAfpQueryNetwork.
enum : int {
    TENV_AFP_TCP = 0x1,
    TENV_AFP_DDP = 0x2,
};

// The transports of the configuration's first line; -1.
int TENVAfpQueryNetwork(void);
// 1 when AFP is on and its daemon lives, else 0.
int TENVAfpIsRunning(void);
// The Time Machine share into szBuf (cut to cbBuf); 1 found, 0 not set, -1.
int TENVAfpTimeMachineGet(char* szBuf, int cbBuf);
// The share szNew becomes the Time Machine share; with szOld only when szOld
// is the current one (a rename). 0, -1.
int TENVAfpTimeMachineSet(const char* szOld, const char* szNew);
// The deleted share szName stops being the Time Machine share; 0, -1.
int TENVAfpTimeMachineDel(const char* szName);
