// What every runner of this library does around a child process.
#pragma once

#include <cstdarg>
#include <cstring>
#include <ctime>

#include "qvx/raii.h"

namespace qvx {

// In a freshly forked child: "/dev/null" on standard input, output and error.
void ChildStdioToDevNull();

// In a freshly forked child about to run a program on its own: standard
// streams on "/dev/null", the parent's lock files closed (the locks stay the
// parent's), a session of its own, "/" as working folder. False when the
// working folder cannot be changed.
bool ChildDetach();

// argv[0] = prog, then the arguments of ap up to the terminating NULL, at most
// max of them; argv has room for max + 2 pointers.
void CollectArgs(const char* prog, va_list ap, const char** argv, int max);

// Whether grep takes a process name as one pattern that does not match every
// line: a newline would make two patterns and an empty name matches all, so
// either would find (and let a kill signal) processes it does not name.
inline bool PsNameIsOnePattern(const char* name)
{
    return name[0] != '\0' && strchr(name, '\n') == nullptr;
}

// waitpid for one child, repeated on EINTR.
int WaitChild(pid_t pid, int* status, int options = 0);

// Milliseconds on the monotonic clock.
long long MonotonicMs();

}  // namespace qvx
