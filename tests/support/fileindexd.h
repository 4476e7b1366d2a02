// The file-index daemon double (sim/daemons/qvx-fileindexd.cpp) for a test:
//
//   qvxtest::FileIndexd daemon;
//   daemon.Answer("-1");
//   ... code under test sends its request to "/tmp/fileindexd.sck" ...
//   EXPECT_EQ(daemon.Requests(), (std::vector<std::string>{"0 data"}));
#pragma once

#include <string>
#include <vector>

#include "qvx/run.h"

namespace qvxtest {

class FileIndexd {
public:
    // Starts it and waits until it listens.
    FileIndexd();
    // Killed and reaped.
    ~FileIndexd();
    FileIndexd(const FileIndexd&) = delete;
    FileIndexd& operator=(const FileIndexd&) = delete;

    // How it answers the next requests: a number (the word sent back),
    // "close" (closes without answering) or "silent" (never answers).
    static void Answer(const std::string& how);
    // The requests received so far, "OP NAME" each, oldest first.
    static std::vector<std::string> Requests();

private:
    qvx::Child child_;
};

}  // namespace qvxtest
