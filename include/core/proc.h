// Starting child programs, looking for running ones, pid files, and escaping
// text for a shell command line.
//
// Every runner that waits returns the child's exit status (0-255) when it
// exited, and -1 when it was killed by a signal, did not start or could not be
// waited for. Children get "/dev/null" as standard input, output and error.
#pragma once

#include <sys/types.h>

// Runs prog with up to four arguments (the list ends with NULL) in a new
// session, in "/", with only PATH left in its environment and without the
// caller's lock files. -1 sets 0x2A00.
int TLIBCProcExec(const char* prog, ...) __attribute__((sentinel));

// Runs path with argv; only the standard streams change in the child. With
// wait: the exit status or -1; without: 0 once forked. No error code.
int TLIBCProcExecv(const char* path, char* const argv[], int wait);

// fork() whose child has its standard streams on "/dev/null".
pid_t TLIBCProcFork(void);

// 1 in the caller, 0 in a detached grandchild that runs the caller's
// background work, -1 when the first fork fails.
int TLIBCProcForkNoWaitChild(void);

// Runs szfProg with at most 30 arguments (the list ends with NULL), keeping the
// caller's environment, and gives it ulSecTimeout seconds. A child still
// running then is killed and the call fails with 0x2E00.
int TLIBCProcTimedExecWithEnv(unsigned ulSecTimeout, const char* szfProg, ...) __attribute__((sentinel));

// system(cmd); 0 for NULL.
int TLIBCProcSystem(const char* cmd);

// Number of "/bin/ps -Iwww" processes whose command column holds name and
// that run as root (a user's process is no daemon, whatever its title); the
// pids of the first max are stored in pids. -1 with 0x0A00 when ps cannot be
// run; -1 with 0x0D00 for a name that could match more than it names: empty,
// blanks alone, a control character (a line end), or a leading '-'.
int TLIBCPs(const char* name, int pids[], int max);

// 1 or 0; such a name is 0.
int TLIBCProcIsAlive(const char* name);
int TLIBCProcIsRunning(const char* name);

// Sends SIGTERM (SIGKILL with force) to every process matching name, then
// SIGKILL to those still there, never to init or the caller nor to a listed
// pid whose process is not now root's and holding name in its command line;
// returns the number found first (-1 as TLIBCPs).
int TLIBCProcKill(const char* name, int force);

int TLIBCProcAliveByPid(pid_t pid);

int TLIBCProcCreatePidFile(const char* path);
// The pid the file names; 0 when it names none (anything but digits and a
// line end, or 0); -1 when there is no regular file to read (missing, or a
// FIFO, which is never waited on).
int TLIBCProcReadPidFile(const char* path);
// The pid's process is signalled (0: asked whether it lives) only when it is
// root's: a user's process at a reused pid is no daemon (-1 with 0x8100).
int TLIBCProcSignalByPidFile(const char* path, int signal);
int TLIBCProcIsAliveByPidFile(const char* path);

// Writes in into out so that a shell reads it back as one literal word.
// 0, or -1 when it does not fit (out holds what fitted) or an argument is NULL.
int TLIBCProcShellEscape(const char* in, char* out, int outSize);
