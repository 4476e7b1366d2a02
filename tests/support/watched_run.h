// A program run the way the appliance's management software runs the
// updater: started, its progress file read at every change while it runs,
// and, when it ends, its wall time, what it printed and, when asked, its own
// CPU time and peak memory (taken as it exits, so the programs it starts are
// not counted in). Used by the demo and the benchmarks.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvxtest {

inline constexpr const char* kProgressFile = "/tmp/update.progress";

// One record of the progress file ("P:65:      "): the stage letter and the
// value, and when the watcher saw it (seconds since the program started).
struct ProgressRecord {
    char stage = 0;
    int value = 0;
    double seconds = 0;
};

// The record at the start of text; false when text holds none.
bool ParseProgress(const std::string& text, ProgressRecord* record);

struct WatchedRun {
    int status = -1;    // raw wait status (-1: the program could not be started)
    int exitCode = -1;  // exit code when it exited, else -1
    int signal = 0;     // the signal that ended it, else 0
    double wallSeconds = 0;
    // With Measure::kAtExit, the program itself, read as it exits (-1 when
    // that could not be read).
    double cpuSeconds = -1;
    long peakRssKb = -1;
    // With Measure::kAtExit, the programs it started and waited for.
    double childCpuSeconds = 0;
    // Every record seen, in order; a record equal to the one before is not
    // repeated. Records the program writes faster than they can be read may
    // be missed.
    std::vector<ProgressRecord> progress;
    std::string out;
    std::string err;
};

// kAtExit traces the program only to stop it as it exits and read its
// figures; LeakSanitizer refuses to run under a tracer, so sanitized
// programs are run with kNone.
enum class Measure { kNone, kAtExit };

// Runs argv (argv[0] a path) with standard input from /dev/null, calling
// onRecord for each record of the progress file as it is seen.
WatchedRun RunWatched(const std::vector<std::string>& argv,
                      const std::function<void(const ProgressRecord&)>& onRecord = {},
                      Measure measure = Measure::kNone);

}  // namespace qvxtest
