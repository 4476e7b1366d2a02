// What the process functions of this library share beside the runner
// (qvx/run.h): the argument lists of the variadic runners, the name rule of
// the ps lookups and the reading of a pid file.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstring>

namespace qvx {

// argv[0] = prog, then the arguments of ap up to the terminating NULL, at most
// max of them; argv has room for max + 2 pointers. The number of pointers set
// before the NULL.
int CollectArgs(const char* prog, va_list ap, const char** argv, int max);

// The grep of the ps lookups: the name is a fixed string, never a pattern
// ("." would match every line and let a kill signal every process).
inline constexpr const char* kPsGrep = "/bin/grep -F -e ";

// Whether a process name is one the lookups take: an empty name matches every
// line and a newline makes two strings, so either would find (and let a kill
// signal) processes it does not name; a name that starts with "-" names no
// daemon and would read as an option wherever it is passed on.
inline bool PsNameIsAccepted(const char* name)
{
    return name[0] != '\0' && name[0] != '-' && strchr(name, '\n') == nullptr;
}

enum class PidFileRead {
    kPid,         // *pid set
    kNoPid,       // read, but no pid in it
    kUnreadable,  // no regular file to read at the name
};
// The pid a pid file names, 1 to INT32_MAX. The file is opened without
// blocking (a FIFO at the name must not stall the caller) and read only when
// it is a regular file; only digits, then at most a line end, name a pid:
// "-1", "+5", " 7" or "12abc" name none.
PidFileRead ReadPidFile(const char* path, pid_t* pid);

}  // namespace qvx
