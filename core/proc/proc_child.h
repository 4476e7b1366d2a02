// What the process functions of this library share beside the runner
// (qvx/run.h): the argument lists of the variadic runners and the name rule
// of the ps lookups.
#pragma once

#include <cstdarg>
#include <cstring>

namespace qvx {

// argv[0] = prog, then the arguments of ap up to the terminating NULL, at most
// max of them; argv has room for max + 2 pointers. The number of pointers set
// before the NULL.
int CollectArgs(const char* prog, va_list ap, const char** argv, int max);

// Whether grep takes a process name as one pattern that does not match every
// line: a newline would make two patterns and an empty name matches all, so
// either would find (and let a kill signal) processes it does not name.
inline bool PsNameIsOnePattern(const char* name) { return name[0] != '\0' && strchr(name, '\n') == nullptr; }

}  // namespace qvx
