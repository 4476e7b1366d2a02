// Daemons found by name, and daemons signalled through their pid files.
//
// A process's name is the first word of its command line (up to a blank, a
// NUL or a ':', without its folder), or "[comm]" for a process without a
// command line (a kernel thread): "/usr/sbin/ftpd -D" and
// "sftpd: alice [internal-sftp]" are named "ftpd" and "sftpd". Names match
// whole: "ftpd" is neither "sftpd", "tenvftpd" nor "S99ftpd.sh", "[nfsd]" is
// the kernel thread's literal name, and a command that merely mentions a
// name in its arguments ("killall -HUP ftpd") does not carry it.
//
// A name or a title is the process's own to choose: any user can start a
// process called "/sbin/dhcpcd" or "sftpd: eve [internal-sftp]". So a daemon
// is a process of root's (ProcRunsAsRoot): every lookup here counts only
// those, unless a caller asks for anyone's by name.
#pragma once

#include <sys/types.h>

#include <ctime>

#include <functional>
#include <initializer_list>
#include <string_view>

namespace qvx {

// Whether pid is a live process whose real user is root (the first uid of
// the "Uid:" line of /proc/PID/status). A user cannot start one: a program
// that sets its user to root still runs with the caller as its real user.
// The id of a thread is no process (a signal to it reaches its whole
// process).
bool ProcRunsAsRoot(pid_t pid);

// Whether pid is a live process of root's (as ProcRunsAsRoot), and then when
// it started, in seconds of the real-time clock: the boot time /proc/stat
// gives plus the process's start in clock ticks since boot. Both are the
// kernel's, as a file's change time is. Owner and start are read through one
// descriptor of the process's folder, so a pid taken again meanwhile reads
// nothing.
bool ProcRootStart(pid_t pid, time_t* pStart);

// Whose processes a lookup by name counts.
enum class ProcOwners {
    kRoot,    // root's alone: a daemon
    kAnyone,  // also users' (the sessions a daemon runs as each user)
};

// Calls fn (when given) with the pid and the command line (NULs shown as
// blanks) of every process of that name (of root's, unless asked for
// anyone's); their number, or -1 when /proc cannot be listed.
int ProcForEachNamed(std::string_view name, const std::function<void(pid_t, std::string_view)>& fn = {},
                     ProcOwners owners = ProcOwners::kRoot);

// SIGTERM to every process of root's of that name but init and the caller,
// then SIGKILL 100 ms later to those still there; the number signalled
// first, or -1 when /proc cannot be listed.
int ProcKillNamed(std::string_view name);

// Whether pid is a live process of root's of one of the programs: its name
// (as above) or its kernel name (/proc/PID/comm: the file name it was started
// from, kept when the program rewrites its command line) is the program's.
// The kernel keeps 15 bytes of the name, so a longer program name is matched
// through the command line only.
bool ProcIsProgram(pid_t pid, std::initializer_list<std::string_view> programs);

// What signalling a daemon through its pid file came to.
enum class PidSignal {
    kSent,       // sent (signal 0: the daemon lives)
    kNoPid,      // no file, no decimal pid above 1 in it, or no such process
    kNotDaemon,  // a live process of another program or another user's, or
                 // the caller: the daemon does not run (logged)
    kFailed,     // the daemon is there, but kill() failed (errno kept)
};

// Sends sig (0: only asks whether it lives) to the daemon whose pid is
// written in decimal in the file. Pid files outlive crashed daemons and pids
// are reused, so the pid is signalled only when it is a process of root's of
// one of the daemon's programs (ProcIsProgram) and not the caller; a pid file naming
// another process is logged once, here, and counts as a daemon that does not
// run. A pid of 1 or less, or
// anything but a decimal number, is never signalled: "-1" would reach every
// process and "0" the caller's group.
PidSignal SignalPidFile(const char* path, int sig, std::initializer_list<std::string_view> programs);

}  // namespace qvx
