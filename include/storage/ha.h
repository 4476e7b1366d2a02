// The high-availability library ("/usr/tenv/tenvha/lib/libtenvha.so"), loaded
// at run time while high availability runs: whether it runs, one
// process-wide handle with a reference count, and wrappers that load the
// library only for the length of one call.
#pragma once

inline constexpr char kHALibPath[] = "/usr/tenv/tenvha/lib/libtenvha.so";
inline constexpr char kHARunningMarker[] = "/tmp/.ha.running";
inline constexpr char kHANotRunningMarker[] = "/tmp/.ha.not.running";

// What the event log does with its records on this node (TENVHANodeRoleGet).
enum : int {
    HA_ROLE_LOCAL = 1,  // write them to the local database
    HA_ROLE_SEND = 2,   // send them to the other node
    HA_ROLE_BOTH = 3,
};

// 1 when high availability runs: "/tmp/.ha.running" exists; else 0 when
// "/tmp/.ha.not.running" exists; else the settings "support_ha" (defaults)
// and "runha" both "yes", and when not, "/tmp/.ha.not.running" is made.
int TENVHAIsRunning(void);
// Takes one reference on the library, opening it (and calling its
// HAEnvPathInit) when it is not open. 0, -1, or -2 when HA does not run.
int TENVHADlInit(void);
// TENVHADlInit, then the symbol's address in *ppFunc (NULL when the library
// lacks it; the reference is taken all the same). 0, -1 (0x0D00 for a NULL
// ppFunc), or -2 when HA does not run.
int TENVHADlGetFP(const char* szSymbol, void** ppFunc);
// Drops one reference; the last one closes the library.
void TENVHADlClose(void);

// Wrappers: the symbol's result, or -1 (the role: 0) when the library or the
// symbol is unavailable.
int TENVHANodeRoleGet(void);  // HA_ROLE_*
int TENVHALogMessageSend(int logClass, int level, const char* szText, const char* szUser);
int TENVHALogMessageWrite(int logClass, int level, const char* szText, const char* szUser);
// The replicated device of a space on the device below it; negative on failure.
int HAISpaceCreate(const char* szSpacePath, const char* szDevBelow);
int HAISpaceDelete(const char* szSpacePath);
// The replicated device's path of a space into szBuf (cbBuf 128).
int HAIDrbdNameGet(const char* szSpacePath, char* szBuf, int cbBuf);
