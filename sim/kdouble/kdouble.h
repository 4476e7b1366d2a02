// The kernel double: what the appliance's kernel answers, preloaded into every
// process of the simulated appliance.
//
// Each intercepted libc entry (ioctl, syscall, fcntl, statfs ...) looks up a
// handler in one registration table. A handler file registers itself from a
// constructor function:
//
//     static long MyErase(KdCall& c, int fd, unsigned long req, void* arg) { ... }
//     __attribute__((constructor)) static void Register()
//     {
//         kd_register_ioctl(IsMtd, MyErase);
//     }
//
// so adding a handler is adding a file. A handler returns KD_PASS to decline
// (the next handler, then the real libc function, gets the call); otherwise
// it returns the call's result and sets errno on failure, and the dispatcher
// appends one line for the call to the record file.
//
// All state lives in files under KD_STATE_DIR so that every process of the
// sim (children, shells, dd) sees the same kernel.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

struct statfs;

#define KD_STATE_DIR "/var/lib/qvx-kdouble"
#define KD_CONTROL_FILE KD_STATE_DIR "/control"
#define KD_RECORD_FILE KD_STATE_DIR "/records"

// A handler's answer meaning "not mine".
inline constexpr long KD_PASS = LONG_MIN;

// One intercepted call as the record and the control rules see it.
struct KdCall {
    std::string call;     // "ioctl", "syscall", "fcntl", "statfs", "settimeofday"
    std::string path;     // device or file path; a descriptor's path is resolved
    std::string request;  // request label: "419", "MEMERASE", "0x4d01" ...
    long in = 0;          // bytes the caller handed in
    long out = 0;         // bytes handed back to the caller
    // Further facts of the call ("arg=1", "sec=..."): rules can match them and
    // the record lists them.
    std::vector<std::pair<std::string, std::string>> keys;
    bool record = true;  // false: the call leaves no line in the record

    void Set(std::string key, std::string value) { keys.emplace_back(std::move(key), std::move(value)); }
    void Set(std::string key, long value) { Set(std::move(key), std::to_string(value)); }
    const std::string* Key(std::string_view key) const;
};

// ---- registration -------------------------------------------------------

// Numbered system calls: args are the six argument registers.
using KdSyscallFn = long (*)(KdCall& c, const long args[6]);
void kd_register_syscall(long nr, KdSyscallFn fn);

// ioctl: claimed by a predicate on the descriptor's path and the request.
// c.path holds the path, c.request the request in hex until the handler
// names it.
using KdIoctlMatch = bool (*)(const char* path, unsigned long request);
using KdIoctlFn = long (*)(KdCall& c, int fd, unsigned long request, void* arg);
void kd_register_ioctl(KdIoctlMatch match, KdIoctlFn fn);

// fcntl commands the host kernel does not know (the appliance's file-system
// commands); arg is the third argument as a long.
using KdFcntlFn = long (*)(KdCall& c, int fd, int cmd, long arg);
void kd_register_fcntl(int cmd, KdFcntlFn fn);

// statfs, fstatfs and the statvfs family (converted from the statfs answer):
// c.path holds the absolute path (a descriptor's path resolved). Return 0 with
// *out filled, -1 with errno, or KD_PASS.
using KdStatfsFn = long (*)(KdCall& c, struct statfs* out);
void kd_register_statfs(KdStatfsFn fn);

// ---- control file ---------------------------------------------------------

// One control line: a kind word followed by key=value words, e.g.
//     fail call=syscall req=402 errno=EPERM
struct KdRule {
    std::string kind;
    std::vector<std::pair<std::string, std::string>> keys;
    int line = 0;

    const std::string* Get(std::string_view key) const;
    // A number (decimal, 0x hex, negative) or an errno name ("EPERM").
    long Num(std::string_view key, long def) const;
};

// The rules of the control file, read again whenever it changed.
std::vector<KdRule> kd_rules();
std::vector<KdRule> kd_rules(std::string_view kind);
// A number that changes whenever the rules were read anew (in this thread):
// what a handler derived from them holds while it stays.
unsigned long kd_rules_version();

// Whether a rule's selectors (call, path glob, req, and any key other than
// at, count, errno, value) all fit the call.
bool kd_rule_matches(const KdRule& r, const KdCall& c);

// The attempt number of this call: 1 + the recorded calls with the same call,
// path and request.
long kd_attempt(const KdCall& c);

// The errno a "fail" rule injects into this call now, or 0.
int kd_fault(const KdCall& c);

// The value of the first matching "answer" rule, or def.
long kd_answer(const KdCall& c, long def);

// Appends the call's line to the record file (the dispatchers do this).
void kd_record(const KdCall& c, long result, int err);
// Ends the calling process by SIGKILL when a "kill" rule counts this recorded
// call as its N-th, or stops it for a "stop" rule (kill.cpp); kd_record calls
// it after the line is written.
void kd_kill_after(const KdCall& c);
// Stops the calling process (SIGSTOP) once its pid is a whole line of the
// state file "stopped"; inside a handler only when the handler is done, so
// that a stopped process holds none of the double's own locks (the flash
// chip's) that other processes of the sim wait for.
void kd_stop_self();
// kd_stop_self once the handler that runs now has returned.
void kd_stop_later();
// Records a handler's answer and returns it with errno as the handler left it.
long kd_answered(const KdCall& c, long result);
// The same for a call passed on to this machine's kernel (a rename, a write
// ...) once it returned, from outside the double's busy state: recorded as
// the double's own work, errno kept as the call left it.
long kd_passed(const KdCall& c, long result);

// Whether a "fail", "kill" or "stop" rule names call=<call>, so that the
// calls of that kind it matches are recorded and acted on; and whether any
// rule names it (looked at again only when the rules changed: the calls
// such rules act on are made all the time by every process of the sim).
bool kd_acts_on(const KdRule& r, std::string_view call);
bool kd_any_acts_on(std::string_view call);
// Whether such a rule for c's call matches c.
bool kd_acted_on(const KdCall& c);

// ---- helpers for handlers ----------------------------------------------------

// A number or errno name; def when text is not one.
long kd_parse_num(std::string_view text, long def);
// The path a descriptor refers to, "" when unknown.
std::string kd_fd_path(int fd);
// A path of an *at call made absolute against its folder descriptor (or the
// working folder for AT_FDCWD); "" for a null path.
std::string kd_at_path(int dirfd, const char* path);
// The DOS attribute word of a file (smb_attr.cpp): what the fcntl commands
// 0x201-0x204 left, else an "attr" rule's value, else 0.
uint32_t kd_attr_word(uint64_t dev, uint64_t ino);
// The file the double serves in place of a path (an HFS+ resource fork
// "FILE/rsrc", hfsplus.cpp), or "" to leave the path alone; op names the
// entry for the record ("open", "fopen", "stat").
std::string kd_redirect(const char* path, const char* op);
// The whole file at path; empty when it cannot be read.
std::string kd_read_all(const char* path);
// The whole lines of a record that processes append to, one write a line
// (the record file, superio): a last line still being written is left out.
std::string kd_read_records(const char* path);
// A state file under KD_STATE_DIR by name.
std::string kd_state_path(std::string_view name);
// Small values kept per device and inode (inode_store.cpp), in the state
// folder of the store's name: the value last put, or false when none was.
bool kd_inode_get(std::string_view store, uint64_t dev, uint64_t ino, std::string* value);
// 0, or -1 with errno.
int kd_inode_put(std::string_view store, uint64_t dev, uint64_t ino, const std::string& value);

// Little-endian words of the appliance's records, written here apart from the
// product's own helpers so that the double checks the product's encoding.
inline uint32_t kd_get_le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void kd_put_le32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}
inline void kd_put_le64(unsigned char* p, uint64_t v)
{
    kd_put_le32(p, uint32_t(v));
    kd_put_le32(p + 4, uint32_t(v >> 32));
}

// write() (positioned: pwrite() at at) of a descriptor that is no flash
// partition, as the rules that name call=write say (file_write.cpp).
ssize_t kd_file_write(int fd, const void* buf, size_t n, off_t at, bool positioned);

// The next definition of a libc symbol (the real function).
void* kd_real(const char* name);

// Set while a handler runs: libc calls the double's own code makes go straight
// to the real functions.
struct KdBusy {
    KdBusy();
    ~KdBusy();
    KdBusy(const KdBusy&) = delete;
    KdBusy& operator=(const KdBusy&) = delete;
    static bool Active();
};
