// Processes that stand for others in the tests of code that looks processes
// up: a disk copy (a real dd naming its disk), another program, run as root
// or as another user.
//
// A stand-in is ready only once /proc shows it as what it stands for, its
// whole command line and its owner: until its exec is through (and a spawn
// returns before the new program's command line is in place) it is a copy of
// the test, and a call that asked then would take it for something else.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace qvxtest {

class StandIn {
public:
    // Runs program with argv (argv[0] its name) as uid, and waits until it
    // shows as such (a test failure when it ends first).
    StandIn(const char* program, const std::vector<std::string>& argv, uid_t uid = 0);
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    // Killed (SIGKILL) and reaped, unless it was ended already.
    ~StandIn();

    pid_t pid() const { return pid_; }
    bool Alive() const;
    // Sends SIGTERM and reaps it: the signal it died of (SIGKILL when
    // something else killed it first), 0 when it had ended otherwise.
    int EndBySigterm();

private:
    pid_t pid_ = -1;
};

// A disk copy: "/bin/dd" with the operands ("if=/dev/sdc", "of=/dev/null"),
// run as uid. It waits for good in the open of a FIFO made at each device it
// names (but /dev/null and /dev/zero), so the test's disks must not exist.
std::unique_ptr<StandIn> DdCopy(const std::vector<std::string>& operands, uid_t uid = 0);

}  // namespace qvxtest
