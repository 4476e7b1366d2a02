/*
 * Starts the qvx-sleeper simulator as a child and waits until it writes its pid to the pid file.
 * The child gets the test's whole environment, plus the pid file's name and any extra settings.
 * What it records is read from files named after its pid under /.qvx-sim/state/sleepers: signals
 * in ".signals", rejected crontab lines in ".rejected". Signals() first sends SIGRTMAX and waits
 * for the extra "SYNC" line it causes, so every earlier signal is in the record when it is read.
 */
#include "sleeper.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "appliance.h"

extern char** environ;

namespace qvxtest {

namespace {

constexpr auto kPatience = std::chrono::seconds(10);

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

Sleeper::Sleeper(const std::vector<std::string>& argv, const std::string& pidFile,
                 const std::vector<std::string>& extraEnv)
{
    // With an earlier pid file gone, the wait below can end only on what this child writes.
    unlink(pidFile.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) {
        env.emplace_back(*e);
    }
    env.push_back("QVX_SLEEPER_PIDFILE=" + pidFile);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    qvx::Command cmd{ApplianceTest::BinaryDir() + "/sim/qvx-sleeper", argv};
    qvx::RunOptions opt;
    opt.env = env;
    if (!child_.Start(cmd, opt)) {
        ADD_FAILURE() << "cannot start " << cmd.path;
        return;
    }
    // The record's name needs the pid, so it is set only once the start succeeded.
    record_ = "/.qvx-sim/state/sleepers/" + std::to_string(child_.pid()) + ".signals";
    std::string want = std::to_string(child_.pid()) + "\n";
    auto until = std::chrono::steady_clock::now() + kPatience;
    // The file must hold exactly the pid and a newline: for pid 4321 a half-written "43" does not
    // end the wait.
    while (ApplianceTest::ReadFile(pidFile) != want) {
        if (child_.Poll() || std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "sleeper " << argv[0] << " did not write " << pidFile;
            return;
        }
        Pause();
    }
}

std::vector<std::string> Sleeper::Rejected() const
{
    return ApplianceTest::RecordLines("/.qvx-sim/state/sleepers/" + std::to_string(child_.pid()) + ".rejected");
}

// A sleeper that never started (pid 0 or below) counts as ended, so Signals() sends it nothing.
bool Sleeper::Ended() { return child_.pid() <= 0 || child_.Poll(); }

std::vector<std::string> Sleeper::Signals()
{
    // Standard signals are taken before real-time ones: once the SYNC sent
    // now is recorded, so is every signal sent before it.
    auto syncs = [this] {
        std::vector<std::string> lines = ApplianceTest::RecordLines(record_);
        // Each SIGRTMAX the sleeper takes adds one "SYNC" line, so a higher count means the sync
        // just sent has been recorded.
        return std::count(lines.begin(), lines.end(), "SYNC");
    };
    auto before = syncs();
    if (!Ended() && kill(child_.pid(), SIGRTMAX) == 0) {
        auto until = std::chrono::steady_clock::now() + kPatience;
        while (syncs() == before && !Ended()) {
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "sleeper " << child_.pid() << " records no signal";
                break;
            }
            Pause();
        }
    }
    std::vector<std::string> lines = ApplianceTest::RecordLines(record_);
    // The sync markers are only for this wait; callers see just the signals they sent.
    lines.erase(std::remove(lines.begin(), lines.end(), "SYNC"), lines.end());
    return lines;
}

}  // namespace qvxtest
