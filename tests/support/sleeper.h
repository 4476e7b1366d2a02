// A stand-in daemon of the appliance for tests of code that signals one
// (sim/daemons/qvx-sleeper.cpp): it runs under the given command line, writes
// its pid to the given pid file and records every signal it receives.
//
//   qvxtest::Sleeper crond({"crond"}, "/var/run/crond.pid");
//   ... code under test sends SIGHUP to the pid in /var/run/crond.pid ...
//   EXPECT_EQ(crond.Signals(), (std::vector<std::string>{"HUP"}));
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "qvx/run.h"

namespace qvxtest {

class Sleeper {
public:
    // Starts it and waits until its pid file names it (it records signals
    // from then on). argv[0] is also its process name.
    // env: further NAME=value settings (QVX_SLEEPER_CRONTAB=/etc/crontab
    // makes it check the crontab at each SIGHUP).
    Sleeper(const std::vector<std::string>& argv, const std::string& pidFile, const std::vector<std::string>& env = {});
    // Killed (SIGKILL, unrecorded) and reaped.
    ~Sleeper() = default;
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    pid_t pid() const { return child_.pid(); }
    // The signals received so far ("HUP", "TERM" ...), oldest first; every
    // signal sent to it before the call is in. Ends without failing once
    // the sleeper has ended (after TERM). Signals of one kind do not queue:
    // one sent while the one before is still pending merges with it (as in
    // every daemon), so a test that counts them calls Signals() between
    // the sends it counts.
    std::vector<std::string> Signals();
    // The crontab lines it found cron would reject, at the SIGHUPs that
    // Signals() has seen.
    std::vector<std::string> Rejected() const;
    // True once it has ended (it ends after recording SIGTERM).
    bool Ended();

private:
    qvx::Child child_;
    std::string record_;
};

}  // namespace qvxtest
