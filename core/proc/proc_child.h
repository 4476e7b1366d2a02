// What the process functions of this library share beside the runner
// (qvx/run.h): the argument lists of the variadic runners, the name rule and
// the listing of the ps lookups, and the reading of a pid file.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvx {

// argv[0] = prog, then the arguments of ap up to the terminating NULL, at most
// max of them; argv has room for max + 2 pointers. The number of pointers set
// before the NULL.
int CollectArgs(const char* prog, va_list ap, const char** argv, int max);

// Whether a process name is one the lookups take. A name matches anywhere
// in a command line, so an empty name or one of blanks alone would find
// (and let a kill signal) every process; a control character (a line end
// above all) names no command; a name that starts with "-" names no daemon
// and would read as an option wherever it is passed on.
inline bool PsNameIsAccepted(const char* name)
{
    bool blanksOnly = true;
    for (const char* c = name; *c != '\0'; ++c) {
        const auto b = static_cast<unsigned char>(*c);
        if (b < 0x20 || b == 0x7F) {
            return false;
        }
        blanksOnly = blanksOnly && b == ' ';
    }
    return !blanksOnly && name[0] != '-';
}

// What a live process shows of itself: its command line (NULs as blanks,
// trailing ones cut), "[comm]" for one without (a kernel thread, a zombie),
// its kernel name (comm) and whether its real user is root.
struct ProcSelf {
    std::string command;
    std::string comm;
    bool root = false;
};
// Reads it through one descriptor of the process's /proc folder, so that
// every part is of one process, the owner last: false once the process is
// gone (its pid perhaps taken again), and for the id of a thread, which
// /proc opens too but which is no process. The command line is cut after
// max bytes.
bool ProcReadSelf(pid_t pid, ProcSelf* self, size_t max = SIZE_MAX);

// Whether the process shows name where ps lists its command: its command
// line, "[comm]" for one without, or the "{comm}" some builds of ps put in
// front.
bool ProcShowsName(const ProcSelf& self, std::string_view name);

// Calls fn once for every process of root's that "/bin/ps <option>" lists,
// with its pid and its own command as ProcReadSelf reads it ("{comm} " in
// front where the line showed that). The listing only says which pids to
// look at: a line counts only when its pid's process shows, from the start
// of its command line, what the line shows (a command line that holds a line
// end prints lines of its own making, and a pid may be taken again before it
// is read); the header and anything else that is no process line are left
// out. false when ps could not be run.
bool PsForEach(const char* option, const std::function<void(pid_t, std::string_view)>& fn);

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
