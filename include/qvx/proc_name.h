// Daemons found by name, and daemons signalled through their pid files.
//
// A process's name is the first word of its command line (up to a blank, a
// NUL or a ':', without its folder), or "[comm]" for a process without a
// command line (a kernel thread): "/usr/sbin/ftpd -D" and
// "sftpd: alice [internal-sftp]" are named "ftpd" and "sftpd". Names match
// whole: "ftpd" is neither "sftpd", "tenvftpd" nor "S99ftpd.sh", "[nfsd]" is
// the kernel thread's literal name, and a command that merely mentions a
// name in its arguments ("killall -HUP ftpd") does not carry it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>

namespace qvx {

// Calls fn (when given) with the pid and the command line (NULs shown as
// blanks) of every process of that name; their number, or -1 when /proc
// cannot be listed.
int ProcForEachNamed(std::string_view name, const std::function<void(pid_t, std::string_view)>& fn = {});

// SIGTERM to every process of that name, then SIGKILL 100 ms later to those
// still there; the number found first, or -1 when /proc cannot be listed.
int ProcKillNamed(std::string_view name);

// Sends sig (0: only asks whether it lives) to the pid written in decimal in
// the file. A pid of 1 or less, or anything but a decimal number, is never
// signalled: "-1" would reach every process and "0" the caller's group.
// 0 when sent, -1 otherwise.
int SignalPidFile(const char* path, int sig);

}  // namespace qvx
