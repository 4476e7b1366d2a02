// Test access to the simulated appliance's kernel double: its control rules
// and its record of answered calls (formats in sim/kdouble/README.md).
#pragma once

#include <string>
#include <vector>

namespace qvxtest {

struct KdRecord {
    std::string call;     // "ioctl", "syscall", "fcntl", "statfs", "settimeofday"
    std::string path;     // "" when the call has none
    std::string request;  // "419", "MEMERASE" ...
    long in = 0;
    long out = 0;
    long result = 0;
    int err = 0;  // errno of a failed call, else 0
    std::vector<std::pair<std::string, std::string>> keys;

    // The value of a key ("" when absent).
    std::string Key(const std::string& name) const;
};

class KDouble {
public:
    // Appends one control line, e.g. "fail call=syscall req=402 errno=EPERM".
    static void AddRule(const std::string& line);
    // Replaces all control lines.
    static void SetRules(const std::vector<std::string>& lines);
    // Sets the appliance's real-time clock to now (seconds since the epoch):
    // frozen there, or running on from now when running is set. Replaces an
    // earlier clock rule; the reset drops it with the other rules.
    static void SetClock(long now, bool running = false);
    // Empties the control file and the record.
    static void Clear();
    static void ClearRecords();
    // The recorded calls in order, optionally only those of one call kind and
    // request.
    static std::vector<KdRecord> Records(const std::string& call = "", const std::string& request = "");
    // Whether this process's descriptor fd is the record, which the double
    // holds open in each thread it answered a call in: none of the caller's.
    static bool IsRecord(int fd);
    // The processes a "stop" rule stopped, in the order they stopped (each
    // waits for SIGCONT).
    static std::vector<int> Stopped();
};

}  // namespace qvxtest
