// The storage code's one way to run the appliance's tools (mdadm, grep ...):
// every word goes in the argument vector, so no outside value meets a shell;
// standard input and error are /dev/null. A tool that ends by a signal or
// with a status other than 0 has failed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qvx/run.h"

namespace storage_tool {

// Runs argv (argv[0] the program's path) with its output on /dev/null;
// true when it ended with status 0.
bool ToolRun(std::vector<std::string> argv);

// Whether a caller's path may go to a tool as its operand: an absolute path,
// which no tool takes for an option ("mdadm -S --scan" stops every array).
bool IsPathOperand(const char* path);

// Runs argv handing each whole line of its output (without the newline) to
// onLine; the result says how it ended.
qvx::RunResult ToolLines(std::vector<std::string> argv, const std::function<void(std::string_view)>& onLine);

}  // namespace storage_tool
