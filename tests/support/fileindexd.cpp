/*
 * Starts the file-index daemon double as a child process and talks to it only through files in its
 * state directory: "answer" is what it sends back, "requests" what it has received, and "ready"
 * appears once it listens.
 */
#include "fileindexd.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "appliance.h"

namespace qvxtest {

namespace {

const std::string kDir = "/.qvx-sim/state/fileindexd";

}  // namespace

FileIndexd::FileIndexd()
{
    // Removing both files first means the wait below cannot see an earlier daemon's ready mark,
    // and Requests returns only what this daemon received.
    unlink((kDir + "/ready").c_str());
    unlink((kDir + "/requests").c_str());
    Answer("0");
    if (!child_.Start(qvx::Command{ApplianceTest::BinaryDir() + "/sim/qvx-fileindexd", {"fileindexd"}})) {
        ADD_FAILURE() << "cannot start the file-index daemon";
        return;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond; gives up when the child has exited or after ten seconds, and the
    // failure is recorded while the constructor still returns.
    while (ApplianceTest::ReadFile(kDir + "/ready").empty()) {
        if (child_.Poll() || std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "the file-index daemon did not start";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The child's own holder kills and reaps it.
FileIndexd::~FileIndexd() { unlink("/tmp/fileindexd.sck"); }

void FileIndexd::Answer(const std::string& how) { ApplianceTest::WriteFileWhole(kDir + "/answer", how + "\n"); }

std::vector<std::string> FileIndexd::Requests() { return ApplianceTest::RecordLines(kDir + "/requests"); }

}  // namespace qvxtest
